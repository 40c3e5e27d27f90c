#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What the program reads from its own process: environment variables, its executable's path and
// its current directory. Each answer is read afresh; nothing is cached.
namespace runtime {

// The variable's value when it is set and is valid UTF-8 text; absent otherwise.
std::optional<std::string> env_text(const char* name);

// The running executable's path, absent when the system cannot tell it.
std::optional<std::filesystem::path> current_exe_path();

// The current directory, absent when it cannot be read.
std::optional<std::filesystem::path> current_dir();

// True when the path names a regular file or a directory (following symbolic links); errors
// count as false.
bool regular_file_exists(const std::filesystem::path& path);
bool directory_exists(const std::filesystem::path& path);

}  // namespace runtime
