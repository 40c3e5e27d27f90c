#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/js_runtime.hpp"

// Where the program's parts are: the built-in apps, the page-language compiler module, the
// daemon's tool, the program's private libraries, the settings it ships with and the JavaScript
// runtime page compiles run under. They are found once, from where the executable is, in one of
// three layouts: an installed prefix, a macOS app bundle, or a development checkout with its build
// tree. Everything that needs one of them asks here instead of guessing from its own path.
namespace runtime {

using OptPath = std::optional<std::filesystem::path>;

// The daemon's tool (in a bundle and a checkout also a JavaScript runtime) on this platform.
#if defined(__APPLE__)
inline constexpr const char* kShippedRuntimeFileName = "kel-darwin-x64";
#else
inline constexpr const char* kShippedRuntimeFileName = "kel-linux-x64";
#endif

// The setting naming the JavaScript runtime (a bun or node executable) page compiles run under.
inline constexpr const char* kJsRuntimeVar = "KEL_JS_RUNTIME";

struct VopCompilerModules {
    enum class Kind { Source, Built };
    Kind kind;
    std::filesystem::path module_path;
    std::filesystem::path includes_path;  // only for Source

    friend bool operator==(const VopCompilerModules&, const VopCompilerModules&) = default;
};

struct Locations {
    enum class Layout { Installed, AppBundle, Checkout };
    Layout layout = Layout::Checkout;
    OptPath tinkets;  // holds each built-in app at "{name}/.vop"
    std::optional<VopCompilerModules> compiler;
    OptPath daemon_tool;
    std::filesystem::path libraries;  // the program's private libraries; empty when unknown
    OptPath settings_file;            // launch settings shipped with the program
    OptPath compiled;                 // the built-in apps' records made when it was built
    OptPath repo_root;                // only in a development checkout
    std::optional<VopJsRuntime> js_runtime;

    // The built-in app's directory when it holds a manifest.
    OptPath built_in_app(std::string_view name) const;

    friend bool operator==(const Locations&, const Locations&) = default;
};

// What the places are found from. Without `home` no per-user place is looked at.
struct LocationAnchors {
    OptPath exe_path = {};
    std::filesystem::path source_dir = {};  // the program's source folder, fixed at build time
    OptPath cwd = {};
    OptPath home = {};
    std::optional<std::string> js_runtime_setting = {};
    OptPath build_compiled = {};  // the build tree's compiled records, fixed at build time
};

// An installed prefix ("bin/" beside "share/kel-desktop/tinkets"), else an app bundle
// ("Contents/MacOS" beside "Contents/Resources"), else a development checkout: the repository the
// source folder lies in, else the current directory or the one two above it when either is a
// checkout's root.
Locations find_locations(const LocationAnchors& anchors);

// A development checkout's places, whatever the executable's; the JavaScript runtime is searched
// for with `anchors`' home and setting.
Locations checkout_locations(const std::filesystem::path& repo_root,
                             const LocationAnchors& anchors);

// The anchors of the running program, read afresh.
LocationAnchors program_anchors();

// The running program's places, found on first use.
const Locations& locations();

// The JavaScript runtime: the setting when it names a file (its name says node or bun), else the
// shipped runtime, then bun on PATH, then bun in the home's per-user install, then (only with
// `allow_node`: a built compiler module) node on PATH.
std::optional<VopJsRuntime> find_vop_js_runtime(const std::optional<std::string>& setting,
                                                const OptPath& shipped, const OptPath& home,
                                                bool allow_node);

// How a person starts the daemon by hand on `port`, naming the daemon's tool where it is found.
std::string daemon_start_command(std::uint16_t port);
std::string daemon_start_command_with(const OptPath& tool, std::uint16_t port);

}  // namespace runtime
