/*
 * Runs small shell scripts through the real tool runner to check arguments, environment, output
 * capture and the time limit. The reporting wrapper is tested on top of it: a failed run gives no
 * value and one diagnostic line.
 */
#include "vop/daemon_tool.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace fs = std::filesystem;

namespace {

fs::path script(const fs::path& dir, const std::string& body) {
    const fs::path path = dir / "tool.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

}  // namespace

TEST(DaemonTool, RunsTheToolWithOrWithoutKelHomeAndCapturesOnlyWhenAsked) {
    test_support::TempDir dir;
    test_support::ScopedEnv kel_home("KEL_HOME", "/somewhere");
    // `${KEL_HOME-unset}` prints "unset" only if the variable is absent; an empty one would print
    // nothing.
    const auto tool = script(dir.path(), "echo \"args=$* home=${KEL_HOME-unset}\"\n");
    const auto run = vop::default_supervision_effects().run_tool;

    EXPECT_EQ(run(tool, {.args = {"service", "status"}, .capture_stdout = true}).value(),
              "args=service status home=/somewhere\n");
    EXPECT_EQ(
        run(tool, {.args = {"a b"}, .capture_stdout = true, .without_kel_home = true}).value(),
        "args=a b home=unset\n");
    // Without capture a successful run still has a value, the empty string, so it differs from a
    // failure.
    EXPECT_EQ(run(tool, {.args = {"x"}}).value(), "");
}

TEST(DaemonTool, AHungToolIsCutOffAndReportedOnce) {
    test_support::TempDir dir;
    // The script outlasts the one-second limit by far, and the ten-second bound leaves room for a
    // slow machine.
    const auto tool = script(dir.path(), "sleep 30\n");
    auto effects = vop::default_supervision_effects();
    std::vector<std::string> lines;
    effects.diagnostic = [&](std::string_view line) { lines.emplace_back(line); };
    const auto start = std::chrono::steady_clock::now();
    auto out = vop::run_tool_reporting(
        effects, tool,
        {.args = {"service", "start", "--json"}, .timeout = std::chrono::seconds(1)});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(out);
    ASSERT_EQ(lines.size(), 1u);
    // The label holds the first two arguments and leaves out "--json".
    EXPECT_TRUE(lines[0].starts_with("daemon tool \"service start\" failed: ")) << lines[0];

    const auto missing =
        vop::run_tool_reporting(effects, dir.path() / "absent", {.args = {"service", "stop"}});
    EXPECT_FALSE(missing);
    EXPECT_EQ(lines.size(), 2u);
}
