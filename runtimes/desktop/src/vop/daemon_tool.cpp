/*
 * Runs the daemon's command-line tool as a bounded child process and reads what it prints.
 * default_supervision_effects binds this runner and the other real operations into one struct of
 * functions. run_tool_reporting calls the tool through that struct and turns a failure into a
 * diagnostic line and an empty result. The status parser works on text alone and runs nothing.
 */
#include "vop/daemon_tool.hpp"

#include "vop/mesh_bootstrap.hpp"
#include "vop/port_owner.hpp"
#include "core/json.hpp"
#include "runtime/bounded_run.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/locations.hpp"
#include "runtime/lossy_utf8.hpp"
#include "runtime/process_env.hpp"

namespace vop {

namespace {

std::expected<std::string, std::string> run_daemon_tool(const std::filesystem::path& tool,
                                                        const ToolCommand& command) {
    runtime::ChildCommand child;
    if (command.without_kel_home) {
        // The child runner only adds or replaces variables; env(1) removes one.
        child.program = "/usr/bin/env";
        // env(1) takes "-u KEL_HOME" for itself and runs the next word as the program, so the
        // tool's path must stay last here and the command's own arguments must be appended after
        // it.
        child.args = {"-u", "KEL_HOME", tool.string()};
    } else {
        child.program = tool.string();
    }
    child.args.insert(child.args.end(), command.args.begin(), command.args.end());
    child.env = command.env;
    // Captured output may reach 1 MiB. Output that is dropped below gets 64 KiB.
    const runtime::RunLimits limits{
        .max_stdout_bytes = command.capture_stdout ? 1024u * 1024 : 64u * 1024,
        .max_stderr_bytes = 64u * 1024,
        .max_rss_kib = 0,
        .timeout = command.timeout,
    };
    auto out = runtime::run_bounded(std::move(child), limits);
    if (!out) return std::unexpected(std::move(out.error()));
    // An empty string still counts as success, so a caller can tell a command that ran without
    // capture from one that could not run.
    if (!command.capture_stdout) return std::string();
    return std::move(out->stdout_bytes);
}

}  // namespace

DaemonSupervisionEffects default_supervision_effects() {
    return DaemonSupervisionEffects{
        .locate_tool = [] { return runtime::locations().daemon_tool; },
        .run_tool = run_daemon_tool,
        .fetch_config = fetch_live_workspace_config,
        .mesh_bootstrap = trigger_loopback_primary_mesh_bootstrap,
        .diagnostic = runtime::report_diagnostic,
        .autostart_switch = [] { return runtime::env_text(kNoDaemonAutostartVar); },
        .listener_refusal =
            [](std::uint16_t port) {
                // The shared home is looked up on each call, not once when the effects are built.
                return foreign_daemon_refusal(port, default_port_owner_probe(port, shared_daemon_home()));
            },
    };
}

bool autostart_disabled(const DaemonSupervisionEffects& effects) {
    // An unset variable is an empty optional, which differs from "1", so automatic start stays on.
    return effects.autostart_switch() == "1";
}

std::optional<std::string> run_tool_reporting(const DaemonSupervisionEffects& effects,
                                              const std::filesystem::path& tool,
                                              const ToolCommand& command) {
    auto out = effects.run_tool(tool, command);
    if (out) return std::move(*out);
    std::string what;
    // Two arguments are enough to name the command: {"service", "stop", "--instance", …} is
    // reported as "service stop".
    for (std::size_t i = 0; i < command.args.size() && i < 2; ++i)
        what += (i ? " " : "") + command.args[i];
    effects.diagnostic("daemon tool \"" + what + "\" failed: " + out.error());
    return std::nullopt;
}

std::optional<core::JsonValue> parse_daemon_status_output(std::string_view output) {
    const std::string text = runtime::lossy_utf8(output);
    // Lines printed before the JSON are skipped, provided they hold no "{" themselves, since
    // parsing starts at the first one.
    const auto brace = text.find('{');
    if (brace == std::string::npos) return std::nullopt;
    auto value = core::JsonValue::parse(std::string_view(text).substr(brace));
    if (!value) return std::nullopt;
    return std::move(*value);
}

}  // namespace vop
