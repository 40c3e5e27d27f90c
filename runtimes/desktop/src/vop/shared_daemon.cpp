/*
 * Keeps the shared daemon running with the wanted network exposure and web setting by running the
 * service tool and then asking the daemon for its configuration. The ensure path starts a daemon
 * that does not answer, and restarts one whose reported options differ from the wish. A restart is
 * a stop, a start and a fresh check of who holds the port. Background requests leave their wish in
 * a shared slot, and worker threads carry wishes out one at a time. All outside actions go through
 * DaemonSupervisionEffects.
 */
#include "vop/shared_daemon.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "core/json.hpp"

namespace vop {

// Holds one wish, not a queue: a newer request replaces one not yet taken. Guarded by its own
// mutex.
PendingReconfigure PENDING_RECONFIGURE;
// Held by a worker for its whole run, so two workers' stop and start commands cannot interleave.
std::mutex RECONFIGURE_IN_FLIGHT;

namespace {

const ToolCommand kStatusCommand{.args = {"service", "status", "--json"},
                                 .capture_stdout = true,
                                 .without_kel_home = false,
                                 .timeout = std::chrono::seconds(30)};
const ToolCommand kStopCommand{.args = {"service", "stop", "--json"},
                               .capture_stdout = false,
                               .without_kel_home = false,
                               .timeout = std::chrono::seconds(60)};

ToolCommand start_command(std::uint16_t port, bool lan, bool web) {
    ToolCommand command{.args = build_primary_daemon_start_args(port, lan, web),
                        .capture_stdout = false,
                        .without_kel_home = false,
                        .timeout = std::chrono::seconds(60)};
    if (lan) command.env.emplace_back(kStandInAllowLanVar, "1");
    return command;
}

// Asks for the configuration after a start; a daemon that still does not serve is reported. The
// port is checked again first: another account may have bound it after the check before the start
// and before the daemon could, and the tool's start then failed.
LiveWorkspaceConfig config_after_start(const DaemonSupervisionEffects& effects,
                                       std::uint16_t port) {
    // This callback may be left unset, and the port is then not checked.
    if (effects.listener_refusal) {
        if (auto refusal = effects.listener_refusal(port)) {
            effects.diagnostic(*refusal);
            // The port's holder is not asked for anything here: the caller gets the default
            // configuration, marked not live, together with the refusal.
            return {default_workspace_config(port), false, std::move(refusal)};
        }
    }
    auto config = effects.fetch_config(port);
    if (config.live) {
        effects.mesh_bootstrap(port);
    } else {
        effects.diagnostic("shared daemon did not answer on port " + std::to_string(port) +
                           " after its start");
    }
    return config;
}

// A missing field or one of the wrong type gives false, and the caller then leaves the running
// daemon alone. The port must match because a status for another port says nothing about this
// daemon.
bool reports_up_on(const core::JsonValue& status, std::uint16_t port) {
    const auto* state = status.find("status");
    const auto* reported = status.find("port");
    return state != nullptr && state->if_string() != nullptr && *state->if_string() == "up" &&
           reported != nullptr && reported->if_u64() != nullptr && *reported->if_u64() == port;
}

// Runs until the slot is empty. If A is being carried out while B and then C are requested, C
// overwrites B and is done next; the threads started for B and C then find nothing and end. A wish
// recorded just after the last look is not lost, since its own thread is waiting for the lock.
void reconfigure_thread(DaemonSupervisionEffects effects) {
    std::lock_guard in_flight(RECONFIGURE_IN_FLIGHT);
    while (true) {
        std::optional<PrimaryDaemonWish> wish;
        {
            std::lock_guard pending(PENDING_RECONFIGURE.mutex);
            // Taken and cleared under the lock, which is released before the slow tool runs so
            // that new requests do not wait for them.
            wish = std::exchange(PENDING_RECONFIGURE.wish, std::nullopt);
        }
        if (!wish) break;
        reconfigure_primary_daemon_with(effects, wish->port, wish->lan, wish->web);
    }
}

}  // namespace

std::vector<std::string> build_primary_daemon_start_args(std::uint16_t port, bool lan, bool web) {
    return {"service",
            "start",
            "--port",
            std::to_string(port),
            "--role",
            "primary",
            "--peer-browse",
            "--host",
            lan ? "0.0.0.0" : "127.0.0.1",
            web ? "--web" : "--no-web",
            "--json"};
}

bool primary_status_matches_options(const core::JsonValue& status, bool lan, bool web) {
    const core::JsonValue* bind_host = nullptr;
    const auto* lan_info = status.find("lan");
    if (lan_info != nullptr && lan_info->is_object() && lan_info->find("bindHost") != nullptr) {
        // When bindHost is present it decides, even if it is not a string; the top-level host is
        // read only without it.
        bind_host = lan_info->find("bindHost");
    } else {
        bind_host = status.find("host");
    }
    const std::string* host = bind_host != nullptr ? bind_host->if_string() : nullptr;
    const bool exposed = host != nullptr && (*host == "0.0.0.0" || *host == "::");
    const auto* web_value = status.find("web");
    const bool serving_web =
        web_value != nullptr && web_value->if_bool() != nullptr ? *web_value->if_bool() : true;
    return exposed == lan && serving_web == web;
}

LiveWorkspaceConfig ensure_local_daemon_and_mesh_with(const DaemonSupervisionEffects& effects,
                                                      std::uint16_t port, bool lan, bool web) {
    auto first = effects.fetch_config(port);
    // Port 0 or disabled autostart leaves the daemon unmanaged: no tool run and no mesh request.
    if (port == 0 || autostart_disabled(effects)) return first;

    if (first.live) {
        if (const auto tool = effects.locate_tool()) {
            // A tool that cannot run is already reported and could not reconfigure either.
            if (const auto output = run_tool_reporting(effects, *tool, kStatusCommand)) {
                const auto status = parse_daemon_status_output(*output);
                if (!status) {
                    // An unknown state must not leave the daemon exposed against the user's wish.
                    effects.diagnostic(
                        std::string("unreadable shared daemon status; ") +
                        (lan ? "keeping the running daemon" : "restarting it on loopback only"));
                    // Only the loopback wish forces a restart. With lan wanted, the running daemon
                    // is kept and control goes on to the mesh request below.
                    if (!lan) return reconfigure_primary_daemon_with(effects, port, lan, web);
                } else if (reports_up_on(*status, port) &&
                           !primary_status_matches_options(*status, lan, web)) {
                    return reconfigure_primary_daemon_with(effects, port, lan, web);
                }
            }
        }
        // Also reached when no tool was found or the status command failed: the daemon answers, so
        // it is used as it is.
        effects.mesh_bootstrap(port);
        return {std::move(first.config), true};
    }

    const auto tool = effects.locate_tool();
    if (!tool) return first;
    // The outcome of the command is not looked at; whether the daemon then answers on the port
    // decides.
    run_tool_reporting(effects, *tool, start_command(port, lan, web));
    return config_after_start(effects, port);
}

LiveWorkspaceConfig ensure_local_daemon_and_mesh_with_options(std::uint16_t port, bool lan,
                                                              bool web) {
    return ensure_local_daemon_and_mesh_with(default_supervision_effects(), port, lan, web);
}

LiveWorkspaceConfig reconfigure_primary_daemon_with(const DaemonSupervisionEffects& effects,
                                                    std::uint16_t port, bool lan, bool web) {
    if (port == 0) return effects.fetch_config(0);
    // With autostart disabled or no tool, nothing is stopped, since nothing could start the daemon
    // again; the caller gets the present configuration.
    const auto tool = autostart_disabled(effects) ? std::nullopt : effects.locate_tool();
    if (!tool) return effects.fetch_config(port);
    // A failed stop does not prevent the start that follows.
    run_tool_reporting(effects, *tool, kStopCommand);
    run_tool_reporting(effects, *tool, start_command(port, lan, web));
    auto config = config_after_start(effects, port);
    // Runs only after a restart that ended with a live daemon, not after a first start by the
    // ensure path; the callback may be unset.
    if (config.live && effects.served_again) effects.served_again(port);
    return config;
}

LiveWorkspaceConfig reconfigure_primary_daemon(std::uint16_t port, bool lan, bool web) {
    return reconfigure_primary_daemon_with(default_supervision_effects(), port, lan, web);
}

// Returns without waiting for the restart. The wish is stored before the thread starts, as a
// worker that found the slot empty would end at once.
void request_primary_daemon_reconfigure_with(DaemonSupervisionEffects effects, std::uint16_t port,
                                             bool lan, bool web) {
    {
        std::lock_guard pending(PENDING_RECONFIGURE.mutex);
        PENDING_RECONFIGURE.wish = PrimaryDaemonWish{port, lan, web};
    }
    try {
        // The thread gets its own copy of the effects, because it is detached and can outlive this
        // call; the original stays usable in the handler below.
        std::thread(reconfigure_thread, effects).detach();
    } catch (const std::system_error& e) {
        // The wish stays recorded; the next request's thread carries it out.
        effects.diagnostic(std::string("cannot start a daemon reconfiguration thread: ") +
                           e.what());
    }
}

void request_primary_daemon_reconfigure(std::uint16_t port, bool lan, bool web) {
    request_primary_daemon_reconfigure_with(default_supervision_effects(), port, lan, web);
}

}  // namespace vop
