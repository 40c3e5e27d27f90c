#pragma once

// The owner the development daemon signs in as, named by its script rather than after the account
// running it, so a picture drawn signed in shows the same initials for anyone. Header-only, for the
// benchmarks too, which link no test framework.

#include <filesystem>
#include <fstream>

namespace test_support {

inline constexpr const char* kDaemonOwner = "Test Owner";

// Writes the script the daemon of this home reads however it is started (the program's own start
// of it too).
inline void name_the_daemon_owner(const std::filesystem::path& home) {
    const std::filesystem::path fixtures = home / ".kel" / "root" / ".daemon";
    std::filesystem::create_directories(fixtures);
    std::ofstream(fixtures / "script.json")
        << R"({"identity":{"displayName":")" << kDaemonOwner << R"("}})";
}

}  // namespace test_support
