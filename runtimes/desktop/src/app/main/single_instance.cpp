#include "app/main/single_instance.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/fnv.hpp"
#include "core/json.hpp"

namespace app {

namespace {

// A later start's arguments are a few flags; anything longer is no start of ours.
constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr std::chrono::milliseconds kAnswerWait{10'000};

// The user's own folder, no one else's to read or enter.
bool private_dir(const std::filesystem::path& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// The folder made if missing, and kept this user's and private; none (with `problem` said) when it
// cannot be.
bool own_private_folder(const std::filesystem::path& folder, std::string* problem) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (problem) *problem = "cannot make " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (problem) *problem = folder.string() + " is not a folder of this user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        if (problem) *problem = "cannot make " + folder.string() + " private";
        return false;
    }
    return true;
}

bool fits_socket_path(const std::filesystem::path& path) {
    return path.string().size() < sizeof(sockaddr_un{}.sun_path);
}

// Where a first start listens when the state folder's path is too long for a socket: a private
// folder of this user's on a short path, the socket named after the state folder. Later starts
// find it by the lock file, whatever their own runtime folder.
std::optional<std::filesystem::path> short_socket(const std::filesystem::path& state_dir,
                                                  std::string* problem) {
    std::filesystem::path folder = "/tmp/kel-desktop-" + std::to_string(::getuid());
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime == '/' && private_dir(runtime))
        folder = std::filesystem::path(runtime) / "kel-desktop";
    if (!own_private_folder(folder, problem)) return std::nullopt;
    char name[40];
    std::snprintf(name, sizeof name, "instance-%016llx.sock",
                  static_cast<unsigned long long>(core::Fnv1a64().add(state_dir.string()).value()));
    std::filesystem::path socket = folder / name;
    if (!fits_socket_path(socket)) {
        if (problem) *problem = "the socket path " + socket.string() + " is too long";
        return std::nullopt;
    }
    return socket;
}

// The socket the lock's holder listens on, as it wrote it in the lock file; none while it has
// not yet listened.
std::optional<std::filesystem::path> recorded_socket(int lock_fd) {
    char buffer[4096];
    const ssize_t n = ::pread(lock_fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    std::string_view text(buffer, std::size_t(n));
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    text = text.substr(0, newline);
    if (!text.starts_with('/') || !fits_socket_path(std::string(text))) return std::nullopt;
    return std::filesystem::path(std::string(text));
}

std::string message_of(const std::vector<std::string>& args) {
    core::JsonArray list;
    for (std::size_t i = 1; i < args.size(); ++i) list.emplace_back(args[i]);
    return core::JsonValue(std::move(list)).to_string() + "\n";
}

std::optional<std::vector<std::string>> args_of(std::string_view line) {
    auto value = core::JsonValue::parse(line);
    const core::JsonArray* list = value ? value->if_array() : nullptr;
    if (!list) return std::nullopt;
    std::vector<std::string> args{"kel-desktop"};
    for (const core::JsonValue& arg : *list) {
        const std::string* text = arg.if_string();
        if (!text) return std::nullopt;
        args.push_back(*text);
    }
    return args;
}

// Sends the arguments to the program listening on `socket`; true once it said it took them.
bool hand_over(const std::filesystem::path& socket, const std::string& message) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    for (std::size_t sent = 0; sent < message.size();) {
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    while (answer.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        answer.append(buffer, std::size_t(n));
    }
    return answer.starts_with("ok\n");
}

}  // namespace

std::optional<InstanceChannel> instance_channel(const std::filesystem::path& state_dir,
                                                std::string* problem) {
    // One place for the home, whatever the runtime folder of this start: two starts of a home
    // with different (or no) runtime folders still meet at one lock.
    const std::filesystem::path folder = state_dir / "run";
    if (!own_private_folder(folder, problem)) return std::nullopt;
    InstanceChannel channel{folder / "instance.lock", folder / "instance.sock"};
    if (!fits_socket_path(channel.socket)) {
        auto socket = short_socket(state_dir, problem);
        if (!socket) return std::nullopt;
        channel.socket = *socket;
    }
    return channel;
}

InstanceClaim claim_instance(const InstanceChannel& channel, const std::vector<std::string>& args,
                             std::chrono::milliseconds bound) {
    InstanceClaim claim;
    const int fd = ::open(channel.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        claim.problem = "cannot open " + channel.lock.string() + ": " + std::strerror(errno);
        return claim;
    }
    const std::string message = message_of(args);
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            claim.first = std::make_unique<FirstInstance>(fd, channel);
            return claim;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            claim.problem = "cannot lock " + channel.lock.string() + ": " + std::strerror(errno);
            break;
        }
        // The holder may still be starting: it listens once its first windows are open, and
        // then names its socket in the lock file.
        const auto socket = recorded_socket(fd);
        if (socket && hand_over(*socket, message)) {
            claim.handed = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            claim.problem = "KEL Desktop is already running for this home but does not answer";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
    return claim;
}

FirstInstance::FirstInstance(int lock_fd, InstanceChannel channel)
    : lock_fd_(lock_fd), channel_(std::move(channel)) {}

FirstInstance::~FirstInstance() {
    stop_listening();
    ::close(lock_fd_);
}

// One later start on its connection: its line of arguments, then "ok" back.
class LaterStart final : public QObject {
public:
    LaterStart(int fd, std::function<void(std::vector<std::string>)> on_start)
        : fd_(fd), notifier_(fd, QSocketNotifier::Read, this), on_start_(std::move(on_start)) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { read(); });
        // A connection that never says what it wants is not kept.
        QTimer::singleShot(kAnswerWait, this, [this] { end(); });
    }
    ~LaterStart() override { ::close(fd_); }

private:
    void read() {
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0 || line_.size() + std::size_t(n) > kMaxMessage) return end();
        line_.append(buffer, std::size_t(n));
        const auto newline = line_.find('\n');
        if (newline == std::string::npos) return;
        const auto args = args_of(std::string_view(line_).substr(0, newline));
        if (!args) return end();
        [[maybe_unused]] const auto sent = ::send(fd_, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        auto on_start = on_start_;
        end();
        on_start(*args);
    }
    void end() {
        notifier_.setEnabled(false);
        deleteLater();
    }

    int fd_;
    QSocketNotifier notifier_;
    std::function<void(std::vector<std::string>)> on_start_;
    std::string line_;
};

bool FirstInstance::listen(std::function<void(std::vector<std::string>)> on_start) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Only the lock's holder gets here, so a socket file left is a program's that ended.
    ::unlink(channel_.socket.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, channel_.socket.c_str(), sizeof address.sun_path - 1);
    const mode_t mask = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(fd, 8) != 0) {
        std::fprintf(stderr, "kel-desktop: later starts cannot reach this one: %s\n",
                     std::strerror(errno));
        ::close(fd);
        return false;
    }
    listen_fd_ = fd;
    // Later starts read where to hand over from the lock file.
    const std::string record = channel_.socket.string() + "\n";
    if (::ftruncate(lock_fd_, 0) != 0 ||
        ::pwrite(lock_fd_, record.data(), record.size(), 0) != ssize_t(record.size()))
        std::fprintf(stderr, "kel-desktop: later starts cannot find this one: %s\n",
                     std::strerror(errno));
    server_ = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(server_, &QSocketNotifier::activated, server_, [fd, on_start] {
        for (;;) {
            const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer < 0) return;
            // Only this user can reach the socket's folder; a peer of another user is refused.
            ucred cred{};
            socklen_t size = sizeof cred;
            if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
                cred.uid != ::getuid()) {
                ::close(peer);
                continue;
            }
            new LaterStart(peer, on_start);
        }
    });
    return true;
}

void FirstInstance::stop_listening() {
    if (listen_fd_ < 0) return;
    delete server_;
    server_ = nullptr;
    ::close(listen_fd_);
    listen_fd_ = -1;
    [[maybe_unused]] const int cleared = ::ftruncate(lock_fd_, 0);
    ::unlink(channel_.socket.c_str());
}

}  // namespace app
