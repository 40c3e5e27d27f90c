#pragma once

// Pages the daemon serves itself (the user's area under "/my" and the login service's pages):
// an HTML shell whose boot payload is joined over "/api/vop/join" into a render frame.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

struct DaemonPageFrame {
    std::string path;
    core::JsonObject url_params;
    std::optional<std::string> session_id;
    std::optional<std::string> session_token;
    core::JsonValue frame;
};

namespace daemon_page {

struct JoinResult {
    std::optional<std::string> session_id;
    core::JsonValue frame;
    std::optional<std::string> session_token;
};

// The text a redirect to the login page starts with; the page window opens its sign-in view.
inline constexpr std::string_view kSignInRequired = "sign-in required";

std::expected<DaemonPageFrame, std::string> fetch_daemon_page(std::uint16_t port, std::string_view href,
                                                              std::string_view locale);
// The path of an href: the text before its first '?' or '#'.
std::string_view path_before_query(std::string_view href);
// The first 160 characters of an answer body, decoded leniently, for error texts.
std::string body_excerpt(std::string_view bytes);
bool is_daemon_page_href(std::string_view href);
bool is_locale_my_path(std::string_view path);
std::string with_locale(std::string_view href, std::string_view locale);
// The href without the `locale` members of its query, so that `with_locale` gives a new one.
std::string without_locale(std::string_view href);
std::optional<core::JsonValue> extract_boot_payload(std::string_view html);
std::expected<JoinResult, std::string> join_with_boot_token(std::uint16_t port, std::string_view boot_token,
                                                            std::string_view page, std::string_view locale);
std::expected<JoinResult, std::string> parse_join_messages(const core::JsonValue& answer);

}  // namespace daemon_page
