#include "gated_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 16 * 1024;
constexpr int kSweepIntervalMs = 100;
constexpr size_t kFilesKeptFree = 128;  // for workers' files, the log and the listeners

int remaining_ms(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<int64_t>(left, 0, 1'000'000));
}

void close_socket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

std::pair<std::string, int> address_text(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        return {text, ntohs(a.sin_port)};
    }
    if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        return {text, ntohs(a.sin6_port)};
    }
    return {"", 0};
}

// A connection between requests: the bytes read ahead of httplib, and when its wait began.
struct Connection {
    int fd = -1;
    std::string pending;
    Clock::time_point since;
    std::optional<Clock::time_point> head_started;
    bool fresh = true;
    size_t served = 0;

    bool head_complete() const { return pending.find("\r\n\r\n") != std::string::npos; }
};

// The stream httplib reads one request from and writes its answer to: first the bytes the event
// loop already read, then the socket, each wait bounded; nothing is read beyond what httplib asks
// for, so a pipelined next request stays with the connection.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int fd, std::string pending, const GateLimits& limits)
        : fd_(fd),
          pending_(std::move(pending)),
          io_timeout_ms_(int(limits.io_timeout.count())),
          body_deadline_(Clock::now() + limits.body_deadline) {}

    bool is_readable() const override {
        return offset_ < pending_.size() || wait_for(POLLIN, io_timeout_ms_);
    }
    bool is_writable() const override { return wait_for(POLLOUT, io_timeout_ms_); }

    ssize_t read(char* ptr, size_t size) override {
        if (offset_ < pending_.size()) {
            size_t n = std::min(size, pending_.size() - offset_);
            std::copy_n(pending_.data() + offset_, n, ptr);
            offset_ += n;
            return ssize_t(n);
        }
        for (;;) {
            ssize_t n = ::recv(fd_, ptr, size, 0);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            int wait = std::min(io_timeout_ms_, remaining_ms(body_deadline_));
            if (wait <= 0 || !wait_for(POLLIN, wait)) return -1;
        }
    }

    // Writes everything or fails: httplib does not retry short writes of its headers.
    ssize_t write(const char* ptr, size_t size) override {
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                wait_for(POLLOUT, io_timeout_ms_))
                continue;
            return -1;
        }
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t len = sizeof address;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &len) == 0)
            std::tie(ip, port) = address_text(address);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t len = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &len) == 0)
            std::tie(ip, port) = address_text(address);
    }
    int socket() const override { return fd_; }

    // What was read ahead and not consumed: the start of the connection's next request.
    std::string unread() { return pending_.substr(std::min(offset_, pending_.size())); }

private:
    bool wait_for(short events, int timeout_ms) const {
        pollfd p{fd_, events, 0};
        for (;;) {
            int n = ::poll(&p, 1, timeout_ms);
            if (n < 0 && errno == EINTR) continue;
            return n > 0 && (p.revents & (events | POLLHUP)) != 0 && (p.revents & POLLNVAL) == 0;
        }
    }

    int fd_;
    std::string pending_;
    size_t offset_ = 0;
    int io_timeout_ms_;
    Clock::time_point body_deadline_;
};

// Threads that answer requests: started as work arrives, up to a limit, then kept for later work.
class WorkerPool {
public:
    explicit WorkerPool(size_t max_threads) : max_threads_(std::max<size_t>(1, max_threads)) {}
    ~WorkerPool() { stop(); }

    void submit(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_.size() < max_threads_)
            threads_.emplace_back([this] { run(); });
        wake_.notify_one();
    }

    // Finishes the queued work, then joins every thread.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

struct GatedServer::Impl {
    GatedServer& server;
    GateLimits limits;
    std::vector<int> listeners;
    int epoll_fd = -1;
    int wake_fd = -1;
    std::atomic<bool> stopping{false};
    WorkerPool workers;
    std::unordered_map<int, Connection> waiting;  // by socket, touched by the loop thread only
    std::mutex returned_mutex;
    std::vector<Connection> returned;  // kept-alive connections handed back by workers

    Impl(GatedServer& s, GateLimits l) : server(s), limits(l), workers(l.max_workers) {
        epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
        wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = wake_fd;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
        // Waiting connections cost a file each; take what the system allows and stay below it.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            if (files.rlim_cur < files.rlim_max) {
                files.rlim_cur = files.rlim_max;
                ::setrlimit(RLIMIT_NOFILE, &files);
                ::getrlimit(RLIMIT_NOFILE, &files);
            }
            if (files.rlim_cur > kFilesKeptFree)
                limits.max_connections =
                    std::min<size_t>(limits.max_connections, files.rlim_cur - kFilesKeptFree);
        }
    }

    ~Impl() {
        workers.stop();
        for (auto& [fd, c] : waiting) close_socket(fd);
        for (auto& c : returned) close_socket(c.fd);
        for (int fd : listeners) ::close(fd);
        if (wake_fd >= 0) ::close(wake_fd);
        if (epoll_fd >= 0) ::close(epoll_fd);
    }

    void wake() {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    bool is_listener(int fd) const { return std::ranges::find(listeners, fd) != listeners.end(); }

    void accept_all(int listener) {
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // EAGAIN, or out of files until connections close
            }
            if (waiting.size() >= limits.max_connections) {
                close_socket(fd);
                continue;
            }
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            watch(Connection{fd, "", Clock::now(), std::nullopt, true, 0});
        }
    }

    void watch(Connection c) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = c.fd;
        if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c.fd, &ev) != 0) return close_socket(c.fd);
        int fd = c.fd;
        waiting[fd] = std::move(c);
    }

    void unwatch(int fd) { ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr); }

    // Reads what has arrived; the request goes to a worker once its head is complete.
    void on_readable(int fd) {
        auto it = waiting.find(fd);
        if (it == waiting.end()) return;
        Connection& c = it->second;
        char buffer[kReadChunk];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (!c.head_started) c.head_started = Clock::now();
                c.pending.append(buffer, size_t(n));
                if (c.head_complete()) break;
                if (c.pending.size() > limits.max_head_bytes) return drop(fd);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            return drop(fd);  // closed by the client, or failed
        }
        Connection ready = std::move(c);
        waiting.erase(it);
        unwatch(fd);
        dispatch(std::move(ready));
    }

    void drop(int fd) {
        unwatch(fd);
        waiting.erase(fd);
        close_socket(fd);
    }

    void dispatch(Connection c) {
        workers.submit([this, c = std::move(c)]() mutable { answer(std::move(c)); });
    }

    // On a worker: answers one request, then hands a kept-alive connection back to the loop.
    void answer(Connection c) {
        ConnectionStream stream(c.fd, std::move(c.pending), limits);
        const bool close_after = stopping || c.served + 1 >= limits.max_requests_per_connection;
        bool closed = false;
        const bool ok = server.answer_request(stream, close_after, closed);
        if (!ok || closed || close_after || stopping) return close_socket(c.fd);
        c.pending = stream.unread();
        c.served += 1;
        c.since = Clock::now();
        c.head_started = c.pending.empty() ? std::nullopt : std::optional(c.since);
        c.fresh = false;
        {
            std::lock_guard lock(returned_mutex);
            returned.push_back(std::move(c));
        }
        wake();
    }

    void take_returned() {
        uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake_fd, &count, sizeof count);
        std::vector<Connection> back;
        {
            std::lock_guard lock(returned_mutex);
            back.swap(returned);
        }
        for (auto& c : back) {
            if (c.head_complete()) {
                dispatch(std::move(c));
            } else {
                watch(std::move(c));
            }
        }
    }

    // Idle connections close after `idle_timeout`; a head must be complete `head_deadline` after
    // the connection opened (or, between kept-alive requests, after its first byte).
    void sweep() {
        const auto now = Clock::now();
        std::vector<int> expired;
        for (const auto& [fd, c] : waiting) {
            const bool idle_too_long = !c.head_started && now - c.since >= limits.idle_timeout;
            const auto head_clock = c.fresh ? std::optional(c.since) : c.head_started;
            const bool head_too_slow = head_clock && now - *head_clock >= limits.head_deadline;
            if (idle_too_long || head_too_slow) expired.push_back(fd);
        }
        for (int fd : expired) drop(fd);
    }

    void loop() {
        epoll_event events[64];
        auto next_sweep = Clock::now();
        while (!stopping) {
            int n = ::epoll_wait(epoll_fd, events, 64, kSweepIntervalMs);
            for (int i = 0; i < n && !stopping; ++i) {
                const int fd = events[i].data.fd;
                if (fd == wake_fd) {
                    take_returned();
                } else if (is_listener(fd)) {
                    accept_all(fd);
                } else {
                    on_readable(fd);
                }
            }
            if (Clock::now() >= next_sweep) {
                sweep();
                next_sweep = Clock::now() + std::chrono::milliseconds(kSweepIntervalMs);
            }
        }
        for (int fd : listeners) ::close(fd);
        listeners.clear();
        for (auto& [fd, c] : waiting) close_socket(fd);
        waiting.clear();
    }
};

GatedServer::GatedServer(GateLimits limits) : impl_(std::make_unique<Impl>(*this, limits)) {}

GatedServer::~GatedServer() = default;

bool GatedServer::answer_request(httplib::Stream& stream, bool close_after,
                                 bool& connection_closed) {
    return process_request(stream, close_after, connection_closed, nullptr);
}

int GatedServer::bind_listener(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int yes = 1;
    bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0;
    if (ok && found->ai_family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    ok = ok && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (!ok || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        errno = err;
        return -1;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(impl_->epoll_fd, EPOLL_CTL_ADD, fd, &ev);
    impl_->listeners.push_back(fd);
    return address_text(bound).second;
}

void GatedServer::serve() {
    impl_->loop();
}

void GatedServer::shut_down() {
    impl_->stopping = true;
    impl_->wake();
}

}  // namespace kel
