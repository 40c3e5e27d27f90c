#pragma once

// The program's start: launch settings, process-wide values, the daemon's check on a thread of its
// own, the page windows as soon as the port is found safe, then, once the daemon serves and is
// signed in to, the sidebar seed, quit hook, tray and the windows that show the daemon's pages.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vop/isolated_daemon.hpp"
#include "vop/workspace_config.hpp"

namespace vop {
struct DesktopLaunchSettings;
struct DesktopDaemonOptions;
}  // namespace vop

namespace app {

// Held by the quit hook alone once the windows are open; empty for a shared daemon.
using DaemonGuardHandle = std::shared_ptr<std::optional<vop::IsolatedDaemonGuard>>;

struct DaemonStart {
    vop::WorkspaceConfig config;
    std::uint16_t port = 0;
    bool live = false;
    DaemonGuardHandle guard;
    // Diagnostic lines written while starting.
    std::vector<std::string> problems;
    // Set when another account's program holds the shared port: nothing may run against it.
    std::optional<std::string> refusal;
};

// Starts or finds the daemon for these settings: an isolated instance of its own, or the shared
// daemon on KEL_PORT (default 4900) with the wanted options, and signs in to it as the owner with
// its home's access key unless a kept session still holds. Blocking, every step bounded.
// `port_trusted` hears the shared port as soon as its owner is found safe, before the daemon is
// started or reused and signed in to.
DaemonStart start_daemon(const vop::DesktopLaunchSettings& settings,
                         const vop::DesktopDaemonOptions& options,
                         const std::function<void(std::uint16_t port)>& port_trusted = {});

// Signs in to the daemon on the port as the owner of `home`, unless a kept session for the current
// login origin still holds; why it could not is said on standard error. Blocking.
void sign_in_as_owner(std::uint16_t port, const std::filesystem::path& home);

// The shared daemon stopped while the program ran: starts it again with the options last saved
// and signs in again, unless another account's program holds the port now or the automatic-start
// switch forbids starting it. Blocking.
void restart_shared_daemon(std::uint16_t port, const vop::DesktopLaunchSettings& settings);

// The tray message for a daemon that did not come up; none when it serves.
std::optional<std::string> daemon_start_failure_text(const DaemonStart& start);

// The whole program; gives the exit status.
int run_kel_desktop(int argc, char** argv);

}  // namespace app
