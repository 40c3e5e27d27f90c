/*
 * Finds out which files a process has mapped and how much memory they hold, from the text the
 * kernel gives under /proc and from the dynamic loader's own listing. Three of the functions read
 * a live process, while libraries_before_main() starts the binary in a mode that only lists its
 * libraries. A source that cannot be read gives an empty set, false or 0, not an error.
 */
#include "support/process_maps.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace test_support {

std::set<std::string> mapped_files(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> names;
    for (std::string line; std::getline(maps, line);) {
        // Lines without a slash, such as "[heap]", name no file. The set joins the several
        // mappings of one library.
        const auto slash = line.rfind('/');
        if (slash != std::string::npos) names.insert(line.substr(slash + 1));
    }
    return names;
}

bool maps_file(pid_t pid, const std::string& prefix) {
    for (const auto& name : mapped_files(pid))
        if (name.starts_with(prefix)) return true;
    return false;
}

long resident_code_kib(const std::string& part) {
    std::ifstream smaps("/proc/self/smaps");
    long kib = 0, rss = 0;
    bool counting = false;
    for (std::string line; std::getline(smaps, line);) {
        const auto space = line.find(' ');
        // Only a mapping's first line has a dash before its first space, as in "1000-2000 r-xp";
        // there the write flag stands two characters after the space.
        if (space != std::string::npos && line.find('-') < space) {
            // address range, then permissions: read, write, ...
            counting = line.find(part) != std::string::npos && line.compare(space + 2, 1, "w") != 0;
        } else if (counting && line.starts_with("Rss:")) {
            rss = std::atol(line.c_str() + 4);
        } else if (counting && line.starts_with("Anonymous:")) {
            // A mapping with any private copied page is left out whole: Rss 120 with Anonymous 0
            // adds 120, with Anonymous 4 nothing.
            if (std::atol(line.c_str() + 10) == 0) kib += rss;
        }
    }
    return kib;
}

std::set<std::string> libraries_before_main(const std::string& binary) {
    std::set<std::string> names;
    int fds[2];
    if (::pipe(fds) != 0) return names;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string path = binary;
    std::string trace = "LD_TRACE_LOADED_OBJECTS=1";
    char* argv[] = {path.data(), nullptr};
    // The whole environment of the child, so library paths or preloads set for the test do not
    // change the list.
    char* envp[] = {trace.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Read to the end before waiting, as a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fds[0]);
    if (spawned != 0) return names;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Lines read "\tlibfoo.so.1 => /lib/.../libfoo.so.1 (0x…)": the first word is the soname.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        // Without a slash rfind gives npos, and npos + 1 is 0, so the word is kept whole.
        if (words >> first) names.insert(first.substr(first.rfind('/') + 1));
    }
    return names;
}

}  // namespace test_support
