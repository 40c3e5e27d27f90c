/*
 * Picks a base directory for each kind of file from the environment, then puts the application's
 * folder under it. Nothing here touches the disk, so a returned path may not exist yet.
 */
#include "runtime/app_support_dir.hpp"

#include "runtime/process_env.hpp"

namespace vop {

namespace {

// Unset, empty and relative values all count as absent, so the caller moves on to its next choice.
std::optional<std::filesystem::path> absolute_env_path(const char* name) {
    const auto value = runtime::env_text(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

}  // namespace

std::optional<std::filesystem::path> base_dir(BaseDirKind kind) {
#if defined(__APPLE__)
    const auto home = absolute_env_path("HOME");
    if (!home) return std::nullopt;
    return *home / (kind == BaseDirKind::Cache ? "Library/Caches" : "Library/Application Support");
#else
    struct Base {
        const char* variable;
        const char* under_home;
    };
    // Indexed by the enum's value, so the rows must keep the order of BaseDirKind: Cache is 1 and
    // picks XDG_CACHE_HOME.
    static constexpr Base kBases[] = {{"XDG_CONFIG_HOME", ".config"},
                                      {"XDG_CACHE_HOME", ".cache"},
                                      {"XDG_DATA_HOME", ".local/share"},
                                      {"XDG_STATE_HOME", ".local/state"}};
    const Base& base = kBases[static_cast<int>(kind)];
    if (auto chosen = absolute_env_path(base.variable)) return chosen;
    const auto home = absolute_env_path("HOME");
    if (!home) return std::nullopt;
    return *home / base.under_home;
#endif
}

std::expected<AppDirs, std::string> app_dirs(std::string_view folder) {
    AppDirs dirs;
    const std::pair<BaseDirKind, std::filesystem::path*> kinds[] = {{BaseDirKind::Config, &dirs.config},
                                                                    {BaseDirKind::Cache, &dirs.cache},
                                                                    {BaseDirKind::Data, &dirs.data},
                                                                    {BaseDirKind::State, &dirs.state}};
    // Pairing each kind with the field it fills lets one loop serve all four. The first kind
    // without a base fails the whole call, so callers never see a partly filled result.
    for (const auto& [kind, out] : kinds) {
        auto base = base_dir(kind);
        if (!base) {
            return std::unexpected(
                "no home directory: HOME is unset or not an absolute path (set it, or each of "
                "XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and XDG_STATE_HOME)");
        }
        *out = *base / folder;
    }
    return dirs;
}

}  // namespace vop
