#pragma once

// A stand-in JavaScript runtime for the compile tests: a shell script that records its arguments
// and prints what the test put in place, with the exit code the test chose.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_paths.hpp"
#include "test_files.hpp"
#include "runtime/vop_compile.hpp"

namespace runtime_tests {

class StandInRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path script = tmp_.path() / "fake-runtime";
        write_file(script, "#!/bin/sh\ndir='" + tmp_.path().string() +
                               "'\n"
                               "printf '%s\\0' \"$@\" > \"$dir/args\"\n"
                               "cat \"$dir/out\"\n"
                               "cat \"$dir/err\" >&2\n"
                               "exit $(cat \"$dir/code\")\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        tools_ = runtime::VopCompileTools{
            runtime::VopCompilerModules{runtime::VopCompilerModules::Kind::Source,
                                        "/repo/vop-dsl.ts", "/repo/vop-includes.ts"},
            runtime::VopJsRuntime{runtime::VopJsRuntime::Kind::Bun, script}};
        child_prints("{}", "", 0);
    }

    void child_prints(std::string_view out, std::string_view err = "", int code = 0) {
        write_file(tmp_.path() / "out", out);
        write_file(tmp_.path() / "err", err);
        write_file(tmp_.path() / "code", std::to_string(code));
    }

    // Every argument the runtime got: "-e", the script, "--", then the script's own.
    std::vector<std::string> all_args() const {
        const std::string all = read_file(tmp_.path() / "args");
        std::vector<std::string> args;
        std::size_t start = 0;
        for (std::size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1) {
            args.push_back(all.substr(start, nul - start));
        }
        EXPECT_GE(args.size(), 3u);
        if (args.size() >= 3) {
            EXPECT_EQ(args.at(0), "-e");
            EXPECT_EQ(args.at(2), "--");
        }
        return args;
    }
    // The script's own arguments: what follows "-e {script} --".
    std::vector<std::string> script_args() const {
        auto args = all_args();
        return args.size() < 3 ? args : std::vector<std::string>(args.begin() + 3, args.end());
    }
    std::string script_text() const {
        auto args = all_args();
        return args.size() < 2 ? std::string() : args.at(1);
    }

    test_support::TempDir tmp_;
    runtime::VopCompileTools tools_;
    std::string diagnostics_;
};

}  // namespace runtime_tests
