/*
 * Looks up programs and app directories by testing candidate paths on disk in a fixed order and
 * returning the first that fits. Programs are sought along PATH, then among the caller's
 * fallbacks; an embedded app is sought beside the current app's package, then among the built-in
 * ones.
 */
#include "runtime/discovery.hpp"

#include <cstdlib>

#include "runtime/process_env.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

// The parent as a path component, treating a trailing separator as part of the last component.
OptPath parent_of(fs::path path) {
    if (!path.empty() && !path.has_filename()) path = path.parent_path();
    // An empty path or a bare root has no parent, which ends the upward walk.
    if (path.empty() || path == path.root_path()) return std::nullopt;
    return path.parent_path();
}

}  // namespace

bool has_vop_manifest(const fs::path& dir) {
    return regular_file_exists(dir / "app.vop") || regular_file_exists(dir / "app.json");
}

OptPath find_executable_in_path_or_fallbacks(std::string_view program,
                                             const std::vector<fs::path>& fallbacks) {
    if (const char* path_var = std::getenv("PATH")) {
        std::string_view rest(path_var);
        while (true) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            // Empty PATH entries, as in "/bin::/usr/bin", are skipped and do not stand for the
            // current directory.
            if (!entry.empty()) {
                fs::path candidate = fs::path(entry) / program;
                if (regular_file_exists(candidate)) return candidate;
            }
            // Must come before the prefix is removed: npos + 1 wraps to 0, which would test the
            // last entry forever.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& fallback : fallbacks) {
        if (regular_file_exists(fallback)) return fallback;
    }
    return std::nullopt;
}

bool is_safe_embed_slug(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    if (text.front() == '-' || text.back() == '-') return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

OptPath resolve_sibling_tinket_vop_dir(const fs::path& current_app_dir, std::string_view slug,
                                       const Locations& where) {
    if (!is_safe_embed_slug(slug)) return std::nullopt;
    // From "/apps/notes/.vop" with slug "mail", two steps up give "/apps", so "/apps/mail/.vop" is
    // tried.
    if (auto parent = parent_of(current_app_dir)) {
        if (auto grandparent = parent_of(*parent)) {
            fs::path beside = *grandparent / slug / ".vop";
            if (has_vop_manifest(beside)) return beside;
        }
    }
    return where.built_in_app(slug);
}

}  // namespace runtime
