#include "server.hpp"

#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "daemon_context.hpp"
#include "gated_server.hpp"
#include "login_service.hpp"
#include "request_log.hpp"
#include "routes.hpp"
#include "sample_data.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxBodyBytes = 48u << 20;
constexpr auto kDrainLimit = std::chrono::seconds(2);
constexpr time_t kExecutableCheckSeconds = 1;

// The file this process was started from, as the path it had then and the file behind it.
struct StartedFrom {
    fs::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<StartedFrom> started_from() {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    struct stat running{};
    if (ec || ::stat("/proc/self/exe", &running) != 0) return std::nullopt;
    return StartedFrom{std::move(path), running.st_dev, running.st_ino};
}

// A daemon whose executable was removed (its package taken off) or replaced (a new build or an
// upgrade) would go on serving the owner's files from code nobody can stop with the tool any more.
bool executable_gone(const StartedFrom& from) {
    struct stat now{};
    if (::stat(from.path.c_str(), &now) != 0) return true;
    return now.st_dev != from.device || now.st_ino != from.inode;
}

// Returns on SIGTERM or SIGINT, or once the executable is gone.
void wait_for_stop(const sigset_t& stop_signals) {
    const std::optional<StartedFrom> from = started_from();
    const timespec check_every{kExecutableCheckSeconds, 0};
    for (;;) {
        if (::sigtimedwait(&stop_signals, nullptr, &check_every) >= 0) return;
        if (errno != EAGAIN && errno != EINTR) return;
        if (from && executable_gone(*from)) {
            std::cerr << "kel-linux-x64: " << from->path.string()
                      << " was removed or replaced; this daemon stops" << std::endl;
            return;
        }
    }
}

std::vector<fs::path> split_paths(const std::string& list) {
    std::vector<fs::path> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ':'))
        if (!item.empty()) out.emplace_back(item);
    return out;
}

// Why a port cannot be bound, in words: tells "in use" from other failures.
std::string bind_failure(const std::string& host, uint16_t port) {
    int family = host.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0) return std::strerror(errno);
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int rc = -1;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
        rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int err = errno;
    close(fd);
    if (rc == 0) return "cannot listen";
    if (err == EADDRINUSE) return "port " + std::to_string(port) + " is in use by another program";
    return std::string("cannot bind ") + host + ":" + std::to_string(port) + ": " +
           std::strerror(err);
}

std::unique_ptr<GatedServer> make_server(DaemonContext& daemon, RequestLog& log) {
    auto server = std::make_unique<GatedServer>();
    server->set_payload_max_length(kMaxBodyBytes);
    server->set_head_screen(
        [&daemon](const httplib::Request& head) { return screen_request_head(daemon, head); });
    server->set_spool_dir((daemon.home / ".hox").string());
    install_routes(*server, daemon, log);
    return server;
}

// The loopback address of the other family than `host`'s: held on the same port, so that no
// other account can serve `localhost:PORT` there. None for an IPv6-only daemon.
std::optional<std::string> other_loopback(const DaemonOptions& o, const std::string& host) {
    if (o.ipv6 == Ipv6Mode::Only) return std::nullopt;
    return host.find(':') != std::string::npos ? "127.0.0.1" : "::1";
}

// A bind failure that says the address family is not on this machine (IPv6 off), not that
// another program holds the port.
bool family_unavailable(int error) {
    return error == EAFNOSUPPORT || error == EADDRNOTAVAIL || error == EPROTONOSUPPORT;
}

struct MainListeners {
    std::unique_ptr<GatedServer> server;
    int port = -1;
};

// The daemon's port on its address and on the other loopback family: `wanted`, or, for an
// instance whose wanted port is taken, a free one. A machine without IPv6 is served on 127.0.0.1
// alone, which is said once.
std::expected<MainListeners, std::string> bind_main_listeners(DaemonContext& daemon,
                                                              RequestLog& log,
                                                              const std::string& host,
                                                              uint16_t wanted, bool may_move) {
    const auto other = other_loopback(daemon.options, host);
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint16_t asked = attempt == 0 ? wanted : 0;
        auto server = make_server(daemon, log);
        const int port = server->bind_listener(host, asked);
        if (port <= 0) {
            if (asked != 0 && may_move) continue;
            return std::unexpected(bind_failure(host, asked));
        }
        if (!other || server->bind_listener(*other, uint16_t(port)) >= 0)
            return MainListeners{std::move(server), port};
        const int error = errno;
        if (family_unavailable(error)) {
            std::cerr << "kel-linux-x64: " << (*other == "::1" ? "[::1]" : *other)
                      << " is not available on this machine; serving " << host << " only\n";
            return MainListeners{std::move(server), port};
        }
        if (!may_move || error != EADDRINUSE)
            return std::unexpected(bind_failure(*other, uint16_t(port)));
    }
    return std::unexpected("no port is free on both loopback addresses");
}

// The chat port on both loopback families, so that no other account's program takes at [::1]
// the channel chat meant for this daemon; a machine without IPv6 has it on 127.0.0.1 alone. When
// either address is taken neither is kept, and why is said.
std::expected<void, std::string> bind_chat_listeners(GatedServer& server, uint16_t port) {
    if (server.bind_listener("127.0.0.1", port) < 0) return std::unexpected(bind_failure("127.0.0.1", port));
    if (server.bind_listener("::1", port) >= 0 || family_unavailable(errno)) return {};
    server.close_listeners(port);
    return std::unexpected("[::1]: " + bind_failure("::1", port));
}

// The control token from its file (first line) or the environment, when not given as a switch.
std::expected<std::string, std::string> resolve_control_token(const DaemonOptions& o) {
    if (!o.control_token.empty()) return o.control_token;
    if (o.control_token_file) {
        std::ifstream in(*o.control_token_file);
        std::string line;
        if (!in || !std::getline(in, line))
            return std::unexpected("cannot read the control token file " + o.control_token_file->string());
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) return std::unexpected("the control token file is empty");
        return line;
    }
    std::string token = env_or("KEL_STANDIN_CONTROL_TOKEN", "");
    ::unsetenv("KEL_STANDIN_CONTROL_TOKEN");  // nothing the daemon starts inherits it
    return token;
}

void write_port_file(const fs::path& home, uint16_t port) {
    std::error_code ec;
    fs::create_directories(home / ".hox", ec);
    fs::path file = home / ".hox" / "daemon.port";
    fs::path tmp = file.string() + ".tmp";
    std::ofstream(tmp, std::ios::trunc) << port << "\n";
    fs::rename(tmp, file, ec);
}

}  // namespace

int run_serve(DaemonOptions o) {
    o.allow_lan = o.lan_allowed();
    umask(077);
    // Large blocks (bodies, the arrays of a big parse) are mapped apart and unmapped when freed,
    // rather than left in the heap for the life of the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    signal(SIGPIPE, SIG_IGN);
    const fs::path home = resolve_home(o);
    std::error_code ec;
    fs::create_directories(home, ec);
    fs::path root =
        o.root ? *o.root : fs::path(env_or("KEL_STANDIN_ROOT", (home / "root").string()));
    fs::create_directories(root, ec);
    if (!fs::is_directory(root)) {
        std::cerr << "kel-linux-x64: cannot create the served root " << root << "\n";
        return 1;
    }
    root = fs::canonical(root);
    fs::path fixtures = o.fixtures ? fs::absolute(*o.fixtures) : root / ".daemon";
    fs::path script = o.script ? fs::absolute(*o.script) : fixtures / "script.json";
    // A development start (./dev run) fills the served root with what the built-in apps show.
    if (env_or("KEL_STANDIN_SAMPLE_DATA", "") == "1") {
        if (auto seeded = seed_sample_data(root, fixtures); !seeded)
            std::cerr << "kel-linux-x64: sample data: " << seeded.error() << "\n";
    }
    // The daemon's own root holds the folders the apps name from the first start on; a root the
    // owner chose (their own folders) is served as it is.
    if (!o.root && env_or("KEL_STANDIN_ROOT", "").empty()) {
        if (auto seeded = seed_first_start(root, fixtures); !seeded)
            std::cerr << "kel-linux-x64: first start: " << seeded.error() << "\n";
    }

    auto control_token = resolve_control_token(o);
    if (!control_token) {
        std::cerr << "kel-linux-x64: " << control_token.error() << "\n";
        return 1;
    }
    o.control_token = std::move(*control_token);

    DaemonContext daemon(script);
    daemon.options = o;
    daemon.home = home;
    daemon.root = root;
    daemon.fixtures = fixtures;
    for (const auto& t : o.tinkets) daemon.package_dirs.push_back(fs::absolute(t));
    for (const auto& t : split_paths(env_or("KEL_STANDIN_TINKETS", "")))
        daemon.package_dirs.push_back(t);
    daemon.package_dirs.push_back(root / "tinkets");
    for (const auto& [vhost, dir] : o.peers) daemon.peers[vhost] = fs::absolute(dir);
    daemon.open = o.open;
    prepare_login_secrets(daemon);
    RequestLog log(o.request_log);

    // Signals are taken by one waiting thread; block them before any listener thread exists.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const std::string main_host = o.listen_host();
    const uint16_t wanted = o.port.value_or(o.instance.empty() ? 4900 : 0);
    auto bound = bind_main_listeners(daemon, log, main_host, wanted, !o.instance.empty());
    if (!bound) {
        std::cerr << "kel-linux-x64: " << bound.error() << "\n";
        return 1;
    }
    std::unique_ptr<GatedServer> server = std::move(bound->server);
    const int port = bound->port;
    daemon.port = uint16_t(port);
    const std::optional<uint16_t> chat_port =
        o.chat_port ? o.chat_port : parse_port(env_or("KEL_STANDIN_CHAT_PORT", ""));
    if (o.chat_port) {
        if (auto chat = bind_chat_listeners(*server, *o.chat_port); !chat) {
            std::cerr << "kel-linux-x64: chat listener: " << chat.error() << "\n";
            return 1;
        }
        daemon.chat_port = *o.chat_port;
    } else if (chat_port && *chat_port != 0 && *chat_port != port && o.instance.empty()) {
        // A development start (./dev run) serves channel chat where the program posts it. Only the
        // shared daemon listens there, and a port already taken leaves chat off, not the daemon.
        if (auto chat = bind_chat_listeners(*server, *chat_port); !chat) {
            std::cerr << "kel-linux-x64: chat listener: " << chat.error()
                      << "; channel chat is not served\n";
        } else {
            daemon.chat_port = *chat_port;
        }
    }

    std::thread serving([&server] { server->serve(); });
    // Each listener is bound and listening already, so connections queue until its thread accepts.
    if (!o.instance.empty()) write_port_file(home, uint16_t(port));
    std::cout << "kel daemon serving on http://"
              << (main_host.find(':') != std::string::npos ? "[" + main_host + "]" : main_host)
              << ":" << port << " (root " << root.string() << ")" << std::endl;
    // Whoever holds this key is the owner: it approves sign-ins and claims the daemon.
    std::cout << "owner access key: " << daemon.login_service.access_key << " (kept in "
              << access_key_file(daemon).string() << ")" << std::endl;

    wait_for_stop(stop_signals);

    // Drain in-flight requests for a bounded time, then go regardless.
    std::thread watchdog([&] {
        std::this_thread::sleep_for(kDrainLimit);
        std::error_code ignored;
        if (!o.instance.empty()) fs::remove(home / ".hox" / "daemon.port", ignored);
        _exit(0);
    });
    watchdog.detach();
    server->shut_down();
    serving.join();
    server.reset();  // waits for requests being answered
    if (!o.instance.empty()) fs::remove(home / ".hox" / "daemon.port", ec);
    return 0;
}

}  // namespace kel
