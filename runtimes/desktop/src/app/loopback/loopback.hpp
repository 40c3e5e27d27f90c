#pragma once

// The program's loopback addresses as plain values: the ports of the daemon, its web side and the
// channel chat as the environment sets them, the URLs and package host names on them, and the URL a
// web view loads for an item's URL. The start-up windows and the page windows' islands and chat
// read the same rules. Nothing here touches Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::uint16_t kDefaultDaemonPort = 4900;
inline constexpr std::uint16_t kDefaultChatPort = 4995;

// The port rule of KEL_PORT, KEL_WEB_PORT and KEL_CHAT_PORT: a decimal number up to 65535 with
// an optional leading "+"; anything else, or no value, gives the fallback. "0" is a port.
std::uint16_t port_from_text(const std::optional<std::string>& text, std::uint16_t fallback);
// The same for an environment variable.
std::uint16_t port_from_env(const char* name, std::uint16_t fallback);

// "http://localhost:{port}{path}".
std::string loopback_url(std::uint16_t port, std::string_view path);
// "http://{label}.localhost:{port}{path}".
std::string package_host_url(std::string_view label, std::string_view path, std::uint16_t port);
// "{label}.localhost".
std::string package_host_name(std::string_view label);

// The URL a web view loads for an item's URL: trimmed, loopback-checked, a root-relative path
// joined to the loopback origin of the port; none when the check refuses it.
std::optional<std::string> resolve_item_url(std::uint16_t port, std::string_view url);

}  // namespace app
