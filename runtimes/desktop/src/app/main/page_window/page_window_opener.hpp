#pragma once

// Opens a native page window of an app in a toolkit window of its own, registered under its key.

#include <cstdint>
#include <string>

struct WindowBounds;

// Focuses the window of the key, or opens a page window of the app there and registers it.
void open_native_vop_ir_window(const std::string& key, std::uint16_t daemon_port,
                               const std::string& app_id, const std::string& app_name,
                               const WindowBounds& bounds);
