#include "gated_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "hox_rpc.hpp"
#include "request_head.hpp"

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

// The shared count of body bytes held in memory, reserved when a head announces a body and given
// back when its request has been answered.
class BodyBudget {
public:
    explicit BodyBudget(size_t limit) : limit_(limit) {}
    bool reserve(size_t bytes) {
        size_t held = held_.load();
        do {
            if (bytes > limit_ - std::min(limit_, held)) return false;
        } while (!held_.compare_exchange_weak(held, held + bytes));
        return true;
    }
    void release(size_t bytes) { held_ -= bytes; }

private:
    const size_t limit_;
    std::atomic<size_t> held_{0};
};

// A connection between requests: the bytes read ahead of httplib, and when its wait began. Once a
// head is complete and accepted, the body is read here too: into `pending` after the head, or
// into `spool_fd`.
struct Connection {
    int fd = -1;
    std::string pending;
    Clock::time_point since;
    std::optional<Clock::time_point> head_started;
    bool fresh = true;
    size_t served = 0;
    bool verified = false;  // a request on it carried a valid credential

    bool in_body = false;
    size_t body_left = 0;
    size_t body_read = 0;
    Clock::time_point body_started;
    size_t held = 0;      // bytes reserved in `budget`
    BodyBudget* budget = nullptr;
    int spool_fd = -1;    // the body's file when spooled
    // An answer settled while the body still arrives (its spool ran out of room): the rest of the
    // body is read and dropped, so the client, still sending, hears it instead of a reset.
    std::string refusal;
    bool close_after = false;
    std::string next;     // bytes that arrived after this request: the start of the next one

    bool head_complete() const { return pending.find("\r\n\r\n") != std::string::npos; }
};

// The stream httplib reads one request from and writes its answer to: the request as the event
// loop read it (head and body, the body perhaps from its spool file), then the socket; writing is
// bounded by a wait per write and a deadline for the whole answer.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int fd, std::string pending, int spool_fd, const GateLimits& limits)
        : fd_(fd),
          pending_(std::move(pending)),
          spool_fd_(spool_fd),
          io_timeout_ms_(int(limits.io_timeout.count())),
          answer_deadline_(limits.answer_deadline) {}

    bool is_readable() const override { return offset_ < pending_.size() || spool_fd_ >= 0; }
    bool is_writable() const override { return wait_for(POLLOUT, write_wait()); }

    ssize_t read(char* ptr, size_t size) override {
        if (offset_ < pending_.size()) {
            size_t n = std::min(size, pending_.size() - offset_);
            std::copy_n(pending_.data() + offset_, n, ptr);
            offset_ += n;
            return ssize_t(n);
        }
        if (spool_fd_ >= 0) {
            ssize_t n = ::pread(spool_fd_, ptr, size, spool_offset_);
            if (n > 0) {
                spool_offset_ += n;
                return n;
            }
        }
        return 0;  // the whole request was read by the loop; nothing more belongs to it
    }

    // Writes everything or fails: httplib does not retry short writes of its headers.
    ssize_t write(const char* ptr, size_t size) override {
        if (!answer_until_) answer_until_ = Clock::now() + answer_deadline_;
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                int wait = write_wait();
                if (wait > 0 && wait_for(POLLOUT, wait)) continue;
            }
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

private:
    int write_wait() const {
        return answer_until_ ? std::min(io_timeout_ms_, remaining_ms(*answer_until_))
                             : io_timeout_ms_;
    }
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
    int spool_fd_;
    off_t spool_offset_ = 0;
    int io_timeout_ms_;
    std::chrono::milliseconds answer_deadline_;
    std::optional<Clock::time_point> answer_until_;
};

// A short answer the loop gives itself, on a connection it then closes.
std::string canned_answer(int status, const char* reason, const char* code, const char* message,
                          const char* extra_header = "") {
    const std::string body = std::string(R"({"ok":false,"error":{"message":")") + message +
                             R"(","code":")" + code + R"("}})";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra_header + "Connection: close\r\n\r\n" +
           body;
}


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
    HeadScreen screen;
    std::string spool_dir = "/tmp";
    std::vector<int> listeners;
    bool accepting = true;  // listeners watched; off while at the cap or out of files
    int epoll_fd = -1;
    int wake_fd = -1;
    std::atomic<bool> stopping{false};
    WorkerPool workers;
    BodyBudget signed_in_bodies;
    BodyBudget guest_bodies;
    // Memory freed after a large body is handed back to the system by one worker at a time; one
    // that finds another trimming leaves it a second pass.
    std::mutex trim_mutex;
    std::atomic<bool> trim_again{false};
    std::unordered_map<int, Connection> waiting;  // by socket, touched by the loop thread only
    std::atomic<size_t> open_sockets{0};          // accepted and not yet closed, wherever they are
    std::mutex returned_mutex;
    std::vector<Connection> returned;  // kept-alive connections handed back by workers

    Impl(GatedServer& s, GateLimits l)
        : server(s),
          limits(l),
          workers(l.max_workers),
          signed_in_bodies(l.max_signed_in_body_bytes),
          guest_bodies(l.max_guest_body_bytes) {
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
        limits.reserved_connections =
            std::min(limits.reserved_connections, limits.max_connections / 2);
    }

    ~Impl() {
        workers.stop();
        for (auto& [fd, c] : waiting) close_connection(c);
        for (auto& c : returned) close_connection(c);
        for (int fd : listeners) ::close(fd);
        if (wake_fd >= 0) ::close(wake_fd);
        if (epoll_fd >= 0) ::close(epoll_fd);
    }

    void wake() {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    bool is_listener(int fd) const { return std::ranges::find(listeners, fd) != listeners.end(); }

    // Gives back what a connection holds: its socket, its spool file, its share of the budget.
    void close_connection(Connection& c) {
        release_body(c);
        if (c.fd >= 0) {
            close_socket(c.fd);
            c.fd = -1;
            open_sockets -= 1;
        }
    }
    void release_body(Connection& c) {
        close_unnamed_file(c.spool_fd);
        c.spool_fd = -1;
        if (c.budget != nullptr) c.budget->release(c.held);
        c.held = 0;
        c.budget = nullptr;
    }

    // Listeners are watched only while there is room, so a full daemon leaves new connections in
    // the kernel's backlog instead of waking for them again and again.
    void set_accepting(bool on) {
        if (on == accepting) return;
        accepting = on;
        for (int fd : listeners) {
            epoll_event ev{};
            ev.events = on ? uint32_t(EPOLLIN) : 0u;
            ev.data.fd = fd;
            ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, fd, &ev);
        }
    }

    size_t unverified_waiting() const {
        return size_t(std::ranges::count_if(waiting, [](const auto& e) { return !e.second.verified; }));
    }

    // Connections that have shown no credential may fill all but the reserved slots; beyond that the
    // oldest of them make room, so idle or trickling sockets never lock out a signed-in caller.
    void make_room_for_one() {
        const size_t open_limit = limits.max_connections - limits.reserved_connections;
        size_t unverified = unverified_waiting();
        if (unverified < open_limit) return;
        std::vector<std::pair<Clock::time_point, int>> oldest;
        for (const auto& [fd, c] : waiting)
            if (!c.verified) oldest.emplace_back(c.head_started.value_or(c.since), fd);
        // A batch at a time, so a flood costs one pass per batch rather than per socket.
        const size_t count = std::min(oldest.size(), unverified - open_limit + 1 +
                                                         limits.reserved_connections / 4);
        std::ranges::nth_element(oldest, oldest.begin() + (count ? count - 1 : 0));
        for (size_t i = 0; i < count; ++i) drop(oldest[i].second);
    }

    void accept_all(int listener) {
        for (;;) {
            if (open_sockets >= limits.max_connections) return set_accepting(false);
            make_room_for_one();
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of files: wait for the next sweep rather than wake for the same backlog.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    set_accepting(false);
                return;
            }
            open_sockets += 1;
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            Connection c;
            c.fd = fd;
            c.since = Clock::now();
            watch(std::move(c));
        }
    }

    void watch(Connection c) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = c.fd;
        if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c.fd, &ev) != 0) return close_connection(c);
        int fd = c.fd;
        waiting[fd] = std::move(c);
    }

    void unwatch(int fd) { ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr); }

    // Sends a short answer and closes: the request's body, if any, is never read.
    void refuse(int fd, const std::string& answer) {
        [[maybe_unused]] auto n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        drop(fd);
    }

    // The head is complete: judge it, then start reading its body (or hand it on at once).
    // Returns false when the connection is gone.
    bool begin_request(int fd, Connection& c) {
        const size_t head_end = c.pending.find("\r\n\r\n") + 4;
        auto head = parse_head(std::string_view(c.pending).substr(0, head_end));
        if (!head) {
            refuse(fd, canned_answer(400, "Bad Request", "HTTP_ERROR", "malformed request head"));
            return false;
        }
        const auto length = announced_length(*head);
        if (!length) {
            refuse(fd, canned_answer(411, "Length Required", "HTTP_ERROR",
                                     "a body needs a Content-Length"));
            return false;
        }
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
            std::tie(head->remote_addr, head->remote_port) = address_text(peer);
        len = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
            std::tie(head->local_addr, head->local_port) = address_text(peer);
        HeadVerdict verdict = screen ? screen(*head) : HeadVerdict{};
        c.verified = c.verified || verdict.credentialed;
        std::string rest = c.pending.substr(head_end);
        c.pending.resize(head_end);
        if (verdict.skip_body && *length > 0) {
            // Answered as a request without a body (so without a body type either); what the
            // client sends after it is not read.
            const size_t at = c.pending.find("\r\n") + 2;
            std::string rewritten = c.pending.substr(0, at) + "Content-Length: 0\r\n";
            for (const auto& [name, value] : head->headers)
                if (::strcasecmp(name.c_str(), "Content-Length") != 0 &&
                    ::strcasecmp(name.c_str(), "Content-Type") != 0)
                    rewritten += name + ": " + value + "\r\n";
            c.pending = rewritten + "\r\n";
            c.close_after = true;
            return hand_on(fd, c);
        }
        if (*length > verdict.body_limit) {
            refuse(fd, canned_answer(413, "Payload Too Large", "HTTP_ERROR",
                                     "request body is too large"));
            return false;
        }
        if (verdict.spool && *length > 0) {
            c.spool_fd = open_unnamed_file(spool_dir);
            if (c.spool_fd < 0) {
                refuse(fd, canned_answer(503, "Service Unavailable", "BUSY",
                                         "no room for the request body", "Retry-After: 5\r\n"));
                return false;
            }
        } else if (*length > 0) {
            BodyBudget& budget = verdict.signed_in ? signed_in_bodies : guest_bodies;
            if (!budget.reserve(*length)) {
                refuse(fd, canned_answer(503, "Service Unavailable", "BUSY",
                                         "too many request bodies at once; try again",
                                         "Retry-After: 1\r\n"));
                return false;
            }
            c.held = *length;
            c.budget = &budget;
            c.pending.reserve(head_end + *length);
        }
        c.in_body = true;
        c.body_left = *length;
        c.body_read = 0;
        c.body_started = Clock::now();
        return take_body_bytes(fd, c, rest);
    }

    // Files body bytes that arrived; hands the request on once its body is whole. Returns false
    // when the connection is gone.
    bool take_body_bytes(int fd, Connection& c, std::string_view bytes) {
        const size_t n = std::min(bytes.size(), c.body_left);
        if (n > 0) {
            if (c.spool_fd >= 0) {
                if (!write_all(c.spool_fd, bytes.substr(0, n))) {
                    // A full disk is said as such (in a person's words: only uploads spool);
                    // anything else may pass.
                    const int error = errno;
                    if (error != ENOSPC && error != EDQUOT) {
                        refuse(fd, canned_answer(503, "Service Unavailable", "BUSY",
                                                 "no room for the request body",
                                                 "Retry-After: 5\r\n"));
                        return false;
                    }
                    c.refusal = canned_answer(
                        507, "Insufficient Storage", "NO_SPACE",
                        (std::string("the upload could not be kept: ") + std::strerror(error))
                            .c_str());
                    close_unnamed_file(c.spool_fd);
                    c.spool_fd = -1;
                }
            } else if (c.refusal.empty()) {
                c.pending.append(bytes.substr(0, n));
            }
            c.body_left -= n;
            c.body_read += n;
        }
        if (c.body_left > 0) return true;
        if (!c.refusal.empty()) {
            refuse(fd, c.refusal);
            return false;
        }
        c.next.append(bytes.substr(n));
        return hand_on(fd, c);
    }

    bool hand_on(int fd, Connection& c) {
        Connection ready = std::move(c);
        waiting.erase(fd);
        unwatch(fd);
        dispatch(std::move(ready));
        return false;
    }

    // Reads what has arrived: a head until it is complete, then its body.
    void on_readable(int fd) {
        auto it = waiting.find(fd);
        if (it == waiting.end()) return;
        Connection& c = it->second;
        char buffer[kReadChunk];
        for (;;) {
            const size_t want = c.in_body ? std::min(sizeof buffer, c.body_left) : sizeof buffer;
            ssize_t n = ::recv(fd, buffer, want, 0);
            if (n > 0) {
                if (c.in_body) {
                    if (!take_body_bytes(fd, c, std::string_view(buffer, size_t(n)))) return;
                    continue;
                }
                if (!c.head_started) c.head_started = Clock::now();
                c.pending.append(buffer, size_t(n));
                if (c.head_complete()) {
                    if (!begin_request(fd, c)) return;
                    continue;
                }
                if (c.pending.size() > limits.max_head_bytes) return drop(fd);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            return drop(fd);  // closed by the client, or failed
        }
    }

    void drop(int fd) {
        unwatch(fd);
        auto it = waiting.find(fd);
        if (it != waiting.end()) {
            close_connection(it->second);
            waiting.erase(it);
        }
    }

    void dispatch(Connection c) {
        workers.submit([this, c = std::move(c)]() mutable { answer(std::move(c)); });
    }

    // On a worker: answers one request, then hands a kept-alive connection back to the loop.
    void answer(Connection c) {
        ConnectionStream stream(c.fd, std::move(c.pending), c.spool_fd, limits);
        const bool close_after = stopping || c.close_after ||
                                 c.served + 1 >= limits.max_requests_per_connection;
        bool closed = false;
        const bool ok = server.answer_request(stream, close_after, closed);
        release_body(c);
        if (c.body_read >= limits.trim_after_body_bytes) give_back_memory();
        if (!ok || closed || close_after || stopping) {
            close_connection(c);
            wake();  // a slot is free: the loop may accept again
            return;
        }
        c.pending = std::move(c.next);
        c.next.clear();
        c.in_body = false;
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

    // A parse of a large body leaves many small blocks free in the worker's allocator arena,
    // which the allocator would keep for the life of the process.
    void give_back_memory() {
        std::unique_lock lock(trim_mutex, std::try_to_lock);
        if (!lock) {
            trim_again = true;
            return;
        }
        do {
            trim_again = false;
            ::malloc_trim(0);
        } while (trim_again.exchange(false));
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
            const int fd = c.fd;
            const bool ready = c.head_complete();
            watch(std::move(c));
            if (ready)
                if (auto it = waiting.find(fd); it != waiting.end()) begin_request(fd, it->second);
        }
        if (!stopping && open_sockets < limits.max_connections) set_accepting(true);
    }

    // Idle connections close after `idle_timeout`; a head must be complete `head_deadline` after
    // the connection opened (or, between kept-alive requests, after its first byte); a body must
    // keep up the minimum rate.
    void sweep() {
        const auto now = Clock::now();
        std::vector<int> expired;
        for (const auto& [fd, c] : waiting) {
            if (c.in_body) {
                const auto elapsed = now - c.body_started - limits.body_grace;
                const double due = std::chrono::duration<double>(elapsed).count() *
                                   double(limits.body_min_bytes_per_second);
                if (due > 0 && double(c.body_read) < due) expired.push_back(fd);
                continue;
            }
            const bool idle_too_long = !c.head_started && now - c.since >= limits.idle_timeout;
            const auto head_clock = c.fresh ? std::optional(c.since) : c.head_started;
            const bool head_too_slow = head_clock && now - *head_clock >= limits.head_deadline;
            if (idle_too_long || head_too_slow) expired.push_back(fd);
        }
        for (int fd : expired) drop(fd);
        if (!stopping && open_sockets < limits.max_connections) set_accepting(true);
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
        for (auto& [fd, c] : waiting) close_connection(c);
        waiting.clear();
    }
};

GatedServer::GatedServer(GateLimits limits) : impl_(std::make_unique<Impl>(*this, limits)) {}

GatedServer::~GatedServer() = default;

bool GatedServer::answer_request(httplib::Stream& stream, bool close_after,
                                 bool& connection_closed) {
    return process_request(stream, close_after, connection_closed,
                           [&stream](httplib::Request& req) {
                               stream.get_local_ip_and_port(req.local_addr, req.local_port);
                           });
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

void GatedServer::close_listeners(uint16_t port) {
    std::erase_if(impl_->listeners, [port](int fd) {
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0 ||
            address_text(bound).second != port)
            return false;
        ::close(fd);  // which takes it off the epoll set too
        return true;
    });
}

void GatedServer::set_head_screen(HeadScreen screen) {
    impl_->screen = std::move(screen);
}

void GatedServer::set_spool_dir(std::string dir) {
    impl_->spool_dir = std::move(dir);
}

void GatedServer::serve() {
    impl_->loop();
}

void GatedServer::shut_down() {
    impl_->stopping = true;
    impl_->wake();
}

}  // namespace kel
