// Code run shut in under bubblewrap against its limits: a child that loops, one that starts
// process after process and one that eats memory are each stopped by the sandbox long before the
// run's own deadline, while a child within the limits runs to its end.

#include "runtime/confined_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Outcome {
    std::string error;  // the bounded run's, when it did not run to an end
    int code = -1;
    std::string out, err;
    double seconds = 0;
};

Outcome run(runtime::ChildCommand command, const runtime::Confinement& limits) {
    Outcome outcome;
    auto confined = runtime::confined_command(std::move(command), limits);
    if (!confined) {
        outcome.error = confined.error();
        return outcome;
    }
    const auto start = std::chrono::steady_clock::now();
    auto ran = runtime::run_bounded(std::move(*confined),
                                    runtime::RunLimits{.max_stdout_bytes = 1 << 20,
                                                       .max_stderr_bytes = 1 << 20,
                                                       .timeout = std::chrono::seconds(20)});
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ran) {
        outcome.error = ran.error();
        return outcome;
    }
    outcome.code = ran->status.code.value_or(-1);
    outcome.out = std::move(ran->stdout_bytes);
    outcome.err = std::move(ran->stderr_bytes);
    return outcome;
}

// The run as the test's account; where that is root, whom the kernel does not hold to a process
// limit, as the unprivileged account 65534 (a forked child that gives up root first).
Outcome run_as_an_ordinary_account(runtime::ChildCommand command, const runtime::Confinement& limits) {
    if (::geteuid() != 0) return run(std::move(command), limits);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return Outcome{.error = "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        Outcome outcome{.error = "could not become account 65534"};
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
            outcome = run(std::move(command), limits);
        const std::string record = outcome.error + '\0' + std::to_string(outcome.code) + '\0' +
                                   std::to_string(outcome.seconds) + '\0' + outcome.out + '\0' +
                                   outcome.err;
        for (std::size_t done = 0; done < record.size();) {
            const ssize_t n = ::write(pipe_fds[1], record.data() + done, record.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string record;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) record.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t nul = record.find('\0', start);
        fields.push_back(record.substr(start, nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
    if (fields.size() != 5) return Outcome{.error = "the child's record is cut short"};
    return Outcome{.error = fields[0],
                   .code = std::stoi(fields[1]),
                   .out = fields[3],
                   .err = fields[4],
                   .seconds = std::stod(fields[2])};
}

class ConfinedRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!runtime::find_program("bwrap") || !runtime::find_program("prlimit"))
            GTEST_SKIP() << "bubblewrap or prlimit is not installed";
    }
    test_support::TempDir tmp_;
};

TEST_F(ConfinedRun, EachLimitStopsAChildThatGoesPastItAndSparesOneWithin) {
    // Low limits, so that each child reaches its own in a moment; the run's deadline is far off.
    runtime::Confinement limits{.read_only = {}, .scratch = tmp_.path()};
    limits.max_data_bytes = 32u << 20;
    limits.max_cpu_seconds = 1;
    limits.max_processes = 16;
    struct Row {
        const char* name;
        const char* script;
        const char* error_part;  // on standard error; empty when a signal ends it
    };
    const Row rows[] = {
        {"a loop", "while :; do :; done", ""},
        {"processes", "i=0; while [ $i -lt 40 ]; do sleep 30 & i=$((i+1)); done; echo $i started",
         "Cannot fork"},
        {"memory",
         "x=0123456789abcdef; i=0; while [ $i -lt 24 ]; do x=$x$x; i=$((i+1)); done; echo kept", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome =
            run_as_an_ordinary_account(runtime::ChildCommand{"sh", {"-c", row.script}}, limits);
        EXPECT_EQ(outcome.error, "");
        if (!outcome.error.empty()) continue;
        EXPECT_NE(outcome.code, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_THAT(outcome.err, HasSubstr(row.error_part));
        EXPECT_LT(outcome.seconds, 6.0);
    }

    // Within them, the same kinds of work run to their end.
    limits.max_data_bytes = 256u << 20;
    limits.max_processes = 64;
    const Outcome outcome = run_as_an_ordinary_account(
        runtime::ChildCommand{
            "sh",
            {"-c", "i=0; while [ $i -lt 20 ]; do sleep 0.2 & i=$((i+1)); done; wait; "
                   "x=0123456789abcdef; i=0; while [ $i -lt 20 ]; do x=$x$x; i=$((i+1)); done; "
                   "echo ${#x}"}},
        limits);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, std::to_string(16u << 20) + "\n");
}

}  // namespace
