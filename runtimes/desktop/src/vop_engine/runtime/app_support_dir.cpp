/*
 * Builds the data directory's path from environment variables alone, without checking that it
 * exists or creating it. The optional form does the choosing, and the other adds a fallback under
 * "/tmp".
 */
#include "vop_engine/runtime/app_support_dir.hpp"

#include "vop_engine/runtime/process_env.hpp"

namespace vop {

std::optional<std::filesystem::path> user_application_support_dir() {
#if defined(__APPLE__)
    const auto home = runtime::env_text("HOME");
    // An empty value counts as unset; joined as it is, it would give a path relative to the
    // current directory.
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home) / "Library/Application Support";
#else
    // A relative $XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    if (const auto xdg = runtime::env_text("XDG_DATA_HOME");
        xdg && !xdg->empty() && xdg->front() == '/') {
        return std::filesystem::path(*xdg);
    }
    const auto home = runtime::env_text("HOME");
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home) / ".local/share";
#endif
}

std::filesystem::path application_support_dir() {
    if (auto dir = user_application_support_dir()) return *dir;
#if defined(__APPLE__)
    // Keeps the usual subdirectories, so the layout below the base stays the same.
    return std::filesystem::path("/tmp") / "Library/Application Support";
#else
    return std::filesystem::path("/tmp") / ".local/share";
#endif
}

}  // namespace vop
