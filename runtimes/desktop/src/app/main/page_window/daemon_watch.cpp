#include "app/main/page_window/daemon_watch.hpp"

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
#include <optional>
#include <string>
#include <utility>

#include "ui/executor.hpp"

namespace page_window {

namespace {

struct PortWatch {
    // Timers of an earlier watch of the port, which a test's executor may have dropped, end.
    std::uint64_t generation = 0;
    bool down = false;
    // Accepting connections but not answering while a window waits for it.
    bool hung = false;
    bool probing = false;
    bool restarting = false;
    // Started again by the program and not yet seen answering: its windows say so once it does.
    bool restarted = false;
    WatchedWindows windows;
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

// `answering`: asked only while a window's reads stall; none when it was not asked.
void apply(std::uint16_t port, bool up, std::optional<bool> answering) {
    auto it = watches().find(port);
    if (it == watches().end()) return;
    PortWatch& watch = it->second;
    // A copy: what the windows do when told may end this watch.
    const WatchedWindows windows = watch.windows;
    watch.probing = false;
    if (up && answering) {
        const bool was_hung = std::exchange(watch.hung, !*answering);
        // What timed out or was given up is read again once the daemon answers.
        if (*answering && (was_hung || windows.stalled_reads_of(port) == StalledReads::GivenUp))
            windows.reachability_changed(port, true);
    }
    if (up == !watch.down) return;
    watch.down = !up;
    windows.reachability_changed(port, up);
    if (up && std::exchange(watch.restarted, false)) windows.restarted(port);
    if (up || watch.restarting || !daemon_watch_env().restart) return;
    watch.restarting = true;
    ui::Executor* executor = &ui::Executor::current();
    executor->background([executor, port, restart = daemon_watch_env().restart] {
        restart(port);
        executor->on_ui(anchor(), [port] {
            auto again = watches().find(port);
            if (again == watches().end()) return;
            again->second.restarting = false;
            // Signed in again by the restart: what the windows fetched before that reads again, and
            // the person learns why the page came back (now, or once the watch sees it answer).
            if (!again->second.down) {
                const WatchedWindows windows = again->second.windows;
                windows.reachability_changed(port, true);
                windows.restarted(port);
            } else {
                again->second.restarted = true;
            }
        });
    });
}

void tick(std::uint16_t port, std::uint64_t generation) {
    auto it = watches().find(port);
    if (it == watches().end() || it->second.generation != generation) return;
    if (!it->second.windows.open_of(port)) {
        watches().erase(it);
        return;
    }
    if (!it->second.probing) {
        it->second.probing = true;
        // A hung daemon still accepts connections: while a window waits long for it, or gave up
        // waiting, the probe also asks it something.
        const bool ask =
            it->second.windows.stalled_reads_of(port) != StalledReads::None || it->second.hung;
        ui::Executor* executor = &ui::Executor::current();
        executor->background([executor, port, ask] {
            const bool up = daemon_accepts(port, std::chrono::milliseconds(1000));
            std::optional<bool> answering;
            if (up && ask) answering = daemon_answers(port, std::chrono::milliseconds(1000));
            executor->on_ui(anchor(), [port, up, answering] { apply(port, up, answering); });
        });
    }
    schedule(port, generation);
}

}  // namespace

DaemonWatchEnv& daemon_watch_env() {
    static DaemonWatchEnv env;
    return env;
}

void watch_daemon(std::uint16_t port, WatchedWindows windows) {
    if (port == 0 || !daemon_watch_env().enabled) return;
    static std::uint64_t generations = 0;
    auto [it, added] = watches().try_emplace(port);
    if (!added) return;
    it->second.generation = ++generations;
    it->second.windows = std::move(windows);
    schedule(port, it->second.generation);
}

void unwatch_daemon_if_unused(std::uint16_t port) {
    auto it = watches().find(port);
    if (it != watches().end() && !it->second.windows.open_of(port)) watches().erase(it);
}

namespace {

// A connected socket to 127.0.0.1:port within the timeout, or -1.
int connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        connected = ::poll(&waiting, 1, int(timeout.count())) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (connected) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

bool daemon_answers(std::uint16_t port, std::chrono::milliseconds timeout) {
    const int fd = connect_loopback(port, timeout);
    if (fd < 0) return false;
    // Who is signed in, asked without credentials: an answer that changes nothing anywhere.
    const std::string request = "GET /.well-known/service/api/did/session HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    bool answered = false;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        pollfd waiting{fd, POLLIN, 0};
        char first = 0;
        answered = ::poll(&waiting, 1, int(timeout.count())) == 1 && ::recv(fd, &first, 1, 0) == 1;
    }
    ::close(fd);
    return answered;
}

bool daemon_accepts(std::uint16_t port, std::chrono::milliseconds timeout) {
    const int fd = connect_loopback(port, timeout);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace page_window
