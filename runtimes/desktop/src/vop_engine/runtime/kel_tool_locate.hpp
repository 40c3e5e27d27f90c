#pragma once

#include <filesystem>
#include <optional>

// Finding the runtime executable shipped with the application, which is both the JavaScript
// runtime for page compiles and the daemon's command-line tool. It lives here rather than with
// daemon supervision because runtime discovery needs it below that library.
namespace vop {

// The shipped runtime's file name on this platform.
#if defined(__APPLE__)
inline constexpr const char* kShippedRuntimeFileName = "kel-darwin-x64";
#else
inline constexpr const char* kShippedRuntimeFileName = "kel-linux-x64";
#endif

// The shipped runtime: "../Resources/bin" beside the executable; then, only with `extra_places`,
// "node/bin" three and four levels above the executable's directory and "~/.kel/bin".
std::optional<std::filesystem::path> locate_kel_bun_binary_from(
    const std::optional<std::filesystem::path>& exe_path, bool extra_places);

// The daemon's tool: the shipped runtime (all places), else "~/.kel/bin/kel".
std::optional<std::filesystem::path> locate_kel_cli_binary();

}  // namespace vop
