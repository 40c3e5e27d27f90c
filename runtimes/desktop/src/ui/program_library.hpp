#pragma once

// Libraries of the program's own that carry a heavy dependency (the web engine, the microphone's
// sound stack) are built and installed beside the executable and loaded with their first use, so
// a start that never needs them never maps them. They are loaded by absolute path, never through
// the dynamic linker's search path, and stay loaded for the life of the process.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ui {

// Where those libraries are: by default where the program's locations say (an installed
// program's library folder, the build tree's executable folder). Executables elsewhere (tests)
// name the folder they were built in before the first use.
void set_program_library_dir(std::filesystem::path dir);

// The function `entry` exported by the library `file_name` of that folder, loading the library
// on the first call; the reason when it cannot be had.
std::expected<void*, std::string> program_library_entry(std::string_view file_name,
                                                        const char* entry);

}  // namespace ui
