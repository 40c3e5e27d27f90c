/*
 * Replaces a file as a whole by writing a temporary in the same directory, flushing it and
 * renaming it over the target. The directory is prepared first, and a failure after the temporary
 * is created unlinks it.
 */
#include "voice/private_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "vop/private_file.hpp"

namespace voice {

namespace {

// Gives each write in this process its own temporary name; the process id in the name separates
// processes.
std::atomic<std::uint64_t> TMP_SEQ{0};

std::string errno_text() {
    return std::strerror(errno);
}

// Missing parents get default permissions; the 0700 mode is for the last directory.
std::expected<void, std::string> prepare_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path()) {
        std::filesystem::create_directories(dir.parent_path(), ec);
        if (ec) return std::unexpected(ec.message());
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        // EEXIST is accepted because another process may create the directory after the `stat`.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(errno_text());
    }
    // Also narrows a directory that already existed with a wider mode.
    if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(errno_text());
    return {};
}

}  // namespace

std::expected<void, std::string> write_private_atomic(const std::filesystem::path& dir,
                                                      std::string_view file_name,
                                                      std::string_view bytes) {
    if (auto ready = prepare_dir(dir); !ready) return ready;
    const std::uint64_t n = TMP_SEQ.fetch_add(1);
    std::string temp_name = ".tmp-";
    temp_name.append(file_name)
        .append("-")
        .append(std::to_string(::getpid()))
        .append("-")
        .append(std::to_string(n));
    const auto temp = dir / temp_name;
    const auto target = dir / file_name;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_text());
    // The message is built before the call, so `unlink` cannot change the `errno` it reports.
    auto fail = [&](std::string message) -> std::expected<void, std::string> {
        ::unlink(temp.c_str());
        return std::unexpected(std::move(message));
    };
    // Flushed before the rename, so a crash never leaves a renamed but empty file.
    const bool written = vop::write_all_to_fd(fd, bytes) && ::fsync(fd) == 0;
    // Saved before `close`, which may overwrite `errno`.
    const std::string write_error = written ? std::string() : errno_text();
    if (::close(fd) != 0 && written) return fail(errno_text());
    if (!written) return fail(write_error);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno_text());
    return {};
}

}  // namespace voice
