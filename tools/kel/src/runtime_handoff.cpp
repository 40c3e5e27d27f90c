/*
 * Looks for a JavaScript runtime on disk and replaces the running process with it, passing the
 * caller's arguments along. bun is searched for on PATH, then under HOME, then in /usr/local/bin;
 * node is searched for on PATH only. A successful execv does not return, so reaching the statement
 * after it means that the attempt failed, and control falls through to the next runtime and
 * finally to the error exit.
 */
#include "runtime_handoff.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kel {
namespace {

bool is_executable(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> first_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry is skipped here, not read as the current directory.
        if (dir.empty()) continue;
        auto candidate = std::filesystem::path(dir) / name;
        if (is_executable(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_bun() {
    if (auto on_path = first_on_path("bun")) return on_path;
    if (const char* home = std::getenv("HOME")) {
        auto candidate = std::filesystem::path(home) / ".bun/bin/bun";
        if (is_executable(candidate)) return candidate;
    }
    if (is_executable("/usr/local/bin/bun")) return std::filesystem::path("/usr/local/bin/bun");
    return std::nullopt;
}

}  // namespace

int hand_off_to_javascript_runtime(int argc, char** argv) {
    std::vector<char*> args;
    if (auto bun = find_bun()) {
        // args points into this string, so it must stay alive until execv is called.
        std::string program = bun->string();
        args.push_back(program.data());
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
    }
    if (auto node = first_on_path("node")) {
        std::string program = node->string();
        std::string module_mode = "--input-type=module";
        // A failed bun attempt leaves pointers behind, one of them into a string already
        // destroyed, so the list is rebuilt.
        args.clear();
        args.push_back(program.data());
        args.push_back(module_mode.data());
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
    }
    std::fputs("kel-linux-x64: no JavaScript runtime (bun or node) found\n", stderr);
    return 127;
}

}  // namespace kel
