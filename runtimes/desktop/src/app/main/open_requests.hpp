#pragma once

// Which windows to open, as plain values: the start-up flags, the twin and compare pairs and the
// tray all describe windows this way, and one dispatcher opens them. Nothing here touches Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/main/page_window/window_registry.hpp"
#include "vop/workspace_config.hpp"

namespace app {

// A size centred on the screen, or a rectangle at an absolute position (the two halves of a
// side-by-side pair), in logical pixels.
inline WindowBounds centred_bounds(int width, int height) {
    return WindowBounds{std::nullopt, std::nullopt, width, height};
}
inline WindowBounds bounds_at(int x, int y, int width, int height) {
    return WindowBounds{x, y, width, height};
}

// A native page window: what it loads (app spec) and the package its file-service calls are scoped
// by (tinket).
struct NativeWindowRequest {
    std::string key;
    std::string app_spec;
    std::string tinket;
    WindowBounds bounds;
};

// A plain web-view window; the URL still has to pass the loopback check when it opens.
struct WebWindowRequest {
    std::string key;
    std::string url;
    WindowBounds bounds;
    // The window title; empty means the URL.
    std::string title;
};

// The web-view desktop shell under the key "main", showing this sidebar configuration (start-up
// fills in the seeded one).
struct DesktopShellRequest {
    vop::WorkspaceConfig config;
};

// The native channel-chat window of a twin pair.
struct ChatWindowRequest {
    std::string key;
    std::uint16_t chat_port = 0;
    bool dark = false;
    WindowBounds bounds;
};

using OpenRequest =
    std::variant<NativeWindowRequest, WebWindowRequest, DesktopShellRequest, ChatWindowRequest>;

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

// Whether any of the windows is a web view of its own (a web window or the desktop shell); page
// windows show web views only where a page asks for one.
bool opens_web_view(const std::vector<OpenRequest>& requests);

// The main window of start-up and the tray: "vop-ir:my-kel-computer", centred 1440×900.
NativeWindowRequest main_window_request();

// The title a native page window carries: "KEL Desktop" for the main window, else its app spec.
std::string native_window_title(std::string_view key, std::string_view app_spec);

// The two windows of a twin pair for a sidebar item (or none): the native side first, then the
// web side. An item matching no known app gets the channel-chat window on its native side.
std::vector<OpenRequest> twin_window_requests(const std::optional<vop::WorkspaceNavItem>& item,
                                              std::uint16_t port, std::uint16_t chat_port,
                                              bool dark);

// The compare workbench pair: native then web.
std::vector<OpenRequest> compare_workbench_requests(std::string_view compare_web_url);

}  // namespace app
