#pragma once

// Opening windows by request, each through the open-or-focus rule of the window registry: a key
// already open is brought to the front instead of opening a second window.

#include <cstdint>
#include <optional>
#include <string>

#include "app/main/open_requests.hpp"
#include "vop/workspace_config.hpp"

namespace app {

// A plain web window for a loopback URL; nothing opens when the URL fails the loopback check.
void open_or_focus_app_window_with_bounds(const std::string& key, std::uint16_t port,
                                          const std::string& url, const WindowBounds& bounds,
                                          const std::string& title = {});

// The twin pair of a sidebar item, or the channel-chat twin.
void open_twin_compare_windows(const std::optional<vop::WorkspaceNavItem>& item, std::uint16_t port,
                               bool dark);

// The fixed compare workbench pair.
void open_pure_compare_workbench_windows(std::uint16_t port, const std::string& compare_web_url);

// The native channel-chat window under the request's key; its closing frees the key.
void open_native_chat_window(const ChatWindowRequest& request);

// One request's window(s), every window given the daemon port.
void open_window(const OpenRequest& request, std::uint16_t port);

// Page windows' "open-window" steps open plain web windows through this module from now on.
void install_window_openers();

}  // namespace app
