#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runtime {

// A child process to start: `program` is a path, or a bare name looked up on PATH. The child
// inherits this process's environment (unless `inherit_environment` is false) plus `env` (which
// overrides inherited values) and runs in `working_dir` when one is given, else in the caller's
// current directory.
struct ChildCommand {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::filesystem::path> working_dir;
    bool inherit_environment = true;

    ChildCommand& arg(std::string value) {
        args.push_back(std::move(value));
        return *this;
    }
};

struct RunLimits {
    std::size_t max_stdout_bytes = 0;
    std::size_t max_stderr_bytes = 0;
    std::uint64_t max_rss_kib = 0;  // 0: no memory probe
    std::chrono::nanoseconds timeout{0};
};

// The limits page compiles run under.
inline constexpr RunLimits kCompileRunLimits{
    .max_stdout_bytes = 64u * 1024 * 1024,
    .max_stderr_bytes = 1024 * 1024,
    .max_rss_kib = 2u * 1024 * 1024,
    .timeout = std::chrono::seconds(60),
};

struct ExitStatus {
    std::optional<int> code;    // set when the child exited
    std::optional<int> signal;  // set when a signal ended it
    bool success() const { return code == 0; }
};

struct ChildOutput {
    ExitStatus status;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Runs the child to its end under the limits and returns what it printed, or one error text naming
// the limit that stopped it. A non-zero exit is not an error here. The child runs in its own
// process group, so a cap stops whatever it started too. Blocks the caller.
std::expected<ChildOutput, std::string> run_bounded(ChildCommand command, const RunLimits& limits);

// A duration as the run errors write it: whole or fractional seconds with the unit "s".
std::string format_seconds(std::chrono::nanoseconds duration);

}  // namespace runtime
