#pragma once

#include <optional>
#include <string>

// What a page window keeps of a joined daemon-served page: the page's request text (path and
// query), the session id the join handed out, and its session token (empty when none).
struct DaemonPageSession {
    std::string page_request;
    std::optional<std::string> session_id;
    std::string session_token;

    bool operator==(const DaemonPageSession&) const = default;
};
