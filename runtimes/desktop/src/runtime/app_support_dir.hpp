#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where this user's files of each kind live. On Linux the base directories: settings under
// $XDG_CONFIG_HOME, disposable caches under $XDG_CACHE_HOME, documents and downloads under
// $XDG_DATA_HOME, what only keeps the program's place between runs under $XDG_STATE_HOME, each
// defaulting to its folder in the home directory. On macOS all but caches share
// "Library/Application Support".
namespace vop {

enum class BaseDirKind { Config, Cache, Data, State };

// The base directory of `kind`; none when neither its variable (an absolute path; relative ones
// are invalid and ignored) nor a non-empty absolute $HOME names it. Never a shared folder such as
// /tmp, where another account could plant files first.
std::optional<std::filesystem::path> base_dir(BaseDirKind kind);

// One application's folders, each `folder` under the base of its kind.
struct AppDirs {
    std::filesystem::path config;
    std::filesystem::path cache;
    std::filesystem::path data;
    std::filesystem::path state;
};

// Not created here; without a home directory the error says which variables to set.
std::expected<AppDirs, std::string> app_dirs(std::string_view folder);

}  // namespace vop
