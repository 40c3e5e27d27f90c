#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/bounded_run.hpp"

namespace runtime {

// What code a page brings (a site's components) may reach while it runs.
struct Confinement {
    std::vector<std::filesystem::path> read_only;  // besides the system's own folders
    std::filesystem::path scratch;                 // an empty folder of the caller's
    std::uint64_t max_data_bytes = 2ull << 30;     // its heap, whatever it starts
};

// The first executable of that name on PATH, canonical; a path is made canonical as it stands.
std::optional<std::filesystem::path> find_program(std::string_view program);

// `command` wrapped to run shut in. With bubblewrap (`bwrap` on PATH): new user, mount, pid,
// network, IPC and UTS namespaces, the system's folders, `read_only` and the program's own folder
// mounted read-only, an empty temporary folder as HOME and /tmp, no inherited environment, no
// network, the data-size limit, and everything it started ended with it (setsid escapes a process
// group, not a pid namespace). Without bubblewrap: a fresh HOME and temporary folder (the scratch
// folder) and no inherited environment but PATH and LANG; the bounded run ends its process group.
ChildCommand confined_command(ChildCommand command, const Confinement& confinement);

}  // namespace runtime
