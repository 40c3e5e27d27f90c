#pragma once

// Who this running instance is: its name, whether it shares the machine's daemon or runs its own,
// and the daemon's starting options. Read once at start-up from a small JSON file, or built in.

#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app_support_dir.hpp"

namespace vop {

struct DesktopLaunchSettings {
    std::string name;
    std::optional<std::string> startup_tinket;
    std::optional<std::string> startup_path;
    // Kept as written; read through is_isolated.
    std::string instance;
    bool expose_port = false;
    bool web_server = true;
    std::optional<std::string> login_host;

    bool is_isolated() const;

    // The values used when no settings file is found. The daemon stays on loopback: exposing it
    // on the local network is a deliberate setting.
    static DesktopLaunchSettings built_in();
    // Parses the file's text (one object, strict keys and types); the message names no path.
    static std::expected<DesktopLaunchSettings, std::string> parse(std::string_view text);
};

// Set once at start-up to the resolved settings' is_isolated.
extern std::atomic<bool> ISOLATED_APP_DATA;

std::string default_desktop_app_name();

// Lower-case ASCII letters and digits, runs of anything else as one "-", none at either end.
std::string slug_app_name(std::string_view name);

// The settings for these arguments (program name first), or the refusal text. Start-up prints
// "kel-desktop: refusing to launch: {}" and exits with status 2 on a refusal.
std::expected<DesktopLaunchSettings, std::string> resolve_desktop_launch_settings(
    const std::vector<std::string>& args);

// The same with the environment value and the settings file shipped with the program (the
// locations' `settings_file`) given, for callers and tests that choose them.
std::expected<DesktopLaunchSettings, std::string> resolve_desktop_launch_settings_from(
    const std::vector<std::string>& args, const std::optional<std::string>& env_value,
    const std::optional<std::filesystem::path>& shipped_settings);

// Reads and checks a settings file at an explicitly chosen path.
std::expected<DesktopLaunchSettings, std::string> read_launch_settings_file(std::string_view path);

// The instance's folders, one of each kind: "kel-desktop" for the shared instance, the name's slug
// for an isolated one; not created here. An error when there is no home directory.
std::expected<AppDirs, std::string> resolve_app_dirs(const DesktopLaunchSettings& settings);

// The single folder older versions kept everything of the instance in, whether or not it exists.
std::optional<std::filesystem::path> legacy_app_data_dir(const DesktopLaunchSettings& settings);

}  // namespace vop
