/*
 * Finds or starts the app's own daemon and tells the caller its port, its configuration and
 * whether it answered. ensure_isolated_daemon_with first tries the port recorded in the instance's
 * home. Only when nothing live is there does it choose a port, run the start command and read the
 * port file again. A guard is given out only for a daemon that was started here and then answered,
 * so a reused one is not stopped by this code. The guard's pending flag travels with it on a move,
 * which keeps the stop command to a single run.
 */
#include "vop/isolated_daemon.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "vop/launch_settings.hpp"
#include "runtime/file_text.hpp"
#include "runtime/locations.hpp"
#include "runtime/lossy_utf8.hpp"
#include "runtime/process_env.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_parts.hpp"

namespace fs = std::filesystem;

namespace vop {

namespace {

ToolCommand stop_command(const std::string& instance) {
    return ToolCommand{.args = {"service", "stop", "--instance", instance},
                       .capture_stdout = false,
                       .without_kel_home = false,
                       .timeout = std::chrono::seconds(60)};
}

// Binding to port 0 makes the kernel pick a free port, and getsockname reads back which one. The
// socket is closed before returning because the daemon has to bind that port itself. A failure at
// any step gives none.
std::optional<std::uint16_t> system_free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    std::optional<std::uint16_t> port;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

// A file that cannot be read and text that is no port both give none, so callers treat either as
// no recorded daemon.
std::optional<std::uint16_t> read_port_file(const fs::path& file) {
    auto text = runtime::read_utf8_file(file);
    if (!text) return std::nullopt;
    return parse_port_file_text(*text);
}

ToolCommand start_command(const std::string& instance, const fs::path& home, std::uint16_t port,
                          bool web, const std::optional<fs::path>& tinkets) {
    // The host is fixed to loopback whatever the settings' expose_port says. KEL_HOME is removed
    // so that "--home" alone decides where the instance lives.
    ToolCommand command{.args = {"service", "start", "--instance", instance, "--home",
                                 runtime::lossy_utf8(home.native()), "--port", std::to_string(port),
                                 "--host", "127.0.0.1", web ? "--web" : "--no-web", "--json"},
                        .capture_stdout = false,
                        .without_kel_home = true,
                        .timeout = std::chrono::seconds(60)};
    if (tinkets) {
        command.args.emplace_back("--tinket");
        command.args.push_back(tinkets->string());
    }
    return command;
}

}  // namespace

IsolatedDaemonGuard::IsolatedDaemonGuard(std::string instance_name, fs::path tool_path,
                                         DaemonSupervisionEffects effects)
    : instance_name_(std::move(instance_name)),
      tool_path_(std::move(tool_path)),
      effects_(std::move(effects)) {}

// The exchange leaves the moved-from guard with nothing pending. A defaulted move would copy the
// flag, and the old guard's destructor would then stop a daemon that the new guard still owns.
IsolatedDaemonGuard::IsolatedDaemonGuard(IsolatedDaemonGuard&& other) noexcept
    : instance_name_(std::move(other.instance_name_)),
      tool_path_(std::move(other.tool_path_)),
      effects_(std::move(other.effects_)),
      pending_(std::exchange(other.pending_, false)) {}

IsolatedDaemonGuard& IsolatedDaemonGuard::operator=(IsolatedDaemonGuard&& other) noexcept {
    if (this != &other) {
        // The instance held so far is stopped while its name and tool are still known; after the
        // next lines nothing could name it. The self-assignment check keeps a guard from stopping
        // its own daemon.
        stop_now();
        instance_name_ = std::move(other.instance_name_);
        tool_path_ = std::move(other.tool_path_);
        effects_ = std::move(other.effects_);
        pending_ = std::exchange(other.pending_, false);
    }
    return *this;
}

IsolatedDaemonGuard::~IsolatedDaemonGuard() {
    stop_now();
}

void IsolatedDaemonGuard::stop_now() {
    if (!pending_) return;
    // Cleared before the command runs, so a later call or the destructor does nothing, even when
    // this stop fails. A failed stop is reported but not tried again.
    pending_ = false;
    run_tool_reporting(effects_, tool_path_, stop_command(instance_name_));
}

std::string isolated_instance_name(std::string_view app_name) {
    const std::string slug = slug_app_name(app_name);
    // A name whose slug is empty becomes "desktop-kel-desktop-isolated", so the instance always
    // has a name after the prefix.
    return "desktop-" + (slug.empty() ? std::string("kel-desktop-isolated") : slug);
}

std::optional<std::uint16_t> parse_port_file_text(std::string_view text) {
    text = runtime::trim_unicode_whitespace(text);
    // One leading plus is dropped after trimming, so "+4900" with a final newline is read as 4900.
    if (text.starts_with('+')) text.remove_prefix(1);
    return runtime::parse_decimal_u16(text);
}

fs::path isolated_port_file(const fs::path& home) {
    return home / ".hox" / "daemon.port";
}

IsolatedDaemonEnv default_isolated_daemon_env() {
    return IsolatedDaemonEnv{.effects = default_supervision_effects(),
                             .tinkets = runtime::locations().tinkets,
                             .choose_port = system_free_loopback_port};
}

std::optional<fs::path> isolated_daemon_home(const DesktopLaunchSettings& settings) {
    auto dirs = resolve_app_dirs(settings);
    if (!dirs) return std::nullopt;
    return dirs->data / "kel-home";
}

IsolatedDaemon ensure_isolated_daemon_with(const IsolatedDaemonEnv& env,
                                           const DesktopLaunchSettings& settings) {
    const auto& effects = env.effects;
    const std::string instance = isolated_instance_name(settings.name);
    const auto home_dir = isolated_daemon_home(settings);
    if (!home_dir) {
        effects.diagnostic("isolated daemon " + instance + " not started: no home directory");
        // Without a home directory the caller still gets a complete result: the default
        // configuration for port 4900, marked not live and with no guard.
        return IsolatedDaemon{default_workspace_config(kFallbackDaemonPort), kFallbackDaemonPort, false,
                              std::nullopt};
    }
    const fs::path& home = *home_dir;
    std::error_code ec;
    fs::create_directories(home / ".hox", ec);

    // The port file can outlive its daemon, so the recorded port counts only when the daemon there
    // answers. No guard goes with it, because this call did not start that daemon.
    if (const auto port = read_port_file(isolated_port_file(home))) {
        auto reused = effects.fetch_config(*port);
        if (reused.live) return IsolatedDaemon{std::move(reused.config), *port, true, std::nullopt};
    }

    // When the system gives no port, 4900 is asked for instead.
    const std::uint16_t chosen = env.choose_port().value_or(kFallbackDaemonPort);
    const auto tool = effects.locate_tool();
    if (!tool) return IsolatedDaemon{default_workspace_config(chosen), chosen, false, std::nullopt};

    // The result is ignored on purpose: the fetch below decides whether the start worked, so a
    // daemon that serves is accepted even when the tool reported a failure.
    run_tool_reporting(effects, *tool,
                       start_command(instance, home, chosen, settings.web_server, env.tinkets));
    // The port file wins over the port asked for. If 50000 was requested and the file says 50001,
    // 50001 is used; with no readable file it stays 50000.
    const std::uint16_t port = read_port_file(isolated_port_file(home)).value_or(chosen);
    auto config = effects.fetch_config(port);
    if (!config.live) {
        effects.diagnostic("isolated daemon " + instance + " did not answer on port " +
                           std::to_string(port) + " after its start");
        // Without a guard, no stop command follows for an instance that did not answer.
        return IsolatedDaemon{std::move(config.config), port, false, std::nullopt};
    }
    // The guard takes its own copies of the tool path and effects, so it can still stop the daemon
    // after env is gone.
    return IsolatedDaemon{std::move(config.config), port, true,
                          IsolatedDaemonGuard(instance, *tool, effects)};
}

IsolatedDaemon ensure_isolated_daemon(const DesktopLaunchSettings& settings) {
    return ensure_isolated_daemon_with(default_isolated_daemon_env(), settings);
}

}  // namespace vop
