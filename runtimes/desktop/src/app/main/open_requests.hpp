#pragma once

// Which windows to open, as plain values: the start-up flags, the twin and compare pairs and the
// tray all describe windows this way, and one dispatcher opens them. Nothing here touches Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/loopback/loopback.hpp"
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

// Whether any of the windows is a web view of its own (a web window or the desktop shell); page
// windows show web views only where a page asks for one.
bool opens_web_view(const std::vector<OpenRequest>& requests);

// The main window of start-up and the tray: "vop-ir:my-kel-computer", centred 1440×900.
NativeWindowRequest main_window_request();

// The two windows of a twin pair for a sidebar item (or none): the native side first, then the
// web side. An item matching no known app gets the channel-chat window on its native side.
std::vector<OpenRequest> twin_window_requests(const std::optional<vop::WorkspaceNavItem>& item,
                                              std::uint16_t port, std::uint16_t chat_port,
                                              bool dark);

// The compare workbench pair: native then web.
std::vector<OpenRequest> compare_workbench_requests(std::string_view compare_web_url);

}  // namespace app
