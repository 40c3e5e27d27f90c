#pragma once

// The program as a person starts it: one kel-desktop process with its own home and environment,
// and the shell helpers the window tests drive it with.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace desktop_process {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    pclose(pipe);
    return out;
}

// Polls `done` until it holds or the bound passes.
template <typename Pred>
inline bool wait_until(Pred done, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// One run of kel-desktop with its own home, port and environment, standard error kept in a file;
// the build's program unless another is named, started in `folder` when one is given.
class Desktop {
public:
    Desktop(const fs::path& home, std::map<std::string, std::string> env,
            std::vector<std::string> args = {}, const std::string& program = KEL_DESKTOP_BINARY,
            const std::optional<fs::path>& folder = std::nullopt,
            const std::string& stderr_name = "kel-desktop.err")
        : stderr_file_(home / stderr_name) {
        env.try_emplace("HOME", home.string());
        env.try_emplace("XDG_CONFIG_HOME", (home / ".config").string());
        env.try_emplace("XDG_CACHE_HOME", (home / ".cache").string());
        env.try_emplace("XDG_DATA_HOME", (home / ".local/share").string());
        env.try_emplace("XDG_STATE_HOME", (home / ".local/state").string());
        env.try_emplace("KEL_STANDIN_TOOL_LOG", (home / "tool.log").string());
        // The program follows the desktop's language: the pages these tests expect are English.
        env.try_emplace("LANG", "C.UTF-8");
        env.try_emplace("LC_ALL", "");
        env.try_emplace("LC_MESSAGES", "");
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        merged.erase("KEL_HOME");
        for (auto& [k, v] : env) merged[k] = v;
        std::vector<std::string> env_text;
        for (auto& [k, v] : merged) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Desktop() {
        if (pid_ > 0 && !exit_status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    std::string stderr_text() const { return read_file(stderr_file_); }

    bool exited() {
        if (exit_status_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    // The exit status once the process has ended within the bound; -1 for a signal or no end.
    int wait_exit(std::chrono::milliseconds bound) {
        wait_until([&] { return exited(); }, bound);
        return exit_status_.value_or(-1);
    }

    // The X window id of the process's first shown window, once one shows; empty when none does.
    std::string first_window(std::chrono::milliseconds bound = 60s) {
        std::string found;
        wait_until(
            [&] {
                found = run_capture("xdotool search --all --onlyvisible --pid " + std::to_string(pid_) +
                                    " 2>/dev/null");
                return !found.empty() || exited();
            },
            bound);
        if (const auto nl = found.find('\n'); nl != std::string::npos) found.resize(nl);
        return found;
    }

    // The X window id of the top-level window with this title, once it appears.
    std::string find_window(const std::string& title, const std::string& display = {},
                            std::chrono::milliseconds bound = 60s) {
        std::string found;
        const std::string prefix = display.empty() ? "" : "DISPLAY=" + display + " ";
        wait_until(
            [&] {
                // --all: this process's window of that name, not any window of either.
                found = run_capture(prefix + "xdotool search --all --onlyvisible --pid " +
                                    std::to_string(pid_) + " --name '^" + title + "$' 2>/dev/null");
                return !found.empty() || exited();
            },
            bound);
        if (const auto nl = found.find('\n'); nl != std::string::npos) found.resize(nl);
        return found;
    }

private:
    fs::path stderr_file_;
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
};

// A private session bus with the accessibility bus and registry a desktop session starts, for a
// program and the AT-SPI client library to meet on; stopped with this.
class AccessibilityBus {
public:
    AccessibilityBus() {
        // The session bus, forked away; its address and process id come on two lines.
        std::istringstream lines(run_capture("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        std::string pid;
        std::getline(lines, address_);
        std::getline(lines, pid);
        if (address_.empty() || pid.empty()) return;
        bus_pid_ = pid_t(std::stoi(pid));
        const std::string launcher =
            run_capture(on_bus() + "sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately "
                                   ">/dev/null 2>&1 & echo $!'");
        if (!launcher.empty()) launcher_pid_ = pid_t(std::stoi(launcher));
    }
    ~AccessibilityBus() {
        if (launcher_pid_ > 0) ::kill(launcher_pid_, SIGTERM);
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool started() const { return bus_pid_ > 0 && launcher_pid_ > 0; }
    const std::string& address() const { return address_; }
    // A shell command's prefix that puts it on this bus.
    std::string on_bus() const { return "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' "; }
    // What the program needs in its environment to answer screen readers on this bus.
    std::map<std::string, std::string> program_env() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    }

private:
    std::string address_;
    pid_t bus_pid_ = -1;
    pid_t launcher_pid_ = -1;
};

}  // namespace desktop_process
