/*
 * Makes folders that only this account can use and checks each on disk once it exists.
 * opened_copies_place chooses a root and the path to make below it; make_private_folders checks
 * such a root, then makes the path one component at a time. make_fresh_private_folder makes a
 * single folder. Both makers go through make_checked, and a refusal names the path and the cause.
 */
#include "runtime/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace runtime {

namespace fs = std::filesystem;

namespace {

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// What keeps `folder` from being this account's alone, or nothing.
std::string not_ours(const fs::path& folder) {
    struct stat st {};
    // lstat looks at the entry itself, so a link is refused even when it leads to a proper folder.
    if (::lstat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return "a link, not a folder";
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    if (st.st_uid != ::geteuid()) return "owned by account " + std::to_string(st.st_uid);
    // The mask takes in the set-id and sticky bits, so 2700 is refused as well as 0755.
    if ((st.st_mode & 07777) != 0700) return "mode " + mode_text(st.st_mode) + ", not 0700";
    return "";
}

std::expected<fs::path, FolderRefusal> make_checked(const fs::path& folder, bool fresh) {
    // An existing folder passes on to the check unless fresh is set, when it is an error. Its mode
    // is not repaired: a wrong one is refused.
    if (::mkdir(folder.c_str(), 0700) != 0 && (fresh || errno != EEXIST))
        return std::unexpected(FolderRefusal{folder, std::strerror(errno)});
    if (std::string why = not_ours(folder); !why.empty())
        return std::unexpected(FolderRefusal{folder, std::move(why), true});
    return folder;
}

}  // namespace

FolderPlace opened_copies_place() {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir && *runtime_dir == '/') {
        struct stat st {};
        // A directory with mode 0750 leaves 050 under the mask, so the temporary folder is used
        // instead.
        if (::lstat(runtime_dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0)
            return {runtime_dir, "kel-desktop/opened"};
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    // The account number keeps accounts apart in a shared root: account 1000 gets
    // kel-desktop-1000/opened.
    return {temp, fs::path("kel-desktop-" + std::to_string(::geteuid())) / "opened"};
}

std::expected<fs::path, FolderRefusal> make_private_folders(const FolderPlace& place) {
    // The folders made in the root stay where they were checked only if no other account may
    // rename them: the root is this account's or the system's, and others may write it only
    // under the sticky bit (as in /tmp).
    struct stat st {};
    // stat follows links, so the root, unlike the folders below it, may be a link.
    if (::stat(place.root.c_str(), &st) != 0)
        return std::unexpected(FolderRefusal{place.root, std::strerror(errno)});
    std::string why;
    if (!S_ISDIR(st.st_mode)) {
        why = "not a folder";
    } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        why = "owned by account " + std::to_string(st.st_uid);
    } else if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
        why = "mode " + mode_text(st.st_mode) + ": others may rename what is in it";
    }
    if (!why.empty()) return std::unexpected(FolderRefusal{place.root, std::move(why), true});
    fs::path folder = place.root;
    // Each parent is checked before anything is made inside it. A refusal partway leaves the
    // folders already made in place.
    for (const fs::path& name : place.relative) {
        auto made = make_checked(folder / name, false);
        if (!made) return made;
        folder = std::move(*made);
    }
    return folder;
}

std::expected<fs::path, FolderRefusal> make_fresh_private_folder(const fs::path& parent,
                                                                 std::string_view name) {
    return make_checked(parent / name, true);
}

}  // namespace runtime
