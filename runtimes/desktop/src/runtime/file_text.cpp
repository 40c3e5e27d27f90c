/*
 * Reads a whole file as UTF-8 text and hands failures back as text in the error half of the
 * result. The confined reader first checks the relative name as written, then resolves the
 * directory and the target on disk and compares the two, and only then passes the resolved path to
 * the plain reader.
 */
#include "runtime/file_text.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "runtime/path_confinement.hpp"
#include "runtime/state_file.hpp"
#include "runtime/text_case.hpp"

namespace runtime {

namespace fs = std::filesystem;

std::expected<std::string, std::string> read_utf8_file(const fs::path& path) {
    // Read by plain system calls, which never throw (a stream reading a folder does).
    StateFileRead read = read_state_file(path, false);
    if (read.missing) return std::unexpected(std::strerror(ENOENT));
    if (!read.text) return std::unexpected(read.problem);
    if (!is_utf8_text(*read.text)) return std::unexpected("stream did not contain valid UTF-8");
    return std::move(*read.text);
}

std::expected<std::string, std::string> read_confined_app_file(const fs::path& dir,
                                                               std::string_view relative,
                                                               bool reject_dot_segments) {
    if (!is_confined_relative_path(relative, reject_dot_segments)) {
        return std::unexpected("path is not confined to the app directory");
    }
    std::error_code ec;
    const fs::path base = fs::canonical(dir, ec);
    if (ec) return std::unexpected(ec.message());
    // Resolving needs the target to exist, so a missing file ends here with the system's message.
    const fs::path target = fs::canonical(dir / fs::path(relative), ec);
    if (ec) return std::unexpected(ec.message());
    // The check on the name cannot see symbolic links: a link inside the directory that points
    // elsewhere passes it and is refused here.
    if (!is_same_or_below(target, base)) {
        return std::unexpected("resolves outside the app directory");
    }
    if (!fs::is_regular_file(target, ec)) return std::unexpected("not a regular file");
    return read_utf8_file(target);
}

}  // namespace runtime
