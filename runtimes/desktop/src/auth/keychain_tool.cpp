/*
 * Runs a child program, optionally feeds its standard input, and returns its standard output as
 * valid UTF-8 text or a message saying what failed. The calling thread spawns the child, writes
 * the input, then polls for its exit, while a second thread collects output into a shared buffer.
 * Exit status 0 yields the text; another status, a failed system call or a passed deadline yields
 * an error. The order in which pipe ends are closed matters, because both sides rely on seeing end
 * of file.
 */
#include "auth/keychain_tool.hpp"

#include "auth/text.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace auth {

namespace {

struct ReaderState {
    std::mutex mutex;
    std::string buffer;
};

std::string errno_text(int err) { return std::strerror(err); }

// Exit code 1 reads "exit status: 1"; a child killed by SIGKILL reads "signal: 9".
std::string describe_status(int status) {
    if (WIFEXITED(status)) return fill("exit status: {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return fill("signal: {}", WTERMSIG(status));
    return fill("status {}", status);
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    // Without this wait the killed child would stay a zombie; an interrupted wait is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Writes all of `data`; a reader that went away must not raise SIGPIPE in this process.
int write_all_without_sigpipe(int fd, std::string_view data) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    int result = 0;
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            result = errno;
            break;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (result == EPIPE) {
        // The failed write left a SIGPIPE pending on this thread. It is consumed here, without
        // waiting, because restoring the old mask would otherwise deliver it.
        timespec zero{};
        sigtimedwait(&block, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return result;
}

// Tool output as text: ill-formed UTF-8 becomes U+FFFD.
std::string as_text(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t start = i;
        // The loop has no step of its own: it relies on decode_utf8_at moving `i` forward, for
        // ill-formed bytes too.
        if (runtime::decode_utf8_at(bytes, i)) {
            out.append(bytes.substr(start, i - start));
        } else {
            runtime::append_utf8(out, U'\uFFFD');
        }
    }
    return out;
}

}  // namespace

std::expected<std::string, std::string> run_with_deadline(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args,
                                                          const std::optional<std::string>& input,
                                                          std::chrono::milliseconds deadline) {
    const std::string label = program.filename().string();
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(fill("{}: {}", label, errno_text(errno)));
    int in_pipe[2] = {-1, -1};
    if (input && ::pipe2(in_pipe, O_CLOEXEC) != 0) {
        // Saved first, since the close calls may overwrite errno.
        int err = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return std::unexpected(fill("{}: {}", label, errno_text(err)));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // The pipe descriptors are close-on-exec, but dup2 clears that flag on its target, so the
    // child keeps just the standard streams.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::string path = program.string();
    std::vector<char*> argv;
    argv.push_back(path.data());
    // argv needs writable strings; the copy is complete before pointers into it are taken, so none
    // is invalidated by growth.
    std::vector<std::string> owned(args);
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, and does not search PATH.
    int spawn_err = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    // The parent must drop the child's ends of both pipes: a kept write end would stop the reader
    // from ever seeing end of file, and a kept read end would hide EPIPE when the child is gone.
    if (input) ::close(in_pipe[0]);
    if (spawn_err != 0) {
        ::close(out_pipe[0]);
        if (input) ::close(in_pipe[1]);
        return std::unexpected(fill("{}: {}", label, errno_text(spawn_err)));
    }

    if (input) {
        int err = write_all_without_sigpipe(in_pipe[1], *input);
        ::close(in_pipe[1]);
        if (err != 0) {
            ::close(out_pipe[0]);
            kill_and_reap(pid);
            return std::unexpected(fill("{} stdin: {}", label, errno_text(err)));
        }
    }

    // The reader drains the pipe so a chatty child never blocks on a full pipe; it owns the
    // read end and ends when the child (or whoever inherited the pipe) closes it.
    auto state = std::make_shared<ReaderState>();
    int read_fd = out_pipe[0];
    std::thread reader([state, read_fd] {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(read_fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard lock(state->mutex);
            state->buffer.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(read_fd);
    });

    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done < 0 && errno != EINTR) {
            int err = errno;
            kill_and_reap(pid);
            reader.detach();
            return std::unexpected(fill("{}: {}", label, errno_text(err)));
        }
        if (done == pid) {
            // Joining first ensures that output still in the pipe at exit reaches the buffer.
            reader.join();
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                std::lock_guard lock(state->mutex);
                return as_text(state->buffer);
            }
            return std::unexpected(fill("{} exited with {}", label, describe_status(status)));
        }
        // Checked after waitpid, so a child found finished counts by its exit status even if the
        // deadline has just passed.
        if (std::chrono::steady_clock::now() - start >= deadline) {
            kill_and_reap(pid);
            reader.detach();
            // The cast drops fractions: 5000 ms prints as 5s, 1500 ms as 1s.
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
            return std::unexpected(fill("{} timed out after {}s", label, secs));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::expected<std::string, std::string> run_secret_tool(const std::vector<std::string>& args,
                                                        const std::optional<std::string>& input) {
    return run_with_deadline(kSecretToolPath, args, input, kKeychainToolDeadline);
}

}  // namespace auth
