#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// An X server of the test's own, on the display it picks, ended with the object: windows of other
// tests cannot reach it, nor a tray host or a listening mode set up on it reach them.
// `listen` are the server's listening switches ("-nolisten tcp", "-listen tcp -nolisten unix");
// `host` names the display's host ("localhost" for a server reached over TCP).
class PrivateXServer {
public:
    explicit PrivateXServer(std::string screen = "1920x1080x24",
                            std::vector<std::string> listen = {"-nolisten", "tcp"},
                            std::string host = {}) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", std::move(screen)};
        args.insert(args.end(), listen.begin(), listen.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The server writes the number and a line feed, not always in one write: read to the end
        // of the line (or until it exits) before trusting the number.
        std::string number;
        char c = 0;
        while (pid_ > 0 && number.size() < 16 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        ::close(fds[0]);
        if (c == '\n' && !number.empty()) display_ = host + ":" + number;
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    // Empty when no server could be started.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace test_support
