#pragma once

// Runs the system keychain tool with a hard deadline. Secrets go to its standard input, never on
// its command line, where any process could read them.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace auth {

// Arguments and optional standard input → the tool's standard output, or an error message.
using KeychainToolRunner = std::function<std::expected<std::string, std::string>(
    const std::vector<std::string>& args, const std::optional<std::string>& input)>;

// The Secret Service command-line tool, run by absolute path so PATH cannot substitute another.
inline constexpr const char* kSecretToolPath = "/usr/bin/secret-tool";
inline constexpr std::chrono::seconds kKeychainToolDeadline{5};

// Starts `program` with `args`, feeds `input`, collects standard output on a reader thread and
// kills the child once `deadline` has passed. Error labels use the program's file name.
std::expected<std::string, std::string> run_with_deadline(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args,
                                                          const std::optional<std::string>& input,
                                                          std::chrono::milliseconds deadline);

// run_with_deadline on the secret tool with the 5-second deadline.
std::expected<std::string, std::string> run_secret_tool(const std::vector<std::string>& args,
                                                        const std::optional<std::string>& input);

}  // namespace auth
