/*
 * Builds ordered lists of candidate paths from the executable, the repository, the current
 * directory and the environment, and returns the first that passes a file or directory test. The
 * order is the policy: for the JavaScript runtime and the compiler modules, what ships beside the
 * executable comes before development or system copies. Functions without the `_from` suffix
 * mostly just supply the real anchors to the ones that have it. A missing anchor drops its
 * candidates and is not an error.
 */
#include "vop_engine/runtime/discovery.hpp"


#include "build_info.hpp"
#include "vop_engine/runtime/kel_tool_locate.hpp"
#include "vop_engine/runtime/process_env.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRepoMarker = "packages/vop/src/vop-dsl.ts";
constexpr const char* kIncludesModule = "packages/vop/src/vop-includes.ts";
constexpr const char* kRepoBuiltModule = "packages/vop/dist/index.mjs";

// A bare file name such as "app" has no parent path and gives none, so the candidates beside the
// executable are left out instead of being resolved against the current directory.
OptPath exe_dir_of(const OptPath& exe_path) {
    if (!exe_path || !exe_path->has_parent_path()) return std::nullopt;
    return exe_path->parent_path();
}

// The first candidate that passes `accept`.
template <typename Accept>
OptPath first_of(const std::vector<fs::path>& candidates, Accept accept) {
    for (const auto& candidate : candidates) {
        if (accept(candidate)) return candidate;
    }
    return std::nullopt;
}

// Requires a manifest, so a directory that merely exists does not hide a usable one later in the
// list.
OptPath first_app_dir(const std::vector<fs::path>& candidates) {
    return first_of(candidates, has_vop_manifest);
}

// The tinket templates "../Resources/tinkets/{}/.vop" and "../../../../tinkets/{}/.vop" beside
// the executable, then "tinkets/{}/.vop" and "../../tinkets/{}/.vop" under the current directory.
std::vector<fs::path> tinket_candidates(std::string_view name, const OptPath& exe_path,
                                        const OptPath& cwd) {
    std::vector<fs::path> candidates;
    if (auto exe_dir = exe_dir_of(exe_path)) {
        candidates.push_back(*exe_dir / fs::path("../Resources/tinkets") / name / ".vop");
        candidates.push_back(*exe_dir / fs::path("../../../../tinkets") / name / ".vop");
    }
    if (cwd) {
        candidates.push_back(*cwd / fs::path("tinkets") / name / ".vop");
        candidates.push_back(*cwd / fs::path("../../tinkets") / name / ".vop");
    }
    return candidates;
}

// The parent as a path component, treating a trailing separator as part of the last component.
OptPath parent_of(fs::path path) {
    // "/t/a/" has an empty last component, and its parent_path is just "/t/a"; dropping the
    // separator first makes the answer "/t", the same as for "/t/a".
    if (!path.empty() && !path.has_filename()) path = path.parent_path();
    // Stops at the root, whose parent_path is the root itself and would otherwise look like a real
    // parent.
    if (path.empty() || path == path.root_path()) return std::nullopt;
    return path.parent_path();
}

}  // namespace

bool has_vop_manifest(const fs::path& dir) {
    return regular_file_exists(dir / "app.vop") || regular_file_exists(dir / "app.json");
}

OptPath find_executable_in_path_or_fallbacks(std::string_view program,
                                             const std::vector<fs::path>& fallbacks) {
    // Directories in PATH are tried in their order, and the fallbacks only after all of them. The
    // test is for a regular file; whether it may be executed is not looked at.
    if (const char* path_var = std::getenv("PATH")) {
        std::string_view rest(path_var);
        while (true) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            // Empty entries, as in "/a::/b", are skipped; joined with the program name they would
            // mean a file in the current directory.
            if (!entry.empty()) {
                fs::path candidate = fs::path(entry) / program;
                if (regular_file_exists(candidate)) return candidate;
            }
            // Tested after the entry was tried, so the last one, which has no colon behind it, is
            // searched too.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return first_of(fallbacks, regular_file_exists);
}

std::optional<VopJsRuntime> discover_vop_js_runtime_with(const OptPath& exe_path,
                                                         bool extended_search, bool allow_node) {
    // Preference runs from the shipped runtime to Bun and then to Node. The kind is returned with
    // the path so that the caller can tell which one it got.
    if (auto shipped = vop::locate_kel_bun_binary_from(exe_path, extended_search)) {
        return VopJsRuntime{VopJsRuntime::Kind::Shipped, *shipped};
    }
    std::vector<fs::path> bun_fallbacks;
    // The fixed install locations join in only for an extended search; without it, Bun and Node
    // are found through PATH alone.
    if (extended_search) {
        if (auto home = env_text("HOME")) bun_fallbacks.push_back(fs::path(*home) / ".bun/bin/bun");
        bun_fallbacks.emplace_back("/opt/homebrew/bin/bun");
        bun_fallbacks.emplace_back("/usr/local/bin/bun");
    }
    if (auto bun = find_executable_in_path_or_fallbacks("bun", bun_fallbacks)) {
        return VopJsRuntime{VopJsRuntime::Kind::Bun, *bun};
    }
    // A caller that rules Node out gets none here, even if Node is installed.
    if (!allow_node) return std::nullopt;
    std::vector<fs::path> node_fallbacks;
    if (extended_search) {
        node_fallbacks.emplace_back("/opt/homebrew/bin/node");
        node_fallbacks.emplace_back("/usr/local/bin/node");
    }
    if (auto node = find_executable_in_path_or_fallbacks("node", node_fallbacks)) {
        return VopJsRuntime{VopJsRuntime::Kind::Node, *node};
    }
    return std::nullopt;
}

std::optional<VopCompilerModules> discover_vop_compiler_modules_with(const OptPath& exe_path,
                                                                     const OptPath& repo_root) {
    using Kind = VopCompilerModules::Kind;
    const auto exe_dir = exe_dir_of(exe_path);
    if (exe_dir) {
        fs::path resources = *exe_dir / "../Resources/vop/index.mjs";
        if (regular_file_exists(resources)) return VopCompilerModules{Kind::Built, resources, {}};
    }
    if (!repo_root) return std::nullopt;
    fs::path source = *repo_root / kRepoMarker;
    fs::path includes = *repo_root / kIncludesModule;
    // The source form needs both modules. If either is missing, the search goes on to the built
    // module instead of returning half a pair.
    if (regular_file_exists(source) && regular_file_exists(includes)) {
        return VopCompilerModules{Kind::Source, source, includes};
    }
    fs::path built = *repo_root / kRepoBuiltModule;
    if (regular_file_exists(built)) return VopCompilerModules{Kind::Built, built, {}};
    if (exe_dir) {
        // Last resort for an executable inside a build tree, at two possible depths. It is reached
        // only when a repository root was given but held neither form.
        auto above = first_of({*exe_dir / "../../../packages/vop/dist/index.mjs",
                               *exe_dir / "../../../../packages/vop/dist/index.mjs"},
                              regular_file_exists);
        if (above) return VopCompilerModules{Kind::Built, *above, {}};
    }
    return std::nullopt;
}

OptPath discover_repo_root_from(const fs::path& source_dir, const OptPath& cwd) {
    std::vector<fs::path> candidates{source_dir / "../.."};
    if (cwd) {
        candidates.push_back(*cwd);
        candidates.push_back(*cwd / "../..");
    }
    return first_of(candidates,
                    [](const fs::path& root) { return regular_file_exists(root / kRepoMarker); });
}

OptPath discover_repo_root() {
    return discover_repo_root_from(build_info::source_dir, current_dir());
}

OptPath discover_vaultrin_vop_dir_from(const std::optional<std::string>& env_override,
                                       const OptPath& exe_path, const OptPath& cwd) {
    std::vector<fs::path> candidates;
    // The override is only the first candidate and still needs a manifest; a wrong path falls
    // through to the usual places without a message.
    if (env_override) candidates.emplace_back(*env_override);
    for (auto& c : tinket_candidates("vaultrin", exe_path, cwd)) candidates.push_back(std::move(c));
    return first_app_dir(candidates);
}

OptPath discover_vaultrin_vop_dir() {
    return discover_vaultrin_vop_dir_from(env_text("KEL_VOP_APP_DIR"), current_exe_path(),
                                          current_dir());
}

OptPath discover_showcase_dsl_vop_dir_from(const fs::path& source_dir, const OptPath& cwd) {
    std::vector<fs::path> candidates{source_dir / "../../tinkets/showcase-dsl/.vop"};
    if (cwd) {
        candidates.push_back(*cwd / "tinkets/showcase-dsl/.vop");
        candidates.push_back(*cwd / "../../tinkets/showcase-dsl/.vop");
    }
    // Accepts a directory by its "pages" subdirectory, so unlike the other app lookups it does not
    // ask for a manifest.
    return first_of(candidates, [](const fs::path& dir) { return directory_exists(dir / "pages"); });
}

OptPath discover_showcase_dsl_vop_dir() {
    return discover_showcase_dsl_vop_dir_from(build_info::source_dir, current_dir());
}

OptPath discover_bundled_tinket_vop_dir_from(std::string_view name, const OptPath& exe_path,
                                             const OptPath& cwd) {
    return first_app_dir(tinket_candidates(name, exe_path, cwd));
}

OptPath discover_bundled_tinket_vop_dir(std::string_view name) {
    return discover_bundled_tinket_vop_dir_from(name, current_exe_path(), current_dir());
}

bool is_safe_embed_slug(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    if (text.front() == '-' || text.back() == '-') return false;
    for (char c : text) {
        // With neither "." nor "/" in the set, "..", "a/b" and absolute paths all fail, which
        // keeps the slug to one path segment. Capitals fail too, while "_" may stand at either
        // end.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

OptPath resolve_sibling_tinket_vop_dir(const fs::path& current_app_dir, std::string_view slug,
                                       const OptPath& exe_path, const OptPath& repo_root,
                                       bool extended_search) {
    // Comes before any path is built, because the slug is joined into each candidate below.
    if (!is_safe_embed_slug(slug)) return std::nullopt;
    std::vector<fs::path> candidates;
    if (auto parent = parent_of(current_app_dir)) {
        // Two steps up lead from an app directory to the folder that holds its siblings: for
        // "/t/one/.vop" and slug "two", the parent is "/t/one", the grandparent "/t" and the
        // candidate "/t/two/.vop".
        if (auto grandparent = parent_of(*parent)) {
            candidates.push_back(*grandparent / slug / ".vop");
        }
    }
    if (auto exe_dir = exe_dir_of(exe_path)) {
        candidates.push_back(*exe_dir / fs::path("../Resources/tinkets") / slug / ".vop");
    }
    // The repository copy comes last and only in an extended search, so a sibling or bundled app
    // takes precedence.
    if (extended_search && repo_root) candidates.push_back(*repo_root / "tinkets" / slug / ".vop");
    return first_app_dir(candidates);
}

}  // namespace runtime
