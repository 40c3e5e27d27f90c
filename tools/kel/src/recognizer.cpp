#include "recognizer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace kel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEnglishModel = "en-us";
// The recognised words of a minute of speech fit many times over.
constexpr size_t kMaxOutputBytes = 64 * 1024;
// What the child reads at most: a little over the longest audio the action accepts.
constexpr size_t kMaxInputBytes = 4u << 20;
constexpr int kExitModelMissing = 3;
constexpr int kExitOutOfMemory = 4;

fs::path model_dir(std::string_view model) { return fs::path(KEL_POCKETSPHINX_MODEL_DIR) / model; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A pipe whose ends are closed in every other child this process starts.
bool make_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

// The child's input is a socket rather than a pipe, so that writing to a child that has died
// fails with EPIPE instead of raising SIGPIPE in whichever process calls this.
bool make_input_channel(int fds[2]) { return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0; }

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

struct ChildRun {
    std::string out;
    std::string err;
    bool timed_out = false;
    int status = 0;
};

// Reads what is there into `into` (up to the output cap); false once the pipe is closed or broken.
bool drain(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t r = read(fd, buffer, sizeof buffer);
    if (r > 0 && into.size() < kMaxOutputBytes)
        into.append(buffer, size_t(std::min<ssize_t>(r, ssize_t(kMaxOutputBytes - into.size()))));
    return r > 0 || (r < 0 && (errno == EAGAIN || errno == EINTR));
}

// Feeds `input` to the child and gathers what it writes until it closes its output and error
// streams or the deadline passes (then it is killed).
ChildRun exchange(pid_t pid, int to_child, int from_child, int errors_of_child, std::string_view input,
                  std::chrono::milliseconds wall) {
    ChildRun run;
    const auto deadline = std::chrono::steady_clock::now() + wall;
    fcntl(to_child, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (input.empty()) close_fd(to_child);
    while (from_child >= 0 || errors_of_child >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            break;
        }
        // A closed descriptor (-1) is skipped by poll.
        pollfd fds[3] = {{from_child, POLLIN, 0}, {errors_of_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
        const int n = poll(fds, 3, int(std::min<int64_t>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t w = send(to_child, input.data() + written, input.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) written += size_t(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) close_fd(to_child);
        }
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) && !drain(from_child, run.out)) close_fd(from_child);
        if ((fds[1].revents & (POLLIN | POLLERR | POLLHUP)) && !drain(errors_of_child, run.err))
            close_fd(errors_of_child);
    }
    close_fd(to_child);
    close_fd(from_child);
    close_fd(errors_of_child);
    if (run.timed_out) kill(pid, SIGKILL);
    while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

std::string seconds_text(std::chrono::milliseconds ms) {
    return std::to_string(ms.count() / 1000) + (ms.count() % 1000 ? "." + std::to_string(ms.count() % 1000 / 100) : "") + " s";
}

// Words as single-space-separated text: PocketSphinx already leaves fillers and silences out.
std::string tidy_words(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i == start) break;
        if (!out.empty()) out += ' ';
        out.append(text.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::optional<std::string> recognizer_model_for(std::string_view language) {
    const std::string tag = ascii_lower(language);
    if (tag == "en" || tag.starts_with("en-") || tag.starts_with("en_")) return std::string(kEnglishModel);
    return std::nullopt;
}

std::expected<std::string, std::string> recognize_speech(std::string_view model, std::string_view samples,
                                                         const RecognizerLimits& limits) {
    if (model != kEnglishModel) return std::unexpected("no recognizer model " + std::string(model));
    std::error_code ec;
    if (!fs::is_directory(model_dir(model) / model, ec))
        return std::unexpected("the speech model " + model_dir(model).string() +
                               " is missing (Debian package pocketsphinx-en-us)");
    if (samples.size() > kMaxInputBytes) return std::unexpected("audio is too long for the recognizer");

    // Everything the child needs is made before the fork: between fork and exec only system calls.
    const std::string exe = limits.program.empty() ? fs::read_symlink("/proc/self/exe", ec).string() : limits.program;
    if (ec) return std::unexpected("the recognizer cannot be started: " + ec.message());
    std::vector<std::string> argv_storage{exe, "recognize", std::string(model)};
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto cpu_seconds = rlim_t(std::max<int64_t>(1, (limits.wall.count() + 999) / 1000));
    const rlimit cpu{cpu_seconds, cpu_seconds};
    const rlimit memory{rlim_t(limits.address_space_bytes), rlim_t(limits.address_space_bytes)};

    int in[2], out[2], err[2];
    if (!make_input_channel(in)) return std::unexpected("the recognizer cannot be started: no pipe");
    if (!make_pipe(out)) {
        close(in[0]);
        close(in[1]);
        return std::unexpected("the recognizer cannot be started: no pipe");
    }
    if (!make_pipe(err)) {
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        return std::unexpected("the recognizer cannot be started: no pipe");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CPU, &cpu);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close_range(3, ~0u, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int fd : {in[0], out[1], err[1]}) close(fd);
    if (pid < 0) {
        for (int fd : {in[1], out[0], err[0]}) close(fd);
        return std::unexpected("the recognizer cannot be started: fork failed");
    }
    ChildRun run = exchange(pid, in[1], out[0], err[0], samples, limits.wall);

    if (run.timed_out || (WIFSIGNALED(run.status) && (WTERMSIG(run.status) == SIGXCPU || WTERMSIG(run.status) == SIGKILL)))
        return std::unexpected("speech recognition took longer than " + seconds_text(limits.wall) + " and was stopped");
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) return tidy_words(run.out);
    // The recognizer's allocator reports a refused allocation as "calloc(…) failed from …" and exits;
    // A loader that cannot map a library under the cap says "failed to map segment".
    const bool refused_memory = (run.err.find("alloc(") != std::string::npos && run.err.find(") failed") != std::string::npos) ||
                                run.err.find("failed to map segment") != std::string::npos;
    if (WIFEXITED(run.status) && (WEXITSTATUS(run.status) == kExitOutOfMemory || refused_memory))
        return std::unexpected("speech recognition needed more than its " +
                               std::to_string(limits.address_space_bytes >> 20) + " MiB and was stopped");
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == kExitModelMissing)
        return std::unexpected("the speech model " + model_dir(model).string() + " could not be loaded");
    return std::unexpected("speech recognition failed (" +
                           (WIFSIGNALED(run.status) ? "signal " + std::to_string(WTERMSIG(run.status))
                                                    : "exit " + std::to_string(WEXITSTATUS(run.status))) +
                           ")");
}

int run_recognizer_command(std::string_view model) {
    if (model != kEnglishModel) return 2;
    try {
        std::vector<int16_t> samples;
        std::vector<char> bytes;
        char buffer[65536];
        for (ssize_t n; (n = read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                return 1;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
            if (bytes.size() > kMaxInputBytes) return 1;
        }
        samples.resize(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);

        const fs::path dir = model_dir(model);
        const std::string hmm = (dir / model).string(), lm = (dir / (std::string(model) + ".lm.bin")).string(),
                          dict = (dir / ("cmudict-" + std::string(model) + ".dict")).string();
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                       dict.c_str(), "-logfn", "/dev/null", nullptr);
        if (config == nullptr) return kExitModelMissing;
        ps_decoder_t* decoder = ps_init(config);
        if (decoder == nullptr) return kExitModelMissing;
        // The whole clip at once: its cepstral mean is then taken over all of it, which short
        // dictation segments need (a running estimate has not settled by their first word).
        ps_start_utt(decoder);
        ps_process_raw(decoder, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(decoder);
        int32 score = 0;
        const char* words = ps_get_hyp(decoder, &score);
        std::string text = words ? words : "";
        ps_free(decoder);
        cmd_ln_free_r(config);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return kExitOutOfMemory;
    }
}

}  // namespace kel
