/*
 * Replaces a file by filling a temporary one in the same directory and renaming it over the
 * target, and provides the write loop used for that.
 */
#include "vop/private_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vop {

namespace {

std::string errno_text() {
    return std::strerror(errno);
}

}  // namespace

bool write_all_to_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::expected<void, std::string> write_private_file_atomically(const std::filesystem::path& path,
                                                               std::string_view bytes,
                                                               Durability durability) {
    std::string name(".");
    name.append(path.filename().string()).append(".XXXXXX");
    // The temporary must share the target's directory, because rename cannot cross file systems.
    std::string temp = (path.parent_path() / name).string();
    // mkstemp creates the file 0600 and never reuses an existing name.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(errno_text());
    auto fail = [&](std::string message) -> std::expected<void, std::string> {
        ::unlink(temp.c_str());
        return std::unexpected(std::move(message));
    };
    const bool written = write_all_to_fd(fd, bytes) &&
                         (durability == Durability::left_to_system || ::fsync(fd) == 0);
    // Saved before close, which may overwrite errno.
    const std::string write_error = written ? std::string() : errno_text();
    // The descriptor is closed on both paths. A close error is reported only if writing succeeded,
    // so it does not hide the earlier cause.
    if (::close(fd) != 0 && written) return fail(errno_text());
    if (!written) return fail(write_error);
    // Comes last, so the target is not touched until the bytes are written, flushed if asked, and
    // the descriptor closed.
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno_text());
    return {};
}

}  // namespace vop
