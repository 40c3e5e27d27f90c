/*
 * Asks the system about the running process and turns each failure into an absent or false answer,
 * so callers need no exception handling for a missing variable, path or folder.
 */
#include "runtime/process_env.hpp"

#include "runtime/text_case.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace runtime {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    // A set but empty variable yields an empty string, not an absent one.
    if (!is_utf8_text(text)) return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> current_exe_path() {
#if defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    // The first call, given no room, only writes the needed length into size; the second fills a
    // buffer of that length, with one spare zero byte.
    std::vector<char> buf(size + 1, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::nullopt;
    return std::filesystem::path(buf.data());
#else
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
#endif
}

std::optional<std::filesystem::path> current_dir() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return path;
}

bool regular_file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool directory_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace runtime
