/*
 * Runs a child process while a loop on the calling thread holds it to time, memory and output
 * limits and two threads collect what it prints. The child gets the write ends of two pipes and
 * the parent closes its own copies, so the readers see the end of output once the last writer is
 * gone. The reader of standard output reports an overflow through a shared atomic flag, which the
 * loop polls. On an exit or a broken limit the order is fixed: drain the readers, reap the child,
 * then collect the texts. Memory use is measured by running ps through the same spawn helper.
 */
#include "runtime/bounded_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>

extern char** environ;

namespace runtime {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The chunk sizes set how much one read can take; the caps on the collected text are applied per
// chunk by the callbacks.
constexpr std::size_t kStdoutChunk = 65536;
constexpr std::size_t kStderrChunk = 16384;
// An exit or a broken limit is noticed up to about this much late.
constexpr auto kPollInterval = 20ms;
// Longer than the poll interval because a probe starts a whole process and holds up the loop until
// it ends.
constexpr auto kProbeInterval = 250ms;
// How long readers may keep draining once the child is gone (or killed). A descendant that still
// holds the pipes past this is killed with its group and the readers stop where they are.
constexpr auto kDrainBound = 1s;
// Readers wake this often to notice a stop request.
constexpr int kReaderWakeMs = 50;

std::string errno_text(int err) { return std::strerror(err); }

// Sole owner of a file descriptor, with -1 for none. Moving hands the descriptor over and leaves
// -1 behind, so it is closed once.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // May be called again at no cost: the descriptor is forgotten after the close, so a number the
    // system has since given to another file is not closed by mistake.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// Both ends are close-on-exec. A child that kept a stray copy of a write end would hold the pipe
// open, and its reader would not see the end of output.
std::expected<Pipe, int> make_pipe() {
    int fds[2];
#if defined(__linux__)
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
#else
    if (::pipe(fds) != 0) return std::unexpected(errno);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The child's environment: ours, with the command's values replacing or adding entries.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides, bool inherit) {
    std::vector<std::string> entries;
    for (char** e = inherit ? environ : nullptr; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        // Compares whole names: for the entry "PATH=/bin" the key is "PATH", so an override of
        // "PATH" drops it while "PATHEXT=x" stays. An entry without "=" is its own key, since
        // substr accepts npos as a length.
        const auto key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [name, value] : overrides) replaced = replaced || name == key;
        if (!replaced) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers borrow from the strings passed in, which must outlive the result and stay
// unchanged. The closing null is what exec uses to find the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& values) {
    std::vector<char*> out;
    for (auto& v : values) out.push_back(v.data());
    out.push_back(nullptr);
    return out;
}

struct SpawnOptions {
    // Off for the ps probe, which stays in the caller's group; on for the bounded child, so that
    // it can be killed with its descendants.
    bool own_process_group = false;
};

// Starts `command` with standard input from the null device and standard output and error on the
// given pipe ends (standard error to the null device when none is given).
std::expected<pid_t, int> spawn(const ChildCommand& command, int stdout_fd, int stderr_fd,
                                SpawnOptions options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 does not carry close-on-exec, so descriptor 1 survives the exec while
    // the original pipe end closes.
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    if (stderr_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::string dir = command.working_dir ? command.working_dir->string() : std::string();
    // The change happens in the child alone; this process and its other threads keep their current
    // directory.
    if (command.working_dir) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child leader of a new group whose id equals its process id. The kills
        // of the negated id depend on that.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    sigset_t empty;
    // The child starts with no signal blocked, whatever the calling thread blocks.
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);
    // The child must not inherit an ignored SIGPIPE: a reader that stops at its cap relies on it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, flags);

    std::vector<std::string> argv_values{command.program};
    argv_values.insert(argv_values.end(), command.args.begin(), command.args.end());
    auto argv = c_strings(argv_values);
    auto env_values = child_environment(command.env, command.inherit_environment);
    auto envp = c_strings(env_values);

    pid_t pid = 0;
    const bool bare_name = command.program.find('/') == std::string::npos;
    const int rc = bare_name ? posix_spawnp(&pid, command.program.c_str(), &actions, &attr,
                                            argv.data(), envp.data())
                             : posix_spawn(&pid, command.program.c_str(), &actions, &attr,
                                           argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The posix_spawn functions return the error number itself, so errno is not consulted.
    if (rc != 0) return std::unexpected(rc);
    return pid;
}

// One pipe reader on its own thread. `on_chunk` takes each chunk and returns false to stop.
// The reader owns the pipe end and closes it when it stops.
class PipeReader {
public:
    using ChunkFn = std::function<bool(std::string& collected, std::string_view chunk)>;

    PipeReader(Fd fd, std::size_t chunk_size, ChunkFn on_chunk)
        : stop_(std::make_shared<std::atomic<bool>>(false)) {
        std::promise<std::string> promise;
        // The future has to be taken here, before the promise moves into the thread.
        result_ = promise.get_future();
        thread_ = std::thread([fd = std::move(fd), chunk_size, on_chunk = std::move(on_chunk),
                               stop = stop_, promise = std::move(promise)]() mutable {
            std::string collected;
            // An exception leaving a thread would end the program. Catching it also makes sure the
            // promise below is fulfilled, which take and finished_by wait for.
            try {
                std::string buf(chunk_size, '\0');
                while (!stop->load()) {
                    // Polling with a timeout, where a plain read could block without end, lets the
                    // loop come back to test the stop flag.
                    pollfd p{fd.get(), POLLIN, 0};
                    const int ready = ::poll(&p, 1, kReaderWakeMs);
                    if (ready < 0 && errno != EINTR) break;
                    if (ready <= 0) continue;
                    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
                    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                    // Zero means the last write end has closed, which is the normal end.
                    if (n <= 0) break;
                    if (!on_chunk(collected, std::string_view(buf.data(), size_t(n)))) break;
                }
            } catch (...) {
                collected.clear();
            }
            // Closed before the result is published, so a reader seen as finished no longer holds
            // its pipe. If the child is still writing, it then gets SIGPIPE.
            fd.reset();
            promise.set_value(std::move(collected));
        });
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    // Covers the paths that leave without take. The stop flag comes first, or the join could wait
    // as long as some process holds the pipe.
    ~PipeReader() {
        if (thread_.joinable()) {
            stop_->store(true);
            thread_.join();
        }
    }

    bool finished_by(Clock::time_point deadline) {
        return result_.wait_until(deadline) == std::future_status::ready;
    }
    void request_stop() { stop_->store(true); }
    // Joins the thread; a reader that failed gives nothing.
    std::string take() {
        // Works once: the thread can be joined, and the future read, a single time. It blocks
        // until the reader ends, so callers drain first.
        thread_.join();
        return result_.get();
    }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::future<std::string> result_;
    std::thread thread_;
};

// Lets the readers drain until the bound; when one is still held open by a descendant, the
// child's process group is killed and the readers are stopped.
void drain_readers(PipeReader& out, PipeReader& err, pid_t group) {
    // One deadline serves both readers, so the whole wait is about one second and not one second
    // each.
    const auto deadline = Clock::now() + kDrainBound;
    const bool out_done = out.finished_by(deadline);
    const bool err_done = err.finished_by(deadline);
    if (out_done && err_done) return;
    ::kill(-group, SIGKILL);
    // The readers stop at their next wake-up, and what they collected so far is still delivered.
    out.request_stop();
    err.request_stop();
}

// The second kill reaches the child itself even if it has moved to another group. Call it before
// the child is reaped, while the id still belongs to it.
void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Accepts one plain number with white space around it: " 20480\n" gives 20480. Empty text, as when
// ps finds no such process, other characters and values beyond 64 bits give none.
std::optional<std::uint64_t> parse_rss(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Resident size of `pid` in KiB as `ps` reports it; absent when the probe fails.
std::optional<std::uint64_t> probe_rss_kib(pid_t pid) {
    auto pipe = make_pipe();
    if (!pipe) return std::nullopt;
    ChildCommand ps;
    ps.program = "ps";
    ps.args = {"-o", "rss=", "-p", std::to_string(pid)};
    auto probe = spawn(ps, pipe->write.get(), -1, {});
    // Without this the parent would itself hold a write end and the read loop below would never
    // end.
    pipe->write.reset();
    if (!probe) return std::nullopt;
    std::string text;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(pipe->read.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output beyond the bound is read and dropped, so ps can still finish and be reaped.
        if (text.size() < 4096) text.append(buf, size_t(n));
    }
    int status = 0;
    while (::waitpid(*probe, &status, 0) < 0 && errno == EINTR) {
    }
    return parse_rss(text);
}

// An exit with 3 sets only the code; death by SIGKILL sets only the signal, and success() is then
// false because the code is absent.
ExitStatus decode_status(int status) {
    ExitStatus out;
    if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    return out;
}

// Non-blocking exit test that leaves the child unreaped, so its process id (and group id) stays
// reserved until the readers are drained and the group can still be killed safely.
std::expected<bool, int> has_exited(pid_t pid) {
    // Zeroed because waitid also returns 0 when the child is still running; si_pid then stays 0
    // and tells the two cases apart.
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            return info.si_pid != 0;
        }
        if (errno != EINTR) return std::unexpected(errno);
    }
}

// Waits until the child ends. Afterwards its id may be reused, so nothing may be signalled by it
// any more.
std::expected<int, int> reap(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return std::unexpected(errno);
    }
}

}  // namespace

std::string format_seconds(std::chrono::nanoseconds duration) {
    const auto total = duration.count();
    const auto secs = total / 1'000'000'000;
    const auto nanos = total % 1'000'000'000;
    if (nanos == 0) return std::to_string(secs) + "s";
    std::string fraction = std::to_string(nanos);
    // Restores the leading zeros the number lost: 50 ms is 50000000 ns, eight digits, padded to
    // "050000000" and trimmed to "0.05s".
    fraction.insert(0, 9 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    return std::to_string(secs) + "." + fraction + "s";
}

std::expected<ChildOutput, std::string> run_bounded(ChildCommand command,
                                                    const RunLimits& limits) {
    auto out_pipe = make_pipe();
    if (!out_pipe) return std::unexpected("could not start: " + errno_text(out_pipe.error()));
    auto err_pipe = make_pipe();
    if (!err_pipe) return std::unexpected("could not start: " + errno_text(err_pipe.error()));

    auto child = spawn(command, out_pipe->write.get(), err_pipe->write.get(),
                       {.own_process_group = true});
    // Closed before anything reads, and also when the start failed: a write end left open here
    // would keep the readers from seeing the end.
    out_pipe->write.reset();
    err_pipe->write.reset();
    if (!child) return std::unexpected("could not start: " + errno_text(child.error()));
    const pid_t pid = *child;

    auto overflow = std::make_shared<std::atomic<bool>>(false);
    std::optional<PipeReader> out_reader;
    std::optional<PipeReader> err_reader;
    try {
        out_reader.emplace(std::move(out_pipe->read), kStdoutChunk,
                           [overflow, cap = limits.max_stdout_bytes](std::string& collected,
                                                                     std::string_view chunk) {
                               // The cap itself is allowed: with a cap of 10 and 8 bytes
                               // collected, a chunk of 2 fits and a chunk of 3 sets the flag. The
                               // text is then of no use, so reading stops.
                               if (collected.size() + chunk.size() > cap) {
                                   overflow->store(true);
                                   return false;
                               }
                               collected.append(chunk);
                               return true;
                           });
        err_reader.emplace(std::move(err_pipe->read), kStderrChunk,
                           [cap = limits.max_stderr_bytes](std::string& collected,
                                                           std::string_view chunk) {
                               // Past the cap the rest is read and dropped so the child never
                               // blocks on a full pipe.
                               const std::size_t room = cap - std::min(cap, collected.size());
                               // With a cap of 10 and 8 bytes collected, a chunk of 5 adds its
                               // first 2 bytes and later chunks add none.
                               collected.append(chunk.substr(0, std::min(room, chunk.size())));
                               return true;
                           });
    } catch (const std::system_error& e) {
        // Starting a thread can fail after the child is running. It is killed first, so the reap
        // does not wait for it to finish by itself.
        kill_group(pid);
        (void)reap(pid);
        return std::unexpected(std::string("could not start output reader: ") + e.what());
    }

    // The common end of a broken limit. The kill lets the pipes close, the drain bounds the wait
    // for the readers, and both texts are discarded in favour of the message.
    auto kill_path = [&](std::string message) -> std::expected<ChildOutput, std::string> {
        kill_group(pid);
        drain_readers(*out_reader, *err_reader, pid);
        (void)reap(pid);
        (void)out_reader->take();
        (void)err_reader->take();
        return std::unexpected(std::move(message));
    };

    const auto start = Clock::now();
    auto last_probe = start;
    for (;;) {
        auto exited = has_exited(pid);
        if (!exited) return kill_path("wait failed: " + errno_text(exited.error()));
        // Tested before the limits, so a child that has already ended is not reported as timed
        // out.
        if (*exited) break;
        if (overflow->load()) {
            return kill_path("output exceeded " + std::to_string(limits.max_stdout_bytes) + " bytes");
        }
        const auto now = Clock::now();
        // A timeout of zero is no exemption, unlike a zero memory limit: the child is stopped as
        // soon as the clock has moved.
        if (now - start > limits.timeout) {
            return kill_path("timed out after " + format_seconds(limits.timeout));
        }
        // Counted from the start, so a child that ends within 250 ms is not probed. The figure is
        // for the child process alone, without its descendants, and a failed probe stops nothing.
        if (limits.max_rss_kib != 0 && now - last_probe >= kProbeInterval) {
            last_probe = now;
            const auto rss = probe_rss_kib(pid);
            if (rss && *rss > limits.max_rss_kib) {
                return kill_path("memory exceeded " + std::to_string(limits.max_rss_kib) + " KiB");
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }

    // Needed after a normal exit too, since a descendant left behind may still hold the pipes.
    drain_readers(*out_reader, *err_reader, pid);
    auto status = reap(pid);
    std::string out = out_reader->take();
    std::string err = err_reader->take();
    if (!status) return std::unexpected("wait failed: " + errno_text(status.error()));
    // Tested again because a child can print too much and exit between two turns of the loop,
    // which then leaves without seeing the flag.
    if (overflow->load()) {
        return std::unexpected("output exceeded " + std::to_string(limits.max_stdout_bytes) + " bytes");
    }
    return ChildOutput{decode_status(*status), std::move(out), std::move(err)};
}

}  // namespace runtime
