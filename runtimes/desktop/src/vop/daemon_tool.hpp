#pragma once

// Driving the local daemon through its command-line tool. Every effect (finding and running the
// tool, asking the daemon for its configuration, the mesh bootstrap, diagnostics) goes through
// DaemonSupervisionEffects so that the start and reconfiguration logic is tested without a daemon.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vop/workspace_config.hpp"

namespace core {
class JsonValue;
}

namespace vop {

struct ToolCommand {
    std::vector<std::string> args;
    // Only the status command's output is read.
    bool capture_stdout = false;
    // The isolated start runs without KEL_HOME, so the instance's home comes from "--home" alone.
    bool without_kel_home = false;
    // Added to the tool's inherited environment.
    std::vector<std::pair<std::string, std::string>> env;
    // Longer than the tool's own waits, so a slow but working tool is never cut short.
    std::chrono::seconds timeout{60};
};

struct DaemonSupervisionEffects {
    std::function<std::optional<std::filesystem::path>()> locate_tool;
    // The tool's standard output (empty unless captured), or why it could not run to its end.
    // The exit status is not examined.
    std::function<std::expected<std::string, std::string>(const std::filesystem::path&,
                                                          const ToolCommand&)>
        run_tool;
    std::function<LiveWorkspaceConfig(std::uint16_t)> fetch_config;
    std::function<void(std::uint16_t)> mesh_bootstrap;
    // One line on standard error ("kel-desktop: " first).
    std::function<void(std::string_view)> diagnostic;
    // The automatic-start switch's value.
    std::function<std::optional<std::string>()> autostart_switch;
    // After a start, why the program will not use the port (a program of another account listens
    // there and does not prove the key); none when it may. Unset: not asked.
    std::function<std::optional<std::string>(std::uint16_t)> listener_refusal;
    // After a reconfiguration's stop and start, once the daemon serves again: a restarted daemon
    // may have forgotten its logins, and the login origin may have changed with the options, so
    // the program signs in again here. Unset: nothing.
    std::function<void(std::uint16_t)> served_again;
};

// The real tool, daemon and environment.
DaemonSupervisionEffects default_supervision_effects();

// When this environment variable is exactly "1" the application never starts, stops or
// reconfigures the shared daemon; it only asks for the configuration.
inline constexpr const char* kNoDaemonAutostartVar = "KEL_DESKTOP_NO_DAEMON_AUTOSTART";

bool autostart_disabled(const DaemonSupervisionEffects& effects);

// Runs a tool command; a failure to run is reported as one diagnostic line naming the command.
// Gives the captured output, or none after a failure.
std::optional<std::string> run_tool_reporting(const DaemonSupervisionEffects& effects,
                                              const std::filesystem::path& tool,
                                              const ToolCommand& command);

// The status command's JSON: the text from its first "{" to the end, one value then only white
// space; invalid UTF-8 is replaced first. None when unreadable.
std::optional<core::JsonValue> parse_daemon_status_output(std::string_view output);

}  // namespace vop
