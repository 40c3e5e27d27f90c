#pragma once

#include <filesystem>
#include <optional>

// Where this user's application data lives: "Library/Application Support" in the home directory
// on macOS; on Linux the same layout under $XDG_DATA_HOME (default "~/.local/share").
namespace vop {

// Never fails: without a usable home directory the base is "/tmp".
std::filesystem::path application_support_dir();

// The same place, but none when neither $XDG_DATA_HOME (Linux) nor a non-empty $HOME names it.
std::optional<std::filesystem::path> user_application_support_dir();

}  // namespace vop
