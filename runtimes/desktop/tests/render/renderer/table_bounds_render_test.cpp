// A page of one table naming 2,000 columns and 400 rows, drawn by kel-render as a person checking
// a page would: within 3 s of processor time and 512 MB, its first 64 columns and every row, and
// the note. Processor time, not the clock: tests run side by side and share the machine.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_paths.hpp"

// posix_spawn takes the child's environment as an argument. Passing this one on carries the
// QT_QPA_PLATFORM set just before the spawn, so the setenv has to come first.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each cell's text names its own row and column: the cell in row 399 and column 63 reads
// "r399c63", so finding that string shows that this very cell was drawn.
std::string big_table_page(int columns, int rows) {
    std::string page = R"({"type":"table","props":{"columns":[)";
    for (int c = 0; c < columns; ++c) page += (c ? ",\"c" : "\"c") + std::to_string(c) + "\"";
    page += R"(],"rows":[)";
    for (int r = 0; r < rows; ++r) {
        page += r ? ",{" : "{";
        for (int c = 0; c < columns; ++c)
            page += (c ? ",\"c" : "\"c") + std::to_string(c) + "\":\"r" + std::to_string(r) + "c" + std::to_string(c) + "\"";
        page += "}";
    }
    return page + "]}}";
}

struct RenderRun {
    // Stays -1 when the child could not be started, was killed at the bound or ended by a signal,
    // so 0 can only come from a normal exit with code 0.
    int status = -1;
    double cpu_seconds = 0;  // user and system
    long max_rss_kib = 0;
};

// kel-render on `page`, its element tree to `tree`; ended after `bound` if it has not finished.
RenderRun run_kel_render(const fs::path& page, const fs::path& picture, const fs::path& tree,
                         std::chrono::seconds bound) {
    std::vector<std::string> args{KEL_RENDER_BINARY, page.string(), "--out", picture.string()};
    // posix_spawn wants mutable char pointers. These point into the strings of `args`, so `args`
    // has to be complete before the loop and outlive the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to a file, so there is no pipe that could fill up and stall
    // it while the loop below merely polls.
    posix_spawn_file_actions_addopen(&actions, 1, tree.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    RenderRun run;
    pid_t pid = -1;
    const auto started = Clock::now();
    const int spawned = posix_spawn(&pid, KEL_RENDER_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    // With WNOHANG, wait4 returns 0 while the child runs and its pid once it has ended, filling
    // `usage` with that child's own figures.
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        // This bound is on the clock and guards against a hang; the killed child is still reaped,
        // and `run.status` keeps its -1.
        if (Clock::now() - started > bound) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.max_rss_kib = usage.ru_maxrss;
    return run;
}

TEST(TableBounds, KelRenderDrawsATableOf2000ColumnsAnd400RowsWithin3sAnd512MB) {
    test_support::TempDir dir;
    const fs::path page = dir.path() / "big-table.json";
    std::ofstream(page) << big_table_page(2000, 400);
    const fs::path tree = dir.path() / "tree.txt";
    const auto run = run_kel_render(page, dir.path() / "big-table.png", tree, std::chrono::seconds(60));
    ASSERT_EQ(run.status, 0) << "kel-render did not finish within a minute";
    EXPECT_LT(run.cpu_seconds, 3.0);
    EXPECT_LT(run.max_rss_kib, 512 * 1024);
    std::ifstream in(tree);
    std::stringstream text;
    text << in.rdbuf();
    const std::string drawn = text.str();
    // 2000 - 64 = 1936. Columns count from 0, so c63 is the last one drawn and c64 the first left
    // out.
    EXPECT_NE(drawn.find("\"text\":\"1936 more columns not shown\""), std::string::npos);
    EXPECT_NE(drawn.find("\"text\":\"r399c63\""), std::string::npos) << "the last row's 64th cell";
    EXPECT_EQ(drawn.find("\"text\":\"r0c64\""), std::string::npos) << "no 65th column";
}

}  // namespace
