/*
 * Probes a daemon's loopback port at intervals while a window uses it, and tells the windows when
 * it goes down or comes back. watch_daemon adds the port's entry and starts a chain of timers, in
 * which each tick either schedules the next or ends the chain. Probes and restarts run in the
 * background and hand their results back through the executor's UI side. The map of entries has no
 * lock, so it must be touched only there.
 */
#include "main/page_window/daemon_watch.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>

#include <cerrno>
#include <map>
#include <memory>

#include "main/page_window/native_vop_ir_window.hpp"
#include "ui/executor.hpp"

namespace page_window {

namespace {

struct PortWatch {
    // Timers of an earlier watch of the port, which a test's executor may have dropped, end.
    std::uint64_t generation = 0;
    // Starts as false, so a first probe that succeeds reports nothing and a first one that fails
    // counts as a change.
    bool down = false;
    // Keeps a tick from starting a second probe while a slow one is still running.
    bool probing = false;
    bool restarting = false;
};

std::map<std::uint16_t, PortWatch>& watches() {
    static std::map<std::uint16_t, PortWatch> map;
    return map;
}

// The timers' context: it lives as long as the application's event loop may run them.
QObject* anchor() {
    static QObject* object = new QObject();
    return object;
}

void tick(std::uint16_t port, std::uint64_t generation);

void schedule(std::uint16_t port, std::uint64_t generation) {
    ui::Executor::current().after(anchor(), daemon_watch_env().interval,
                                  [port, generation] { tick(port, generation); });
}

void apply(std::uint16_t port, bool up) {
    auto it = watches().find(port);
    // The watch may have ended while the probe ran; its result is then dropped.
    if (it == watches().end()) return;
    PortWatch& watch = it->second;
    watch.probing = false;
    // Only a change goes further, so a restart is tried once when the port goes down, not after
    // each failed probe.
    if (up == !watch.down) return;
    watch.down = !up;
    NativeVopIrWindow::daemon_reachability_changed(port, up);
    if (up || watch.restarting || !daemon_watch_env().restart) return;
    watch.restarting = true;
    ui::Executor* executor = &ui::Executor::current();
    executor->background([executor, port, restart = daemon_watch_env().restart] {
        restart(port);
        executor->on_ui(anchor(), [port] {
            auto again = watches().find(port);
            if (again == watches().end()) return;
            again->second.restarting = false;
            // Signed in again by the restart: what the windows fetched before that reads again.
            if (!again->second.down) NativeVopIrWindow::daemon_reachability_changed(port, true);
        });
    });
}

void tick(std::uint16_t port, std::uint64_t generation) {
    auto it = watches().find(port);
    if (it == watches().end() || it->second.generation != generation) return;
    // Returning without a new timer ends the chain; a later watch_daemon starts afresh.
    if (!NativeVopIrWindow::has_open_window_of(port)) {
        watches().erase(it);
        return;
    }
    if (!it->second.probing) {
        it->second.probing = true;
        ui::Executor* executor = &ui::Executor::current();
        executor->background([executor, port] {
            const bool up = daemon_accepts(port, std::chrono::milliseconds(1000));
            executor->on_ui(anchor(), [port, up] { apply(port, up); });
        });
    }
    schedule(port, generation);
}

}  // namespace

DaemonWatchEnv& daemon_watch_env() {
    static DaemonWatchEnv env;
    return env;
}

void watch_daemon(std::uint16_t port) {
    if (port == 0 || !daemon_watch_env().enabled) return;
    static std::uint64_t generations = 0;
    auto [it, added] = watches().try_emplace(port);
    // A port already watched keeps its one chain of timers.
    if (!added) return;
    // The counter is shared by all ports and only grows, so a port watched again gets a number
    // that its old timers do not carry.
    it->second.generation = ++generations;
    schedule(port, it->second.generation);
}

void unwatch_daemon_if_unused(std::uint16_t port) {
    if (!NativeVopIrWindow::has_open_window_of(port)) watches().erase(port);
}

bool daemon_accepts(std::uint16_t port, std::chrono::milliseconds timeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The socket does not block, so a connect under way is awaited with poll, which bounds the
    // wait. A socket also turns writable when connecting failed, hence the look at SO_ERROR.
    if (!connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        connected = ::poll(&waiting, 1, int(timeout.count())) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return connected;
}

}  // namespace page_window
