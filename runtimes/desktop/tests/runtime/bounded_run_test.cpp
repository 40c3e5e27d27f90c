/*
 * Runs real child processes through run_bounded and checks how each limit ends a run: output size,
 * time and resident memory. A run that breaks a limit or cannot start gives an error text, while a
 * child that exits by itself gives a result with its status and captured output, even when the
 * status is not zero. Several tests leave a grandchild behind to show that neither a live process
 * nor a pipe it holds can keep the caller waiting. The memory tests mostly replace ps with a
 * script, so the reported size is chosen by the test.
 */
#include "runtime/bounded_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace {

using namespace std::chrono_literals;
using runtime::ChildCommand;
using runtime::RunLimits;
using runtime::run_bounded;
using Clock = std::chrono::steady_clock;

ChildCommand sh(const std::string& script) {
    ChildCommand command;
    command.program = "/bin/sh";
    command.args = {"-c", script};
    return command;
}

// The zero memory cap switches the probe off; tests that need it set their own cap. The ten-second
// timeout is a backstop for runs expected to end sooner.
RunLimits small_limits() {
    return RunLimits{.max_stdout_bytes = 1000,
                     .max_stderr_bytes = 100,
                     .max_rss_kib = 0,
                     .timeout = 10s};
}

// A file that cannot be opened reads as empty text, which the probe tests use to see that no call
// was recorded.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_script(const std::filesystem::path& path, const std::string& body) {
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// True when the process is gone or only a zombie waiting for its parent.
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself contain spaces or a closing one, so
    // the search runs from the end. In "123 (sleep) Z" the last parenthesis is at 10 and the state
    // letter at 12.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool eventually_ended(pid_t pid) {
    // Polls for about two seconds at most, 100 waits of 20 ms, because a killed process may take a
    // moment to disappear.
    for (int i = 0; i < 100 && !process_ended(pid); ++i) std::this_thread::sleep_for(20ms);
    return process_ended(pid);
}

TEST(RunBounded, StdoutCapAcceptsExactlyTheCapAndFailsOneByteMore) {
    struct Row {
        const char* script;
        std::optional<std::size_t> kept;  // nullopt: the run fails
    } rows[] = {
        {"head -c 1000 /dev/zero", 1000},
        {"head -c 1001 /dev/zero", std::nullopt},
        // Overflows and exits at once: the overflow must still be seen after the exit.
        {"head -c 300000 /dev/zero", std::nullopt},
        {"head -c 999 /dev/zero; exit 0", 999},
    };
    for (const auto& row : rows) {
        auto result = run_bounded(sh(row.script), small_limits());
        if (row.kept) {
            ASSERT_TRUE(result.has_value()) << row.script << ": " << result.error();
            EXPECT_EQ(result->stdout_bytes.size(), *row.kept) << row.script;
        } else {
            ASSERT_FALSE(result.has_value()) << row.script;
            EXPECT_EQ(result.error(), "output exceeded 1000 bytes") << row.script;
        }
    }
}

TEST(RunBounded, CompileLimitsNameSixtyFourMebibytes) {
    // One byte more than 64 * 1024 * 1024 = 67108864, the cap the message must name.
    auto result = run_bounded(sh("head -c 67108865 /dev/zero"), runtime::kCompileRunLimits);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "output exceeded 67108864 bytes");
}

TEST(RunBounded, StderrKeepsOnlyTheFirstBytesAndNeverBlocksTheChild) {
    RunLimits limits = small_limits();
    limits.max_stderr_bytes = 1024 * 1024;
    // Five MiB go to stderr and one MiB is kept. The rest must still be read and dropped, or the
    // pipe would fill and the child would never reach its echo.
    auto result = run_bounded(sh("head -c 5242880 /dev/zero | tr '\\0' e >&2; echo done"), limits);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_bytes, "done\n");
    EXPECT_EQ(result->stderr_bytes, std::string(1024 * 1024, 'e'));
}

TEST(RunBounded, NonZeroExitIsASuccessWithTheStatusAndErrorText) {
    auto result = run_bounded(sh("echo partial; echo 'line 3: bad token' >&2; exit 3"),
                              small_limits());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status.code, 3);
    EXPECT_FALSE(result->status.success());
    EXPECT_EQ(result->stdout_bytes, "partial\n");
    EXPECT_EQ(result->stderr_bytes, "line 3: bad token\n");
}

TEST(RunBounded, ErrorTextIsCutAtItsCap) {
    // Prints 149 zeros and then a 7, so 100 zeros show that the start of the text is kept, not its
    // end.
    auto result = run_bounded(sh("printf '%0150d' 7 >&2; exit 1"), small_limits());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stderr_bytes, std::string(100, '0'));
}

TEST(RunBounded, StandardInputIsTheNullDevice) {
    // With the null device cat meets end of file at once; an inherited terminal would leave it
    // waiting until the timeout.
    auto result = run_bounded(sh("cat; echo end"), small_limits());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_bytes, "end\n");
}

TEST(RunBounded, TimeoutKillsTheChildAndItsProcessGroup) {
    test_support::TempDir dir;
    const auto pid_file = dir.path() / "grandchild.pid";
    RunLimits limits = small_limits();
    limits.timeout = 300ms;
    const auto start = Clock::now();
    auto result = run_bounded(
        sh("sleep 30 & echo $! > '" + pid_file.string() + "'; wait"), limits);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "timed out after 0.3s");
    EXPECT_LT(elapsed, 3s);
    const pid_t grandchild = std::stoi(read_file(pid_file));
    EXPECT_TRUE(eventually_ended(grandchild));
}

TEST(RunBounded, TimeoutMessageWritesWholeSeconds) {
    EXPECT_EQ(runtime::format_seconds(60s), "60s");
    EXPECT_EQ(runtime::format_seconds(1500ms), "1.5s");
    EXPECT_EQ(runtime::format_seconds(250ms), "0.25s");
}

// The shell exits at once, but its sleep has inherited both pipes, so end of file would not come
// for 30 seconds. The run must return soon after the exit, keep the output already written and end
// the leftover process.
TEST(RunBounded, ExitedChildWhoseGrandchildHoldsThePipesDoesNotHang) {
    test_support::TempDir dir;
    const auto pid_file = dir.path() / "grandchild.pid";
    const auto start = Clock::now();
    auto result = run_bounded(
        sh("sleep 30 & echo $! > '" + pid_file.string() + "'; echo hi"), small_limits());
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_bytes, "hi\n");
    EXPECT_LT(elapsed, 4s);
    EXPECT_TRUE(eventually_ended(std::stoi(read_file(pid_file))));
}

TEST(RunBounded, GrandchildThatLeftTheGroupStillCannotHangTheCaller) {
    const auto start = Clock::now();
    // setsid puts the sleep in its own session and group, out of reach of a group kill. It holds
    // the pipes for 4 seconds, so the 3-second bound fails if the caller waits for them to close.
    auto result = run_bounded(sh("setsid sleep 4 & echo hi"), small_limits());
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_bytes, "hi\n");
    EXPECT_LT(elapsed, 3s);
}

TEST(RunBounded, MissingProgramCannotStart) {
    ChildCommand command;
    command.program = "/nonexistent/kel-no-such-program";
    auto result = run_bounded(command, small_limits());
    ASSERT_FALSE(result.has_value());
    // Tests for a prefix, since the reason after it comes from the system.
    EXPECT_EQ(result.error().rfind("could not start: ", 0), 0u) << result.error();
}

TEST(RunBounded, CommandEnvironmentAndWorkingDirectoryReachTheChild) {
    test_support::TempDir dir;
    test_support::ScopedEnv inherited("KEL_RUN_INHERITED", "from-parent");
    test_support::ScopedEnv replaced("KEL_RUN_REPLACED", "old");
    ChildCommand command = sh("echo \"$KEL_RUN_INHERITED $KEL_RUN_REPLACED $(pwd -P)\"");
    command.env.emplace_back("KEL_RUN_REPLACED", "new");
    command.working_dir = dir.path();
    auto result = run_bounded(command, small_limits());
    ASSERT_TRUE(result.has_value()) << result.error();
    // pwd -P prints the path with links resolved, so the expected folder is made canonical as
    // well.
    EXPECT_EQ(result->stdout_bytes, "from-parent new " +
                                        std::filesystem::canonical(dir.path()).string() + "\n");
}

// A fake `ps` first on PATH decides what the memory probe sees and records every call.
class MemoryProbe : public ::testing::Test {
protected:
    // The text becomes the script's printf format, so "\\n" in the C++ source reaches the shell as
    // a backslash and n and is printed as a newline. A quote or percent sign in it would change
    // the script's meaning.
    void use_fake_ps(const std::string& printed) {
        write_script(dir_.path() / "ps",
                     "echo \"$@\" >> '" + calls_file().string() + "'\nprintf '" + printed + "'\n");
        path_.emplace("PATH", dir_.path().string() + ":" + std::getenv("PATH"));
    }
    std::filesystem::path calls_file() const { return dir_.path() / "calls"; }

    // Declared before path_ and so destroyed after it: the PATH override ends before the folder it
    // points to goes away.
    test_support::TempDir dir_;
    std::optional<test_support::ScopedEnv> path_;
};

TEST_F(MemoryProbe, ResidentSizeAboveTheCapKillsTheRun) {
    // Leading spaces and a plus sign must not stop the number from being read; 2048 is one above
    // the cap.
    use_fake_ps("  +2048\\n");
    RunLimits limits = small_limits();
    limits.max_rss_kib = 2047;
    const auto start = Clock::now();
    ChildCommand command;
    command.program = "/bin/sleep";
    command.args = {"10"};
    auto result = run_bounded(command, limits);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "memory exceeded 2047 KiB");
    // The first probe waits a quarter second.
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 3s);
    const auto calls = read_file(calls_file());
    EXPECT_EQ(calls.rfind("-o rss= -p ", 0), 0u) << calls;
}

TEST_F(MemoryProbe, ResidentSizeAtTheCapOrUnreadableNeverEndsARun) {
    // The first value equals the cap, which is allowed. The others are no usable number: empty,
    // with trailing text, or too large for 64 bits, and must not count as a size over the cap.
    for (const char* printed : {"2048\\n", "", "12x\\n", "99999999999999999999999\\n"}) {
        // Clears the log so that a row cannot pass on the calls of the row before; on the first
        // pass there is nothing to remove.
        std::filesystem::remove(calls_file());
        use_fake_ps(printed);
        RunLimits limits = small_limits();
        limits.max_rss_kib = 2048;
        // Sleeps past the quarter second before the first probe, so the probe really runs.
        auto result = run_bounded(sh("sleep 0.6; echo ok"), limits);
        ASSERT_TRUE(result.has_value()) << printed << ": " << result.error();
        EXPECT_EQ(result->stdout_bytes, "ok\n");
        EXPECT_FALSE(read_file(calls_file()).empty()) << "the probe ran";
    }
}

TEST_F(MemoryProbe, ZeroCapOrAQuickChildNeverStartsAProbe) {
    use_fake_ps("999999\\n");
    RunLimits off = small_limits();
    // Long enough for a probe if one were due, and 999999 would be recorded, but the cap is zero.
    auto slow = run_bounded(sh("sleep 0.6"), off);
    ASSERT_TRUE(slow.has_value()) << slow.error();

    RunLimits on = small_limits();
    on.max_rss_kib = 1;
    ChildCommand quick_child;
    // Ends well before the first probe is due, so even a 1 KiB cap is not tested against it.
    quick_child.program = "/bin/true";
    auto quick = run_bounded(quick_child, on);
    ASSERT_TRUE(quick.has_value()) << quick.error();
    // The script creates this file on its first call, so its absence covers both runs.
    EXPECT_FALSE(std::filesystem::exists(calls_file()));
}

TEST(RunBounded, RealMemoryGrowthIsCaught) {
    RunLimits limits = small_limits();
    limits.max_rss_kib = 32 * 1024;
    ChildCommand command;
    command.program = "awk";
    // Doubles one character 27 times to 134217728, at least 128 MiB against a cap of 32 MiB. The
    // sleep then holds that memory, giving the real ps time to see it.
    command.args = {"BEGIN { s = \"x\"; while (length(s) < 134217728) s = s s; "
                    "system(\"sleep 10\"); print length(s) }"};
    auto result = run_bounded(command, limits);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "memory exceeded 32768 KiB");
}

}  // namespace
