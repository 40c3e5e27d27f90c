#pragma once

// The machine's one shared daemon: started or found at start-up with the wanted options, and
// reconfigured later when the user flips them in the tray. Never stopped at quit.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vop/daemon_tool.hpp"
#include "vop/workspace_config.hpp"

namespace core {
class JsonValue;
}

namespace vop {

struct PrimaryDaemonWish {
    std::uint16_t port = 0;
    bool lan = false;
    bool web = true;
    bool operator==(const PrimaryDaemonWish&) const = default;
};

// A single slot: a new wish replaces one not yet taken.
struct PendingReconfigure {
    std::mutex mutex;
    std::optional<PrimaryDaemonWish> wish;
};
extern PendingReconfigure PENDING_RECONFIGURE;
// Held by a reconfiguration thread for its whole work: one reconfiguration at a time. Lock order:
// this one first, then PENDING_RECONFIGURE.
extern std::mutex RECONFIGURE_IN_FLIGHT;

std::vector<std::string> build_primary_daemon_start_args(std::uint16_t port, bool lan, bool web);

// The development daemon binds a host other than loopback only when its environment holds this
// variable as "1"; a real daemon ignores it. Only a start the user asked to expose carries it.
inline constexpr const char* kStandInAllowLanVar = "KEL_STANDIN_ALLOW_LAN";

// Whether a daemon reporting this status already has the wanted options.
bool primary_status_matches_options(const core::JsonValue& status, bool lan, bool web);

// Start-up: makes the shared daemon on `port` serve with the wanted options and gives the sidebar
// configuration. Blocking, every step bounded.
LiveWorkspaceConfig ensure_local_daemon_and_mesh_with_options(std::uint16_t port, bool lan,
                                                              bool web);
LiveWorkspaceConfig ensure_local_daemon_and_mesh_with(const DaemonSupervisionEffects& effects,
                                                      std::uint16_t port, bool lan, bool web);

// Stop, then start with the wanted options; once it serves again, `effects.served_again` runs
// (still one reconfiguration at a time). Blocking.
LiveWorkspaceConfig reconfigure_primary_daemon(std::uint16_t port, bool lan, bool web);
LiveWorkspaceConfig reconfigure_primary_daemon_with(const DaemonSupervisionEffects& effects,
                                                    std::uint16_t port, bool lan, bool web);

// From the tray: records the wish and returns at once; a background thread carries it out.
void request_primary_daemon_reconfigure(std::uint16_t port, bool lan, bool web);
void request_primary_daemon_reconfigure_with(DaemonSupervisionEffects effects, std::uint16_t port,
                                             bool lan, bool web);

}  // namespace vop
