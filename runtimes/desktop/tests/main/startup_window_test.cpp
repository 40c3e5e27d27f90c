/*
 * Starts the desktop binary as a child process and polls xdotool for a window of that process with
 * the exact title, for up to 20 seconds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* pipe = popen(cmd.c_str(), "r");
    // A failed popen gives an empty string, which the polling loop reads as no window yet.
    if (pipe == nullptr) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    pclose(pipe);
    return out;
}

}  // namespace

TEST(StartupWindow, OpensTitledWindowUnderDisplay) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    const char* binary = KEL_DESKTOP_BINARY;
    char* const argv[] = {const_cast<char*>(binary), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary, nullptr, nullptr, argv, environ), 0);

    std::string found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (found.empty() && std::chrono::steady_clock::now() < deadline) {
        found = run_capture("xdotool search --pid " + std::to_string(pid) +
                            " --name '^KEL Desktop$' 2>/dev/null");
        if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The child is stopped and reaped before the result is judged, so a failed search does not
    // leave it running.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_FALSE(found.empty()) << "no window titled \"KEL Desktop\" appeared";
}
