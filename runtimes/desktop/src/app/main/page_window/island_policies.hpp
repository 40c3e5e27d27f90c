#pragma once

// What the web views of a page's islands may do: the navigation policy of each island kind and
// the new-window policy (never). Pure, so the web views only ask and tests take them as tables.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

struct WebViewIslandContent;

namespace page_window {

// A document island stays on its own document.
bool html_island_allows(std::string_view url);

// A page's loopback island reaches only the local daemon: loopback http(s) URLs on one of the
// given ports (the window's daemon port, the web port and the chat port), and "about:blank". Any
// loopback port would let a page drive every local service with the user's stored cookies.
struct LoopbackIslandPolicy {
    std::set<std::uint16_t> ports;

    bool allows(std::string_view url) const;
};
// The ports of the window's loopback islands: its daemon port, KEL_WEB_PORT (default the daemon
// port) and KEL_CHAT_PORT.
std::set<std::uint16_t> loopback_island_ports(std::uint16_t daemon_port);

// The content fingerprint an island's web view is kept by: 64-bit FNV-1a over the variant's byte
// (1 document, 2 loopback URL, 3 HUD frame URL), its text, and a HUD frame's number as 8 bytes,
// least significant first. The island's height takes no part, so resizing never reloads it.
std::uint64_t island_fingerprint(const WebViewIslandContent& content);

// "http://" and the URL's authority in ASCII lower case; none for another scheme, an empty
// authority or user information ("@").
std::optional<std::string> island_origin(std::string_view url);

// A framed page of a verified local instance: it may move only within the origin it was made
// with, and only to URLs the frame check accepts with the origins verified at that moment.
struct HudFrameIslandPolicy {
    std::string origin;
    std::set<std::string> verified_lan_origins;

    bool allows(std::string_view url) const;
};

// No island opens a window, here or elsewhere.
inline bool island_allows_new_window(std::string_view /*url*/) {
    return false;
}

}  // namespace page_window
