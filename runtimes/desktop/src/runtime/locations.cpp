/*
 * Works out, by probing the disk, where the running program finds its apps, compiler, script
 * runtime, private libraries and daemon tool. The starting points are gathered into
 * LocationAnchors, and find_locations tries an installed tree, then an app bundle, then a source
 * checkout; the first that fits fills a Locations. What is not found mostly stays empty, so users
 * of a field check it first. locations() does this once and keeps the result, which
 * daemon_start_command also draws on.
 */
#include "runtime/locations.hpp"

#include "build_info.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/discovery.hpp"
#include "runtime/process_env.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

// This file does double duty: its presence marks a directory as the checkout's root, and it is the
// compiler's entry when run from source.
constexpr const char* kRepoMarker = "packages/vop/src/vop-dsl.ts";
constexpr const char* kIncludesModule = "packages/vop/src/vop-includes.ts";
constexpr const char* kRepoBuiltModule = "packages/vop/dist/index.mjs";

// Turns "is it there" into an optional path, so a field filled through this is either empty or
// named a file that existed when looked up.
OptPath existing_file(const fs::path& candidate) {
    if (regular_file_exists(candidate)) return candidate;
    return std::nullopt;
}

OptPath existing_dir(const fs::path& candidate) {
    if (directory_exists(candidate)) return candidate;
    return std::nullopt;
}

// The includes path stays empty for a built module; only the source form carries a second file.
std::optional<VopCompilerModules> built_compiler(const fs::path& file) {
    if (!regular_file_exists(file)) return std::nullopt;
    return VopCompilerModules{VopCompilerModules::Kind::Built, file, {}};
}

// The TypeScript sources for bun, else the module bundled from them.
std::optional<VopCompilerModules> checkout_compiler(const fs::path& root) {
    // Both source files are needed. With one missing, the bundled module is tried instead of a
    // half-complete source compiler.
    const fs::path source = root / kRepoMarker;
    const fs::path includes = root / kIncludesModule;
    if (regular_file_exists(source) && regular_file_exists(includes)) {
        return VopCompilerModules{VopCompilerModules::Kind::Source, source, includes};
    }
    return built_compiler(root / kRepoBuiltModule);
}

// The daemon's tool: the given place, else the home's per-user install.
OptPath daemon_tool_at(const OptPath& place, const OptPath& home) {
    // A given place is taken without another look at the disk, as callers pass the result of
    // existing_file. In the home, the shipped file name goes before plain "kel".
    if (place) return place;
    if (!home) return std::nullopt;
    if (auto found = existing_file(*home / ".kel/bin" / kShippedRuntimeFileName)) return found;
    return existing_file(*home / ".kel/bin/kel");
}

// "a/b/.." as "a", without a trailing separator.
fs::path normal_dir(const fs::path& dir) {
    // Works on the text of the path alone and follows no symbolic links. "a/b/.." normalizes to
    // "a/", which has no file name, so its parent "a" is taken; a bare root is left as it is.
    fs::path normal = dir.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// The source directory known from the build goes first, then the working directory and the one two
// levels above it. The first that holds the marker wins, so a checkout in the working directory
// does not displace the one the program was built from.
OptPath checkout_root_of(const LocationAnchors& anchors) {
    std::vector<fs::path> candidates{anchors.source_dir / "../.."};
    if (anchors.cwd) {
        candidates.push_back(*anchors.cwd);
        candidates.push_back(*anchors.cwd / "../..");
    }
    for (const auto& candidate : candidates) {
        if (regular_file_exists(candidate / kRepoMarker)) return normal_dir(candidate);
    }
    return std::nullopt;
}

// A node runtime cannot import the TypeScript sources: it gets the checkout's bundled module.
void fit_compiler_to_runtime(Locations& where) {
    if (!where.js_runtime || where.js_runtime->kind != VopJsRuntime::Kind::Node) return;
    if (!where.compiler || where.compiler->kind != VopCompilerModules::Kind::Source) return;
    if (!where.repo_root) return;
    if (auto built = built_compiler(*where.repo_root / kRepoBuiltModule)) where.compiler = built;
}

// Reads the compiler and the repo root, so both must be set before the call. Node is allowed only
// where a bundled module exists, either as the chosen compiler or in the checkout.
void find_js_runtime(Locations& where, const LocationAnchors& anchors, const OptPath& shipped) {
    const bool built = where.compiler && where.compiler->kind == VopCompilerModules::Kind::Built;
    bool allow_node = built;
    // The checkout's bundled module lets node serve when no bun is found.
    if (!built && where.repo_root) {
        allow_node = regular_file_exists(*where.repo_root / kRepoBuiltModule);
    }
    where.js_runtime =
        find_vop_js_runtime(anchors.js_runtime_setting, shipped, anchors.home, allow_node);
    // Has to follow the runtime search: whether the sources must be swapped for the bundle depends
    // on the runtime just chosen.
    fit_compiler_to_runtime(where);
}

// The tinkets directory is set without a check because find_locations chose this layout by finding
// it.
Locations installed_locations(const fs::path& exe_dir, const fs::path& data,
                              const LocationAnchors& anchors) {
    Locations where;
    where.layout = Locations::Layout::Installed;
    where.tinkets = data / "tinkets";
    where.compiler = built_compiler(data / "vop/index.mjs");
    const fs::path libraries = normal_dir(exe_dir / build_info::installed_libraries_from_bin);
    where.libraries = libraries;
    where.daemon_tool =
        daemon_tool_at(existing_file(libraries / kShippedRuntimeFileName), anchors.home);
    where.settings_file = existing_file(data / "settings.json");
    where.compiled = existing_dir(data / "compiled");
    // The installed tool is only the daemon: the runtime is the system's.
    find_js_runtime(where, anchors, std::nullopt);
    return where;
}

Locations bundle_locations(const fs::path& exe_dir, const fs::path& resources,
                           const LocationAnchors& anchors) {
    Locations where;
    where.layout = Locations::Layout::AppBundle;
    where.tinkets = existing_dir(resources / "tinkets");
    where.compiler = built_compiler(resources / "vop/index.mjs");
    where.libraries = exe_dir;
    // One file serves twice here: it is the daemon tool and also the first choice as script
    // runtime when no setting names another.
    const OptPath shipped = existing_file(resources / "bin" / kShippedRuntimeFileName);
    where.daemon_tool = daemon_tool_at(shipped, anchors.home);
    where.settings_file = existing_file(resources / "settings.json");
    where.compiled = existing_dir(resources / "compiled");
    find_js_runtime(where, anchors, shipped);
    return where;
}

}  // namespace

// Returns the app's .vop directory, and only if it holds a manifest; a directory of that name
// without one counts as no app.
OptPath Locations::built_in_app(std::string_view name) const {
    if (!tinkets) return std::nullopt;
    fs::path dir = *tinkets / name / ".vop";
    if (!has_vop_manifest(dir)) return std::nullopt;
    return dir;
}

Locations checkout_locations(const fs::path& repo_root, const LocationAnchors& anchors) {
    Locations where;
    where.layout = Locations::Layout::Checkout;
    where.repo_root = repo_root;
    where.tinkets = existing_dir(repo_root / "tinkets");
    where.compiler = checkout_compiler(repo_root);
    // A record of the build tree serves only while the checkout's app and compiler are what it
    // was made from: it is found by their contents.
    if (anchors.build_compiled) where.compiled = existing_dir(*anchors.build_compiled);
    const OptPath shipped = existing_file(repo_root / "node/bin" / kShippedRuntimeFileName);
    where.daemon_tool = daemon_tool_at(shipped, anchors.home);
    find_js_runtime(where, anchors, shipped);
    return where;
}

// The order matters: an installed tree or a bundle returns at once, so a checkout that happens to
// be the working directory cannot take over from it. Without a known executable path both are
// skipped and only the checkout is tried.
Locations find_locations(const LocationAnchors& anchors) {
    OptPath exe_dir;
    if (anchors.exe_path && anchors.exe_path->has_parent_path()) {
        exe_dir = anchors.exe_path->parent_path();
    }
    if (exe_dir) {
        const fs::path data = normal_dir(*exe_dir / build_info::installed_data_from_bin);
        if (directory_exists(data / "tinkets")) return installed_locations(*exe_dir, data, anchors);
        // In a macOS bundle the executable sits in Contents/MacOS, so this leads to
        // Contents/Resources.
        const fs::path resources = normal_dir(*exe_dir / "../Resources");
        if (directory_exists(resources)) return bundle_locations(*exe_dir, resources, anchors);
    }
    Locations where;
    if (auto root = checkout_root_of(anchors)) {
        where = checkout_locations(*root, anchors);
    } else {
        where.daemon_tool = daemon_tool_at(std::nullopt, anchors.home);
        // No compiler and no repo root are set on this path, so node is not searched for; only a
        // runtime named by the setting or a bun can be found.
        find_js_runtime(where, anchors, std::nullopt);
    }
    // The build tree keeps the private libraries beside the executable.
    if (exe_dir) where.libraries = *exe_dir;
    return where;
}

LocationAnchors program_anchors() {
    LocationAnchors anchors;
    anchors.exe_path = current_exe_path();
    anchors.source_dir = build_info::source_dir;
    anchors.cwd = current_dir();
    if (auto home = env_text("HOME")) anchors.home = fs::path(*home);
    anchors.js_runtime_setting = env_text(kJsRuntimeVar);
    // Set whether or not the directory exists; checkout_locations checks that before using it.
    anchors.build_compiled = fs::path(build_info::compiled_dir);
    return anchors;
}

const Locations& locations() {
    // Built on the first call, once even when threads race to it. A changed environment variable
    // or a tool installed later is not noticed until the program restarts.
    static const Locations where = find_locations(program_anchors());
    return where;
}

// Goes from the most explicit choice to the least: the setting, the shipped runtime, bun, then
// node. A node named by the setting is accepted even when `allow_node` is false, as that flag
// guards only the search on PATH.
std::optional<VopJsRuntime> find_vop_js_runtime(const std::optional<std::string>& setting,
                                                const OptPath& shipped, const OptPath& home,
                                                bool allow_node) {
    using Kind = VopJsRuntime::Kind;
    if (setting && !setting->empty()) {
        const fs::path named(*setting);
        if (regular_file_exists(named)) {
            // The kind is read from the start of the file name: "node22" is Node, "kel-test" is
            // Shipped, and any other name is taken for a bun.
            const std::string file = named.filename().string();
            if (file.starts_with("node")) return VopJsRuntime{Kind::Node, named};
            if (file.starts_with("kel-")) return VopJsRuntime{Kind::Shipped, named};
            return VopJsRuntime{Kind::Bun, named};
        }
        // A setting that names no file is reported and then ignored, so a stale value does not
        // leave the program without a runtime.
        report_diagnostic(std::string(kJsRuntimeVar) + " names no file: " + *setting +
                          "; looking for bun and node on PATH");
    }
    if (shipped) return VopJsRuntime{Kind::Shipped, *shipped};
    std::vector<fs::path> bun_fallbacks;
    if (home) bun_fallbacks.push_back(*home / ".bun/bin/bun");
    if (auto bun = find_executable_in_path_or_fallbacks("bun", bun_fallbacks)) {
        return VopJsRuntime{Kind::Bun, *bun};
    }
    if (!allow_node) return std::nullopt;
    if (auto node = find_executable_in_path_or_fallbacks("node", {})) {
        return VopJsRuntime{Kind::Node, *node};
    }
    return std::nullopt;
}

// A tool at /opt/kel with port 4911 gives "/opt/kel service start --port 4911". With no tool
// found, the bare shipped file name stands in for the path.
std::string daemon_start_command_with(const OptPath& tool, std::uint16_t port) {
    const std::string program = tool ? tool->string() : std::string(kShippedRuntimeFileName);
    // No port known: the tool's own default.
    if (port == 0) return program + " service start";
    return program + " service start --port " + std::to_string(port);
}

std::string daemon_start_command(std::uint16_t port) {
    return daemon_start_command_with(locations().daemon_tool, port);
}

}  // namespace runtime
