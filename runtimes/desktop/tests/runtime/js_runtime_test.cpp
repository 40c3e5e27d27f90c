/*
 * Checks how an inline script becomes a process command for each kind of runtime, and that such a
 * command really runs. The first two tests only compare strings and paths: the program, arguments
 * and environment that were built, and which nice is picked. The last two append the script's own
 * arguments to the built command, run it through run_bounded and compare what the child printed.
 * Appending comes after building because the built list ends in "--", and what follows it belongs
 * to the script.
 */
#include "runtime/js_runtime.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "runtime/discovery.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::VopJsRuntime;
using Kind = VopJsRuntime::Kind;

void write_script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before anything runs it.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

TEST(InlineScriptCommand, EachRuntimeKindAndNiceShapeTheCommand) {
    // The expected program is asked for here, not spelled out, so the rows also hold where nice
    // lives elsewhere.
    const std::string nice = runtime::nice_program_from("/usr/bin/nice");
    using Args = std::vector<std::string>;
    // Under nice the runtime's path moves from `program` into `args`, after "-n 10", while the
    // environment stays as the kind alone decides.
    struct Row {
        Kind kind;
        bool use_nice;
        std::string program;
        Args args;
        bool bun_be_bun;
    } rows[] = {
        {Kind::Shipped, false, "/rt/kel", {"-e", "S", "--"}, true},
        {Kind::Bun, false, "/rt/bun", {"-e", "S", "--"}, false},
        {Kind::Node, false, "/rt/node", {"--input-type=module", "-e", "S", "--"}, false},
        {Kind::Node, true, nice, {"-n", "10", "/rt/node", "--input-type=module", "-e", "S", "--"},
         false},
        {Kind::Shipped, true, nice, {"-n", "10", "/rt/kel", "-e", "S", "--"}, true},
    };
    for (const auto& row : rows) {
        const fs::path exe = row.kind == Kind::Shipped ? "/rt/kel"
                             : row.kind == Kind::Bun   ? "/rt/bun"
                                                       : "/rt/node";
        auto command =
            VopJsRuntime::command_for_inline_script({row.kind, exe}, "S", row.use_nice);
        EXPECT_EQ(command.program, row.program);
        EXPECT_EQ(command.args, row.args);
        using Env = std::vector<std::pair<std::string, std::string>>;
        const Env expected_env = row.bun_be_bun ? Env{{"BUN_BE_BUN", "1"}} : Env{};
        EXPECT_EQ(command.env, expected_env);
    }
}

TEST(InlineScriptCommand, NiceFallsBackToTheOneOnPath) {
    test_support::TempDir dir;
    write_script(dir.path() / "nice", "exit 0\n");
    // PATH holds nothing but the temporary folder, so the nice written there is the only one to
    // fall back to.
    test_support::ScopedEnv path("PATH", dir.path().string());
    EXPECT_EQ(runtime::nice_program_from(dir.path() / "no-such-nice"),
              (dir.path() / "nice").string());
    EXPECT_EQ(runtime::nice_program_from("/usr/bin/nice"), "/usr/bin/nice");
}

TEST(InlineScriptCommand, ShippedRuntimeGetsTheScriptItsArgumentsAndThePlainRuntimeSwitch) {
    test_support::TempDir dir;
    const fs::path fake = dir.path() / "kel-runtime";
    // Brackets and one line per argument show where each ends: "two words" split at its space
    // would print [two] and [words].
    write_script(fake, "echo \"BUN_BE_BUN=$BUN_BE_BUN\"; for a in \"$@\"; do echo \"[$a]\"; done\n");
    auto command = VopJsRuntime::command_for_inline_script({Kind::Shipped, fake},
                                                           "print('x y')", true);
    command.arg("one").arg("two words");
    auto result = runtime::run_bounded(command, runtime::kCompileRunLimits);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_bytes,
              "BUN_BE_BUN=1\n[-e]\n[print('x y')]\n[--]\n[one]\n[two words]\n");
}

TEST(InlineScriptCommand, NodeRunsTheScriptAsAModuleWithItsArguments) {
    auto node = runtime::find_executable_in_path_or_fallbacks("node", {});
    // scripts/install-deps.sh installs node: its absence is a broken machine, not a reason to skip.
    ASSERT_TRUE(node) << "node is not installed";
    auto command = VopJsRuntime::command_for_inline_script(
        {Kind::Node, *node},
        "import { argv } from 'node:process'; console.log(JSON.stringify(argv.slice(1)));", true);
    // With -e there is no script path in argv, so slice(1) drops only node's own path and leaves
    // these two.
    command.arg("a").arg("b c");
    auto result = runtime::run_bounded(command, runtime::kCompileRunLimits);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status.code, 0) << result->stderr_bytes;
    EXPECT_EQ(result->stdout_bytes, "[\"a\",\"b c\"]\n");
}

}  // namespace
