#include "runtime/confined_run.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/diagnostics.hpp"
#include "runtime/runtime_texts.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSearchPath = "/usr/local/bin:/usr/bin:/bin";

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

bool unconfined_allowed() {
    const char* value = std::getenv(kUnconfinedSiteCodeVar);
    return value != nullptr && std::string_view(value) == "1";
}

// Why site code does not run here (`tool` is missing), and what to do about it.
std::string sandbox_missing(const std::string& tool, const std::string& package) {
    // The run knows no page or its language, so its refusal says it in both.
    constexpr std::string_view kText =
        "Site code runs only inside a sandbox, and {0} is not on PATH: "
        "install the {1} package, or set {2}=1 to run it without one.";
    const auto& texts = runtime_texts();
    return texts.format(kText, core::Language::en, {tool, package, kUnconfinedSiteCodeVar}) + "\n" +
           texts.format(kText, core::Language::zh, {tool, package, kUnconfinedSiteCodeVar});
}

}  // namespace

std::optional<fs::path> find_program(std::string_view program) {
    std::error_code ec;
    if (program.find('/') != std::string_view::npos) {
        auto canonical = fs::canonical(fs::path(program), ec);
        return ec ? std::nullopt : std::optional(canonical);
    }
    const std::string path = env_or("PATH", kSearchPath);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const fs::path candidate = fs::path(path.substr(start, end - start)) / program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            auto canonical = fs::canonical(candidate, ec);
            if (!ec) return canonical;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::expected<ChildCommand, std::string> confined_command(ChildCommand command,
                                                          const Confinement& confinement) {
    const auto program = find_program(command.program);
    const auto bwrap = find_program("bwrap");
    const auto prlimit = find_program("prlimit");
    if (!bwrap || !prlimit || !program) {
        // A program not found fails to start however it is wrapped: nothing of it runs.
        if (program) {
            if (!unconfined_allowed())
                return std::unexpected(!bwrap ? sandbox_missing("bwrap", "bubblewrap")
                                              : sandbox_missing("prlimit", "util-linux"));
            report_diagnostic(std::string("site code runs without the sandbox (") +
                              kUnconfinedSiteCodeVar + "=1)");
        }
        command.inherit_environment = false;
        command.env.insert(command.env.begin(),
                           {{"PATH", env_or("PATH", kSearchPath)},
                            {"LANG", "C.UTF-8"},
                            {"HOME", confinement.scratch.string()},
                            {"TMPDIR", confinement.scratch.string()}});
        return command;
    }

    ChildCommand outer;
    outer.program = bwrap->string();
    outer.working_dir = command.working_dir;
    std::vector<std::string> args;
    auto add = [&](std::initializer_list<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
    };
    add({"--unshare-all", "--die-with-parent", "--new-session", "--clearenv"});
    add({"--setenv", "PATH", kSearchPath, "--setenv", "LANG", "C.UTF-8", "--setenv", "HOME",
         "/tmp/home", "--setenv", "TMPDIR", "/tmp"});
    for (const auto& [name, value] : command.env) add({"--setenv", name, value});
    add({"--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc", "--proc", "/proc", "--dev",
         "/dev", "--tmpfs", "/tmp", "--dir", "/tmp/home"});
    // Merged-/usr systems link these into /usr; others hold them as folders of their own.
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        std::error_code ec;
        if (fs::is_symlink(top, ec)) {
            add({"--symlink", fs::read_symlink(top, ec).string(), top});
        } else if (fs::is_directory(top, ec)) {
            add({"--ro-bind", top, top});
        }
    }
    std::vector<fs::path> shown = confinement.read_only;
    shown.push_back(program->parent_path());
    shown.push_back(prlimit->parent_path());
    for (const auto& path : shown) {
        std::error_code ec;
        const auto canonical = fs::canonical(path, ec);
        if (!ec && canonical.string().starts_with("/usr/")) continue;  // already there
        if (!ec) add({"--ro-bind", canonical.string(), canonical.string()});
    }
    if (command.working_dir) add({"--chdir", command.working_dir->string()});
    // The limits are set by the sandbox's first process, not before it: a user namespace keeps
    // the process limit its maker had as the bound for all of the user's processes, while a limit
    // set inside counts the sandbox's alone.
    const std::string data = std::to_string(confinement.max_data_bytes);
    const std::string cpu = std::to_string(confinement.max_cpu_seconds);
    const std::string processes = std::to_string(confinement.max_processes);
    add({"--", prlimit->string(), "--data=" + data + ":" + data, "--cpu=" + cpu + ":" + cpu,
         "--nproc=" + processes + ":" + processes, "--core=0:0", "--", program->string()});
    args.insert(args.end(), command.args.begin(), command.args.end());
    outer.args = std::move(args);
    return outer;
}

}  // namespace runtime
