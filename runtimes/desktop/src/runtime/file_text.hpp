#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace runtime {

// The whole file as UTF-8 text, or the system's error text (or a note that it is not UTF-8).
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

// A file named inside an app directory: `relative` must pass the app's path rules, and its
// canonical path (symbolic links resolved) must lie inside the canonical directory and be a
// regular file. Gives the text or why it could not be read.
std::expected<std::string, std::string> read_confined_app_file(const std::filesystem::path& dir,
                                                               std::string_view relative,
                                                               bool reject_dot_segments);

}  // namespace runtime
