/*
 * Runs a throwaway PulseAudio server for tests and sends it commands. Starting writes a server
 * script into a new temporary directory, forks a shell that runs the server from it, and polls
 * until both sockets and the FIFO are there. The object holds only paths and the source's format,
 * so copies are cheap and destroying one does not stop the server; the child's life is tied to the
 * process that forked it.
 */
#include "voice_app/capture/pulse/private_pulse.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace test_support {

namespace {

namespace fs = std::filesystem;

// Gives a connected descriptor that the caller must close, or -1. Copying one byte less than the
// zeroed field holds keeps the path terminated.
int connect_to(const fs::path& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket file can exist with nobody listening, so only a real connection counts as ready.
bool accepts_connections(const fs::path& socket_path) {
    const int fd = connect_to(socket_path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

std::expected<PrivatePulse, std::string> PrivatePulse::start(PulseSource source) {
    // mkdtemp writes the chosen name over the X's, hence a writable array.
    char pattern[] = "/tmp/kel-pulse-XXXXXX";
    if (!::mkdtemp(pattern)) return std::unexpected("mkdtemp failed");
    const fs::path dir = pattern;
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "home");
    PrivatePulse pulse;
    pulse.source_ = source;
    pulse.socket_ = dir / "native";
    pulse.fifo_ = dir / "mic.fifo";
    pulse.cli_ = dir / "cli";
    {
        // The inner block closes the script, and so flushes it, before the server is started. The
        // source is loaded before it is made the default, since that line refers to it by name.
        std::ofstream script(dir / "server.pa");
        script << "load-module module-native-protocol-unix socket=" << pulse.socket_.string()
               << " auth-anonymous=1\n"
               << "load-module module-pipe-source source_name=testmic file=" << pulse.fifo_.string()
               << " format=float32le rate=" << source.rate << " channels=" << source.channels
               << "\n"
               << "set-default-source testmic\n"
               << "load-module module-cli-protocol-unix socket=" << pulse.cli_.string() << "\n";
    }
    // The shell outlives nothing: the kernel sends it SIGTERM when the test process ends, and it
    // then stops the server and removes the directory.
    const std::string shell =
        "trap 'kill $p; wait $p; rm -rf \"$KEL_PULSE_DIR\"' TERM; "
        "pulseaudio -n -F \"$KEL_PULSE_DIR/server.pa\" --daemonize=no --exit-idle-time=-1 "
        "--use-pid-file=no --disallow-exit --disable-shm=yes "
        "--log-target=file:\"$KEL_PULSE_DIR/log\" & "
        "p=$!; wait $p";
    // Taken before the fork so that the child can compare it with its own parent.
    const pid_t parent = ::getpid();
    // Linux ties the death signal to the thread that forks, not just to the process, so call this
    // from a thread that lives as long as the server is needed.
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before the signal was set up, none will come, so the child has to
        // leave by itself. _exit skips the exit handlers copied from the test process.
        if (::getppid() != parent) ::_exit(0);
        ::setenv("KEL_PULSE_DIR", dir.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        ::execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The script loads the native socket first, so a connection to it does not yet prove that the
    // source exists. The FIFO and the command socket are awaited as well.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts_connections(pulse.socket_) || !accepts_connections(pulse.cli_) ||
           !fs::exists(pulse.fifo_)) {
        // The server's log goes into the error, as it is the only trace of why startup failed.
        if (std::chrono::steady_clock::now() > deadline) {
            std::ifstream log(dir / "log");
            std::string text((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
            return std::unexpected("the private PulseAudio server did not come up: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pulse;
}

// Opens a new connection for each command and closes just the writing half after sending, so the
// reply can still be read to its end. The reply is not examined: a command the server rejects also
// returns as a value, and the caller has to read the text.
std::expected<std::string, std::string> PrivatePulse::command(const std::string& line) const {
    const int fd = connect_to(cli_);
    if (fd < 0) return std::unexpected("cannot reach the server's command socket");
    // The server ends the session when our side of the socket closes.
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return std::unexpected("cannot send the command");
    }
    ::shutdown(fd, SHUT_WR);
    std::string out;
    char chunk[4096];
    pollfd p{fd, POLLIN, 0};
    // The 10 s limit applies to each wait, not to the whole reply. When it passes, or reading
    // fails, the text received so far is returned without an error.
    while (::poll(&p, 1, 10'000) > 0) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace test_support
