/*
 * Runs the daemon as a child process and checks on it over loopback HTTP. The constructor and
 * restart() both go through start_on(), which forks, executes and polls one address until it
 * answers 200; only then are pid_ and port_ set. The constructor takes a new port for each
 * attempt, while restart() keeps the old one. stop() ends and reaps the child and puts pid_ back
 * to -1, so a second call does nothing.
 */
#include "support/dev_daemon.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

// Counts for each attempt, so three attempts that all time out take about 30 s.
constexpr auto kStartDeadline = std::chrono::seconds(10);
constexpr auto kStopDeadline = std::chrono::seconds(5);
constexpr int kStartAttempts = 3;

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// 32 bytes from the system's random source, as hex.
std::string random_control_token() {
    unsigned char bytes[32];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        throw std::runtime_error("cannot read /dev/urandom");
    std::string token;
    for (unsigned char b : bytes) {
        token += "0123456789abcdef"[b >> 4];
        token += "0123456789abcdef"[b & 15];
    }
    return token;
}

}  // namespace

int loopback_get_status(uint16_t port, const std::string& target, int timeout_ms) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL makes a connection closed by the peer an error here; SIGPIPE would by default
    // end the test process.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        close(fd);
        return -1;
    }
    std::string head;
    char buffer[512];
    pollfd p{fd, POLLIN, 0};
    // The status line is enough, so reading stops at the first line end. The timeout holds for
    // each wait, not for the whole answer.
    while (head.find("\r\n") == std::string::npos && poll(&p, 1, timeout_ms) > 0) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, size_t(n));
    }
    close(fd);
    // "HTTP/1.1 200 OK"
    if (head.size() < 12 || !head.starts_with("HTTP/1.")) return -1;
    // The status starts at index 9, after "HTTP/1.1 ", and atoi stops at the space behind it,
    // giving 200. The 12 above is these 9 characters plus three digits.
    return std::atoi(head.c_str() + 9);
}

DevDaemon::DevDaemon(std::vector<std::string> extra_args, Access access)
    : home_(dir_.path() / "home"),
      root_(dir_.path() / "root"),
      log_(dir_.path() / "daemon.log"),
      extra_args_(extra_args),
      access_(access) {
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(root_);
    // The marker is taken out of the arguments, so it never reaches the daemon's command line; its
    // presence alone asks for a token.
    if (std::erase(extra_args_, std::string(kControlApi)) > 0) control_token_ = random_control_token();
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Another process may take the free port before the daemon binds it, hence a new one each
        // time.
        if (start_on(free_loopback_port(), extra_args_, access)) return;
    }
    throw std::runtime_error("development daemon did not start: " + log_text());
}

DevDaemon::~DevDaemon() {
    stop();
}

bool DevDaemon::restart() {
    stop();
    // The old listener's port may linger a moment after the process ends.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (start_on(port_, extra_args_, access_)) return true;
    }
    return false;
}

std::string DevDaemon::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string DevDaemon::log_text() const {
    std::ifstream in(log_);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool DevDaemon::start_on(uint16_t port, const std::vector<std::string>& extra_args, Access access) {
    std::vector<std::string> args{KEL_DAEMON_BINARY, "serve",        "--port", std::to_string(port),
                                  "--home",          home_.string(), "--root", root_.string()};
    if (access == Access::Open) args.push_back("--open");
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Set after the fork, so the token enters the child's environment and not the test's own.
        if (!control_token_.empty()) setenv("KEL_STANDIN_CONTROL_TOKEN", control_token_.c_str(), 1);
        int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execv(args[0].c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        // A child that has already ended is reaped here and fails the attempt at once, without
        // waiting out the deadline.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        if (loopback_get_status(port, "/api/desktop-workspace/config") == 200) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

void DevDaemon::stop() {
    // kill() with -1 would signal every process the test may signal, so the call must end here
    // when no daemon runs.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace test_support
