/*
 * Probes a fixed list of places in order, those relative to the executable before the home
 * directory, and returns the first path that is a regular file; whether it may be executed is not
 * checked.
 */
#include "vop_engine/runtime/kel_tool_locate.hpp"

#include "vop_engine/runtime/process_env.hpp"

namespace vop {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> existing_file(fs::path candidate) {
    if (runtime::regular_file_exists(candidate)) return candidate;
    return std::nullopt;
}

// With HOME unset or not valid UTF-8 there is nowhere to look, which counts as not found.
std::optional<fs::path> under_home(const fs::path& relative) {
    auto home = runtime::env_text("HOME");
    if (!home) return std::nullopt;
    return existing_file(fs::path(*home) / relative);
}

}  // namespace

std::optional<fs::path> locate_kel_bun_binary_from(const std::optional<fs::path>& exe_path,
                                                   bool extra_places) {
    // Without an executable path, or with one that names no directory, only the home directory is
    // left to try, and only with `extra_places`.
    if (exe_path && exe_path->has_parent_path()) {
        const fs::path exe_dir = exe_path->parent_path();
        if (auto found = existing_file(exe_dir / "../Resources/bin" / kShippedRuntimeFileName)) {
            return found;
        }
        if (!extra_places) return std::nullopt;
        for (const char* up : {"../../../node/bin", "../../../../node/bin"}) {
            if (auto found = existing_file(exe_dir / up / kShippedRuntimeFileName)) return found;
        }
    }
    if (!extra_places) return std::nullopt;
    return under_home(fs::path(".kel/bin") / kShippedRuntimeFileName);
}

std::optional<fs::path> locate_kel_cli_binary() {
    if (auto runtime_binary = locate_kel_bun_binary_from(runtime::current_exe_path(), true)) {
        return runtime_binary;
    }
    return under_home(".kel/bin/kel");
}

}  // namespace vop
