/*
 * Runs a program as a child process and collects its exit code, its two output streams and its
 * running time. The argument and environment arrays are built before the fork, so the child only
 * redirects its output and executes. The parent drains both pipes until each reaches end of file,
 * and only then waits for the child.
 */
#include "run_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kel::testing {

ToolRun run_tool(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env,
                 const std::string& executable) {
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        // Names the caller mentions are left out here, so an override never appears twice and a
        // nullopt value removes the variable.
        if (!env.contains(name)) env_storage.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (value) env_storage.push_back(name + "=" + *value);
    std::vector<std::string> argv_storage{executable};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_storage) argv.push_back(a.data());
    for (auto& e : env_storage) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // Close-on-exec drops the child's spare pipe ends at execve, while the copies dup2 makes stay
    // open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        execve(argv_storage[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end, read would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ToolRun run;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buffer[4096];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can still be drained.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, size_t(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1; a failed execve gives 127.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

}  // namespace kel::testing
