#pragma once

#include <optional>
#include <string>

// Where something was obtained, as a package's acquire-from action describes it: at least one of
// the four texts is non-empty, and the link (when present) is a clean site path or http(s) URL.
struct AcquireFromEntry {
    std::string seen;
    std::string open_lead;
    std::string open_name;
    std::string open_tail;
    std::optional<std::string> href;

    bool operator==(const AcquireFromEntry&) const = default;
};
