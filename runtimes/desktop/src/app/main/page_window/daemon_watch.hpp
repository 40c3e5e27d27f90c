#pragma once

// Whether the daemon behind the open page windows still answers. While a page window of a port is
// open, the port is probed every half second with a bare loopback connection (no request, so the
// daemon logs nothing); when it stops answering, every window of that port says so above its page
// within two probes, and once it answers again each window fetches its data and session afresh.
// The program's start-up switches the watch on and says how to start the shared daemon again;
// tests switch it on where they stop a daemon.

#include <chrono>
#include <cstdint>
#include <functional>

namespace page_window {

struct DaemonWatchEnv {
    bool enabled = false;
    std::chrono::milliseconds interval{500};
    // Starts the daemon on the port again; blocking, run on a background thread once per outage.
    // Empty: the windows wait for someone else to start it.
    std::function<void(std::uint16_t port)> restart;
};

// The environment windows are watched with; read and changed on the UI thread.
DaemonWatchEnv& daemon_watch_env();

// Whether a window of the port waits long for a read, or gave one up or saw it time out: then the
// watch asks whether the daemon answers, not only whether it accepts connections.
enum class StalledReads { None, Waiting, GivenUp };

// What the watch asks of the page windows of a port and tells them.
struct WatchedWindows {
    std::function<bool(std::uint16_t port)> open_of;
    std::function<StalledReads(std::uint16_t port)> stalled_reads_of;
    // The daemon stopped or started answering: the windows say why above their pages, or drop
    // that line and fetch afresh.
    std::function<void(std::uint16_t port, bool up)> reachability_changed;
    // The program started the daemon again after it stopped.
    std::function<void(std::uint16_t port)> restarted;
};

// Watches the port while page windows of it are open; a port already watched is left as it is.
void watch_daemon(std::uint16_t port, WatchedWindows windows);
// The last page window of the port went: the port is no longer watched.
void unwatch_daemon_if_unused(std::uint16_t port);

// Whether something accepts a connection on 127.0.0.1:port within the timeout.
bool daemon_accepts(std::uint16_t port, std::chrono::milliseconds timeout);
// Whether the daemon on the port starts an answer to a request within the timeout (a hung daemon
// accepts connections and answers nothing).
bool daemon_answers(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace page_window
