#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bounded_run.hpp"

namespace runtime {

// What code a page brings (a site's components) may reach while it runs.
struct Confinement {
    std::vector<std::filesystem::path> read_only;  // besides the system's own folders
    std::filesystem::path scratch;                 // an empty folder of the caller's
    // What each of its processes may take, whatever it starts: heap, processor time, and the
    // processes and threads of the sandbox together (counted inside it, not the user's others).
    std::uint64_t max_data_bytes = 2ull << 30;
    std::uint32_t max_cpu_seconds = 120;
    std::uint32_t max_processes = 256;
};

// Set to "1", site code runs without the sandbox where bubblewrap is missing; unset, it does not
// run there at all.
inline constexpr const char* kUnconfinedSiteCodeVar = "KEL_DESKTOP_SITE_UNCONFINED";

// The first executable of that name on PATH, canonical; a path is made canonical as it stands.
std::optional<std::filesystem::path> find_program(std::string_view program);

// `command` wrapped to run shut in. With bubblewrap (`bwrap` on PATH) and `prlimit`: new user,
// mount, pid, network, IPC and UTS namespaces, the system's folders, `read_only` and the program's
// own folder mounted read-only, an empty temporary folder as HOME and /tmp, no inherited
// environment, no network, the limits (set inside the sandbox, so the process count is the
// sandbox's own), no core files, and everything it started ended with it (setsid escapes a process
// group, not a pid namespace). Without either, the error says what to install (in English, then
// in Chinese: it is shown before any page's language is known), unless `kUnconfinedSiteCodeVar` is
// "1": then a fresh HOME and temporary folder (the scratch folder) and no inherited environment
// but PATH and LANG, the bounded run ending its process group, and a diagnostic line saying so.
// A program not found is left for the run to fail to start.
std::expected<ChildCommand, std::string> confined_command(ChildCommand command,
                                                          const Confinement& confinement);

}  // namespace runtime
