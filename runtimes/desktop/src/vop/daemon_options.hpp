#pragma once

// The two daemon switches the tray can flip at run time (LAN exposure and the web interface),
// kept in "daemon-options.json" in the app-data directory. They override the launch settings.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vop {

struct DesktopLaunchSettings;

struct DesktopDaemonOptions {
    bool expose_port = false;
    bool web_server = true;

    bool operator==(const DesktopDaemonOptions&) const = default;

    static std::expected<DesktopDaemonOptions, std::string> parse(std::string_view text);
    // The file as written: pretty-printed, two keys, one final newline.
    std::string to_file_text() const;
};

inline constexpr std::string_view kDaemonOptionsFileName = "daemon-options.json";

// The file's two values, or both of the settings' values when the file is missing or invalid.
DesktopDaemonOptions load_daemon_options(const std::filesystem::path& app_data_dir,
                                         const DesktopLaunchSettings& settings);

// Writes the file privately (owner-only) and atomically: a temporary file in the same directory,
// flushed, then renamed over the old one, so a torn write never leaves a half file behind.
std::expected<void, std::string> save_daemon_options(const std::filesystem::path& app_data_dir,
                                                     bool expose_port, bool web_server);

}  // namespace vop
