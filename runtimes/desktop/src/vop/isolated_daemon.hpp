#pragma once

// A daemon instance of this app's own: named after the app, kept in its app-data directory, on a
// free loopback port, never exposed on the LAN. Reused through its port file when it still answers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vop/daemon_tool.hpp"
#include "vop/workspace_config.hpp"

namespace vop {

struct DesktopLaunchSettings;

// Stops an instance this process started. The stop command runs once: at quit through stop_now,
// or when the guard is released if quit never ran it.
class IsolatedDaemonGuard {
public:
    IsolatedDaemonGuard(std::string instance_name, std::filesystem::path tool_path,
                        DaemonSupervisionEffects effects = default_supervision_effects());
    IsolatedDaemonGuard(IsolatedDaemonGuard&& other) noexcept;
    IsolatedDaemonGuard& operator=(IsolatedDaemonGuard&& other) noexcept;
    IsolatedDaemonGuard(const IsolatedDaemonGuard&) = delete;
    IsolatedDaemonGuard& operator=(const IsolatedDaemonGuard&) = delete;
    ~IsolatedDaemonGuard();

    void stop_now();

    const std::string& instance_name() const { return instance_name_; }
    const std::filesystem::path& tool_path() const { return tool_path_; }

private:
    std::string instance_name_;
    std::filesystem::path tool_path_;
    DaemonSupervisionEffects effects_;
    bool pending_ = true;
};

struct IsolatedDaemon {
    WorkspaceConfig config;
    std::uint16_t port = 0;
    bool live = false;
    // Present only when this call started the instance and it then answered.
    std::optional<IsolatedDaemonGuard> guard;
};

inline constexpr std::uint16_t kFallbackDaemonPort = 4900;

// "desktop-" and the app name's slug.
std::string isolated_instance_name(std::string_view app_name);
// The port file's text as a port: surrounding white space ignored, an optional "+", 0..65535.
std::optional<std::uint16_t> parse_port_file_text(std::string_view text);
std::filesystem::path isolated_port_file(const std::filesystem::path& home);

struct IsolatedDaemonEnv {
    DaemonSupervisionEffects effects = default_supervision_effects();
    // The built-in apps' folder, handed to the daemon it starts.
    std::optional<std::filesystem::path> tinkets;
    // A free loopback port chosen by the system, or none.
    std::function<std::optional<std::uint16_t>()> choose_port;
};
IsolatedDaemonEnv default_isolated_daemon_env();

// The isolated daemon's home: "kel-home" in the instance's data folder; none without a home
// directory.
std::optional<std::filesystem::path> isolated_daemon_home(const DesktopLaunchSettings& settings);

IsolatedDaemon ensure_isolated_daemon(const DesktopLaunchSettings& settings);
IsolatedDaemon ensure_isolated_daemon_with(const IsolatedDaemonEnv& env,
                                           const DesktopLaunchSettings& settings);

}  // namespace vop
