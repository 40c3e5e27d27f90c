#include "runtime/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

namespace runtime {

namespace {

struct Notices {
    std::mutex mutex;
    std::vector<StateFileNotice> queued;
    // Files left where they are, said once though every read finds them again.
    std::set<std::filesystem::path> left;
};
Notices& notices() {
    static Notices all;
    return all;
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

StateFileRead read_state_file(const std::filesystem::path& file, bool set_aside) {
    StateFileRead read;
    // Plain system calls: a stream reading a folder or a failing disk throws from inside the
    // library, where no caller can catch it in time.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A folder on the way that is none holds no file either.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        read.missing = true;
        return read;
    }
    int error = fd < 0 ? errno : 0;
    std::string text;
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = errno;
        } else if (S_ISDIR(st.st_mode)) {
            error = EISDIR;
        } else if (!S_ISREG(st.st_mode)) {
            // A fifo or a device would hold the reader, or never end.
            error = EINVAL;
        } else {
            // Read straight into a text of the file's size and one byte more, where the end shows:
            // a record of megabytes grown piece by piece was copied whole at every doubling. A file
            // that grows meanwhile still reads to its end.
            text.resize(std::max<std::size_t>(std::size_t(st.st_size), 4096) + 1);
            std::size_t used = 0;
            for (;;) {
                if (used == text.size()) text.resize(text.size() * 2);
                const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) error = errno;
                if (n <= 0) break;
                used += std::size_t(n);
            }
            text.resize(used);
        }
        ::close(fd);
    }
    if (error == 0) {
        read.text = std::move(text);
        return read;
    }
    read.problem = error == EINVAL ? "not a regular file" : errno_text(error);
    if (!set_aside) return read;
    if (auto moved = set_state_file_aside(file)) read.set_aside = *moved;
    return read;
}

std::expected<std::filesystem::path, std::string> set_state_file_aside(
    const std::filesystem::path& file) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = file.filename().string() + ".unreadable-" + stamp;
    for (int n = 0; n < 100; ++n) {
        std::filesystem::path aside =
            file.parent_path() / (n == 0 ? base : base + "-" + std::to_string(n));
        // Never over another file set aside: the move fails when the name is taken.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST) return std::unexpected(errno_text(errno));
    }
    return std::unexpected(errno_text(EEXIST));
}

void report_state_file(StateFileNotice notice) {
    std::lock_guard lock(notices().mutex);
    if (!notice.set_aside && !notices().left.insert(notice.file).second) return;
    if (notice.set_aside)
        std::fprintf(stderr, "kel-desktop: %s could not be read (%s); it is kept as %s\n",
                     notice.file.c_str(), notice.problem.c_str(), notice.set_aside->c_str());
    else
        std::fprintf(stderr, "kel-desktop: %s could not be read (%s) and is left as it is\n",
                     notice.file.c_str(), notice.problem.c_str());
    notices().queued.push_back(std::move(notice));
}

std::vector<StateFileNotice> take_state_file_notices() {
    std::lock_guard lock(notices().mutex);
    return std::exchange(notices().queued, {});
}

}  // namespace runtime
