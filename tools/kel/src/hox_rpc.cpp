/*
 * Answers the file service's stat, list, read, write and batch read requests: each takes a JSON
 * request and returns a `Reply` with an HTTP status and a JSON body. A request's path goes through
 * `target_of`, so the handlers touch the disk only at a location `resolve_hox_path` has accepted.
 * Listings draw on a process-wide cache of folder names and look at the metadata of just the
 * entries on the page asked for. Writes prepare the bytes under a hidden name beside the target
 * and then rename or link them into place; a version, the SHA-256 of the bytes, ties a read to a
 * later conditional write. A process-wide counter can simulate a nearly full disk, and the write
 * and clean-up helpers take space from it and give it back.
 */
#include "hox_rpc.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace kel {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxListLimit = 96;
constexpr int kMaxListDepth = 32;
// Bounds three things: how far a deep walk collects, how many names of a single folder can be
// paged through, and the largest `offset` accepted.
constexpr size_t kMaxListEntries = 20000;
// The refusal in `hox_batch_read` spells this number out in its text, so the two must change
// together.
constexpr size_t kMaxBatchEntries = 200;

// `file` is the resolved location to work on; `hox_path` keeps the client's own spelling, which
// replies and messages use so that they do not show where the tree lies on disk.
struct Target {
    fs::path file;
    std::string hox_path;
};

std::expected<Target, HoxError> target_of(const HoxTree& tree, const Json& request) {
    auto path = request.find("path");
    if (path == request.end() || !path->is_string()) return std::unexpected(bad_request("path must be a string"));
    // A missing tinket, or one that is not a string, becomes empty. That matters only below
    // "/packages/.vop", where `resolve_hox_path` refuses an empty name.
    std::string tinket = request.value("tinket", Json()).is_string() ? request["tinket"].get<std::string>() : "";
    auto file = resolve_hox_path(tree, path->get<std::string>(), tinket);
    if (!file) return std::unexpected(file.error());
    return Target{*file, path->get<std::string>()};
}

// Trailing slashes are ignored, so "/a/b/" gives "b". The root keeps its one slash, leaves an
// empty name after it, and is therefore called "/".
std::string file_name_of(const std::string& hox_path) {
    auto trimmed = hox_path;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    return name.empty() ? "/" : name;
}

// The root already ends in a slash: "/" and "a" give "/a", while "/d" and "a" give "/d/a".
std::string join_hox(const std::string& dir, const std::string& name) {
    return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

// Counted from the folder's records alone: a stat of a big folder answers before its listing.
size_t count_children(const fs::path& dir, bool show_hidden) {
    DIR* handle = opendir(dir.c_str());
    // A folder that cannot be opened counts as empty here, so one unreadable child does not fail a
    // whole listing.
    if (handle == nullptr) return 0;
    size_t n = 0;
    while (const dirent* record = readdir(handle)) {
        std::string_view name = record->d_name;
        if (name != "." && name != ".." && (show_hidden || !name.starts_with('.'))) ++n;
    }
    closedir(handle);
    return n;
}

std::expected<std::string, HoxError> read_whole_file(const fs::path& file) {
    std::error_code ec;
    // The type is checked before opening because opening a fifo for reading could block until a
    // writer appears.
    auto status = fs::symlink_status(file, ec);
    if (ec || !fs::exists(status)) return std::unexpected(not_found("no such file"));
    if (fs::is_directory(status)) return std::unexpected(bad_request("path is a directory"));
    if (!fs::is_regular_file(status)) return std::unexpected(forbidden("not a regular file"));
    // On failure `file_size` returns the largest `uintmax_t`, so a file whose size cannot be told
    // is refused here too.
    if (fs::file_size(file, ec) > kMaxReadBytes) return std::unexpected(bad_request("file is larger than 32 MiB"));
    // `O_NOFOLLOW` makes the open fail if the last element has become a link since the check
    // above.
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(forbidden("file cannot be opened"));
    std::string bytes;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
    ::close(fd);
    if (n < 0) return std::unexpected(HoxError{500, "HOX_IO_ERROR", "file cannot be read"});
    return bytes;
}

// Whole milliseconds, the rest cut off: 2 s and 345678901 ns give 2345.
int64_t modified_ms(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000; }

// Why an entry cannot be opened as what its kind says, for the client to tell in words: a link
// that leads back to itself, something that is no file nor folder (a fifo, a socket, a device), a
// name the file service refuses (a control character, bytes that are not UTF-8). Empty otherwise.
std::string_view entry_problem(const fs::path& file, const struct stat* st) {
    const std::string name = file.filename().string();
    // The name is judged first, so "bad-name" wins over the other problems and is found even when
    // the entry's metadata could not be read.
    if (!is_valid_utf8(name) || std::ranges::any_of(name, [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        return "bad-name";
    if (!st) return "";
    if (S_ISLNK(st->st_mode)) {
        struct stat followed {};
        // Only a loop is reported: a link whose target is missing fails with `ENOENT` and has no
        // problem to tell.
        return ::stat(file.c_str(), &followed) != 0 && errno == ELOOP ? "link-loop" : "";
    }
    return S_ISDIR(st->st_mode) || S_ISREG(st->st_mode) ? "" : "not-regular";
}

// An entry's metadata from one look at it without following a link; one that is gone by now reads
// as an empty file of the epoch.
Json entry_meta(const fs::path& file, const struct stat* st, bool show_hidden) {
    std::string name = file.filename().string();
    Json meta;
    if (st && S_ISDIR(st->st_mode)) {
        meta = Json{{"kind", "fs:dir"}, {"size", 0}, {"mimeType", "inode/directory"}, {"fileName", name},
                    {"childrenCount", count_children(file, show_hidden)}};
    } else if (st && S_ISLNK(st->st_mode)) {
        meta = Json{{"kind", "fs:symlink"}, {"size", 0}, {"mimeType", "inode/symlink"}, {"fileName", name}};
    } else {
        // Only a regular file reports its `st_size`; a fifo, socket or device is listed as
        // "fs:file" with size 0, and `entry_problem` marks it "not-regular".
        uintmax_t size = st && S_ISREG(st->st_mode) ? uintmax_t(st->st_size) : 0;
        meta = Json{{"kind", "fs:file"}, {"size", size}, {"mimeType", mime_type_for(file)}, {"fileName", name}};
    }
    if (auto problem = entry_problem(file, st); !problem.empty()) meta["problem"] = problem;
    return meta;
}

struct ListOptions {
    bool show_hidden = false;
    int max_depth = 1;
    std::optional<fs::path> hidden_always;  // the fixtures folder: not even its name is listed
};

// One listed name: where it is and, from the folder's own record, whether it is a folder, so a walk
// needs no stat of its own.
struct ListedName {
    std::string hox_path;
    fs::path file;
    bool is_dir = false;
};

// The names of a folder in byte order, filtered as the options say; nothing when it cannot be read.
std::optional<std::vector<ListedName>> read_folder_names(const fs::path& dir, const std::string& hox_dir,
                                                         const ListOptions& options) {
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr) return std::nullopt;
    std::vector<ListedName> names;
    while (const dirent* record = readdir(handle)) {
        std::string_view name = record->d_name;
        if (name == "." || name == "..") continue;
        if (!options.show_hidden && name.starts_with('.')) continue;
        fs::path file = dir / name;
        // Compares full paths, which works because the folder comes from `resolve_hox_path` and
        // the fixtures path from `weakly_canonical`, so both are canonical.
        if (options.hidden_always && file == *options.hidden_always) continue;
        bool is_dir = record->d_type == DT_DIR;
        // Some filesystems leave the type out of the directory record. `lstat` then gives what the
        // record would have said: a link to a folder is not a folder, so a walk never descends
        // through links and cannot run in circles.
        if (record->d_type == DT_UNKNOWN) {
            struct stat st {};
            is_dir = lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        names.push_back({join_hox(hox_dir, std::string(name)), std::move(file), is_dir});
    }
    closedir(handle);
    // All names share the prefix `hox_dir`, so sorting by the full path is sorting by name.
    std::ranges::sort(names, {}, &ListedName::hox_path);
    return names;
}

// A folder's sorted names are kept until the folder changes: adding, removing or renaming an entry
// moves the folder's change times. A folder changed so close to its reading that a later change
// could share the timestamp is read again next time.
struct FolderStamp {
    // Device and inode tell apart two folders that stood at the same path one after the other,
    // even if their times agree.
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    // The inode change time cannot be set at will as the modification time can, so a folder whose
    // modification time was put back still counts as changed.
    timespec changed{};
    bool operator==(const FolderStamp& other) const {
        return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FolderStamp> stamp_of(const fs::path& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return std::nullopt;
    return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

struct CachedFolder {
    FolderStamp stamp;
    std::shared_ptr<const std::vector<ListedName>> names;
    uint64_t last_used = 0;
};

// The mutex guards the map and counters but is not held while a folder is read, so a slow disk
// does not block other lookups; two threads may read the same folder at once, and the later insert
// stays. The name lists are shared and constant, so a caller can go on using one after it has been
// evicted.
class FolderCache {
public:
    std::shared_ptr<const std::vector<ListedName>> names(const fs::path& dir, const std::string& hox_dir,
                                                         const ListOptions& options) {
        // Taken before the folder is read. If the folder changes during the reading, the stored
        // stamp is the older one and the next lookup no longer matches it. Taken afterwards, it
        // could vouch for names that were read before the change.
        auto stamp = stamp_of(dir);
        if (!stamp) return nullptr;
        // All that shapes a list is in the key: the entries carry HOX paths, so `hox_dir` belongs
        // to it, but `max_depth` does not, since a single folder's names do not depend on it. NUL
        // cannot occur in a path and keeps the parts apart.
        std::string key = dir.string() + '\0' + hox_dir + '\0' + (options.show_hidden ? "1" : "0") + '\0' +
                          (options.hidden_always ? options.hidden_always->string() : "");
        {
            std::lock_guard lock(mutex_);
            auto found = folders_.find(key);
            if (found != folders_.end() && found->second.stamp == *stamp) {
                found->second.last_used = ++clock_;
                return found->second.names;
            }
        }
        auto read_at = std::chrono::system_clock::now();
        auto names = read_folder_names(dir, hox_dir, options);
        if (!names) return nullptr;
        auto shared = std::make_shared<const std::vector<ListedName>>(std::move(*names));
        int64_t read_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(read_at.time_since_epoch()).count();
        // With the 20 ms of `kSettleNs`, a folder last changed at 1000 ms and read at 1015 ms is
        // not kept, as 1000 is not below 995; read at 1030 ms it is, as 1000 is below 1010.
        bool settled = std::max(nanoseconds(stamp->modified), nanoseconds(stamp->changed)) < read_ns - kSettleNs;
        std::lock_guard lock(mutex_);
        if (!settled) {
            folders_.erase(key);
            return shared;
        }
        held_names_ += shared->size();
        if (auto old = folders_.find(key); old != folders_.end()) held_names_ -= old->second.names->size();
        folders_.insert_or_assign(key, CachedFolder{*stamp, shared, ++clock_});
        // The folder just inserted holds the highest `last_used`, so it is never the one evicted
        // while others remain, and the size test keeps it even if it exceeds the bound by itself.
        while (held_names_ > kMaxHeldNames && folders_.size() > 1) {
            auto oldest = std::ranges::min_element(folders_, {}, [](const auto& f) { return f.second.last_used; });
            held_names_ -= oldest->second.names->size();
            folders_.erase(oldest);
        }
        return shared;
    }

private:
    // Longer than the coarsest tick the kernel stamps files with.
    static constexpr int64_t kSettleNs = 20'000'000;
    static constexpr size_t kMaxHeldNames = 200'000;
    std::mutex mutex_;
    std::unordered_map<std::string, CachedFolder> folders_;
    size_t held_names_ = 0;
    // Counts uses rather than time: each hit and each insert takes the next number, so the
    // smallest `last_used` marks the folder unused for longest.
    uint64_t clock_ = 0;
};

FolderCache& folder_cache() {
    // One cache for the whole process, shared by all trees and threads; the language makes the
    // first construction thread-safe.
    static FolderCache cache;
    return cache;
}

// The names below `dir`, `max_depth` levels deep, each folder's names in byte order with its own
// folders' names right after it; at most `kMaxListEntries`.
void collect_names(const fs::path& dir, const std::string& hox_dir, const ListOptions& options, int depth,
                   std::vector<ListedName>& out) {
    auto names = folder_cache().names(dir, hox_dir, options);
    // A subfolder that cannot be read adds nothing below its own name, and the walk goes on with
    // its siblings.
    if (!names) return;
    for (const auto& name : *names) {
        // Checked before each name at every level, so once the cap is reached all the nested calls
        // return without adding more.
        if (out.size() >= kMaxListEntries) return;
        out.push_back(name);
        // The first call has depth 1. With `max_depth` 2, the folders directly in the target are
        // opened (1 < 2) and those inside them are only named (2 < 2 fails).
        if (name.is_dir && depth < options.max_depth) collect_names(name.file, name.hox_path, options, depth + 1, out);
    }
}

Json listed_entry(const ListedName& name, const ListOptions& options) {
    struct stat st {};
    // The entry may have gone since its name was read or cached; it is then still listed, with the
    // epoch as its time.
    bool seen = lstat(name.file.c_str(), &st) == 0;
    return Json{{"id", name.file.filename().string()}, {"path", name.hox_path},
                {"updatedAt", iso_time_ms(seen ? modified_ms(st) : 0)},
                {"meta", entry_meta(name.file, seen ? &st : nullptr, options.show_hidden)}};
}

// `fallback` is returned for a missing or null option without a range check, so it can lie outside
// the range: `limit` uses 0 for "no limit", though a client that sends 0 is refused.
std::expected<int, HoxError> int_option(const Json& options, const char* key, int fallback, int low, int high) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return fallback;
    if (!it->is_number_integer()) return std::unexpected(bad_request(std::string(key) + " must be an integer"));
    // The range is checked at 64 bits, before narrowing: 4294967297 cast to a 32-bit `int` first
    // would pass as 1.
    auto v = it->get<int64_t>();
    if (v < low || v > high)
        return std::unexpected(bad_request(std::string(key) + " must be from " + std::to_string(low) + " to " + std::to_string(high)));
    return int(v);
}

}  // namespace

Reply ok_reply(Json data) { return Reply{200, Json{{"ok", true}, {"data", std::move(data)}}}; }
Reply error_reply(const HoxError& error) { return Reply{error.status, hox_failure(error)}; }

std::string updated_at(const fs::path& file) {
    struct stat st {};
    // `lstat`, as in the listing, so a link would show its own time and a file that is gone shows
    // the epoch.
    if (lstat(file.c_str(), &st) != 0) return iso_time_ms(0);
    return iso_time_ms(modified_ms(st));
}

Reply hox_stat(const HoxTree& tree, const Json& request) {
    auto target = target_of(tree, request);
    if (!target) return error_reply(target.error());
    std::error_code ec;
    auto status = fs::symlink_status(target->file, ec);
    if (ec || !fs::exists(status)) return error_reply(not_found("path " + target->hox_path + " not found"));
    bool dir = fs::is_directory(status);
    // Only a regular file has a size of its own: a fifo's or a device's is none.
    struct stat st {};
    const bool seen = lstat(target->file.c_str(), &st) == 0;
    Json meta = {{"isDirectory", dir}, {"kind", dir ? "fs:dir" : "fs:file"},
                 {"mimeType", dir ? "inode/directory" : mime_type_for(target->file)},
                 {"size", seen && S_ISREG(st.st_mode) ? uintmax_t(st.st_size) : 0}};
    // Hidden names are left out, as in a listing that does not set `showHidden`.
    if (dir) meta["childrenCount"] = count_children(target->file, false);
    if (auto problem = entry_problem(target->file, seen ? &st : nullptr); !problem.empty()) meta["problem"] = problem;
    // Tells whether the tree accepts writes at all, not what the file's own permissions allow.
    meta["accessMode"] = tree.read_only ? "read" : "readwrite";
    meta["providerKind"] = "fs";
    meta["storageMode"] = "local";
    meta["updatedAt"] = updated_at(target->file);
    return ok_reply(Json{{"id", file_name_of(target->hox_path)}, {"path", target->hox_path}, {"meta", meta}});
}

Reply hox_list(const HoxTree& tree, const Json& request) {
    auto target = target_of(tree, request);
    if (!target) return error_reply(target.error());
    Json options = request.value("options", Json::object());
    if (!options.is_object()) return error_reply(bad_request("options must be an object"));
    std::error_code ec;
    auto status = fs::symlink_status(target->file, ec);
    if (ec || !fs::exists(status)) return error_reply(not_found("path " + target->hox_path + " not found"));
    if (!fs::is_directory(status)) return error_reply(bad_request("path " + target->hox_path + " is not a directory"));

    auto limit = int_option(options, "limit", 0, 1, kMaxListLimit);
    auto offset = int_option(options, "offset", 0, 0, int(kMaxListEntries));
    // Wider than what is used: values from 0 to 1048576 are accepted and then clamped, so 0 acts
    // as 1 and 100 as 32.
    auto depth = int_option(options, "maxDepth", 1, 0, 1 << 20);
    if (!limit) return error_reply(limit.error());
    if (!offset) return error_reply(offset.error());
    if (!depth) return error_reply(depth.error());
    ListOptions list_options{.show_hidden = options.value("showHidden", false) == true,
                             .max_depth = std::clamp(*depth, 1, kMaxListDepth),
                             .hidden_always = std::nullopt};
    if (tree.fixtures) list_options.hidden_always = fs::weakly_canonical(*tree.fixtures, ec);

    // Only the page's entries are looked at beyond their names: the order is the names' own.
    std::vector<ListedName> names;
    if (list_options.max_depth == 1) {
        // After a null result, `errno` is still that of the failed `stat` or `opendir`, and the
        // check below reads it. No call that may change `errno` belongs in between.
        auto folder = folder_cache().names(target->file, target->hox_path, list_options);
        // A folder this account may not read is not an empty one.
        if (!folder && errno == EACCES)
            return error_reply(forbidden("folder " + target->hox_path + " may not be read (permission denied)"));
        if (!folder) return ok_reply(Json::array());
        size_t count = std::min(folder->size(), kMaxListEntries);
        // Clamping keeps both ends inside the list: with 250 names, offset 200 and limit 96 give
        // entries 200 to 249, and offset 300 gives an empty page rather than an error.
        size_t begin = std::min(count, size_t(*offset));
        size_t end = *limit > 0 ? std::min(count, begin + size_t(*limit)) : count;
        names.assign(folder->begin() + begin, folder->begin() + end);
    } else {
        collect_names(target->file, target->hox_path, list_options, 1, names);
        // The walk puts a folder's contents right after it, which is not the byte order of whole
        // paths: "/a", "/a/x", "/a-b" becomes "/a", "/a-b", "/a/x". The cap applies before this
        // sort, so a larger tree is cut in walk order.
        std::ranges::stable_sort(names, {}, &ListedName::hox_path);
        size_t begin = std::min(names.size(), size_t(*offset));
        size_t end = *limit > 0 ? std::min(names.size(), begin + size_t(*limit)) : names.size();
        names = std::vector<ListedName>(names.begin() + begin, names.begin() + end);
    }
    Json data = Json::array();
    // The `lstat` for each entry, and the child count for each folder, happen here, after paging,
    // so their cost follows the page and not the folder.
    for (const auto& name : names) data.push_back(listed_entry(name, list_options));
    return ok_reply(std::move(data));
}

Reply hox_read(const HoxTree& tree, const Json& request) {
    auto target = target_of(tree, request);
    if (!target) return error_reply(target.error());
    auto bytes = read_whole_file(target->file);
    if (!bytes) {
        // `read_whole_file` knows only the location on disk, so the message is rewritten with the
        // path the client asked for.
        HoxError e = bytes.error();
        if (e.code == "HOX_NOT_FOUND") e.message = "path " + target->hox_path + " not found";
        return error_reply(e);
    }
    // Hashed from the raw bytes, before the text branch moves them away and whatever the encoding
    // of the reply. `hox_write` compares `ifMatch` with the same hash.
    const std::string version = sha256_hex(*bytes);
    if (is_valid_utf8(*bytes)) return ok_reply(Json{{"content", std::move(*bytes)}, {"version", version}});
    return ok_reply(Json{{"content", base64_encode(*bytes)}, {"encoding", "base64"}, {"version", version}});
}

namespace {

// Negative: no simulated limit.
std::atomic<std::int64_t> simulated_free_bytes{-1};

}  // namespace

// Reserves up to `wanted` bytes and returns how many may be written: with 10 left and 64 wanted it
// returns 10, and the next call returns 0. A failed exchange reloads `free`, so the loop computes
// again from the current value and two threads cannot take the same bytes.
std::size_t take_simulated_space(std::size_t wanted) {
    std::int64_t free = simulated_free_bytes.load();
    while (free >= 0) {
        const auto fits = std::min<std::int64_t>(free, std::int64_t(wanted));
        if (simulated_free_bytes.compare_exchange_weak(free, free - fits)) return std::size_t(fits);
    }
    return wanted;
}

void give_back_simulated_space(std::size_t bytes) {
    std::int64_t free = simulated_free_bytes.load();
    // Does nothing while no limit is simulated; adding to the negative marker could otherwise turn
    // the simulation on.
    while (free >= 0 && !simulated_free_bytes.compare_exchange_weak(free, free + std::int64_t(bytes))) {
    }
}

void simulate_free_disk_bytes(std::optional<std::uint64_t> bytes) {
    // Capped at `INT64_MAX`, since a larger value would turn negative in the conversion and mean
    // "no limit".
    simulated_free_bytes =
        bytes ? std::int64_t(std::min<std::uint64_t>(*bytes, INT64_MAX)) : std::int64_t(-1);
}

// On false `errno` holds the reason, and part of the bytes may already be in the file; removing
// that file is the caller's task.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t fits = take_simulated_space(bytes.size());
        if (fits == 0) {
            // Set by hand so that callers see the same error a really full disk gives.
            errno = ENOSPC;
            return false;
        }
        ssize_t n = ::write(fd, bytes.data(), fits);
        if (n < 0 && errno == EINTR) {
            // What was not written gives its space back.
            give_back_simulated_space(fits);
            continue;
        }
        if (n <= 0) return false;
        // A short write uses less than was reserved: with 64 reserved and 40 written, 24 go back
        // and the loop reserves again for the rest.
        give_back_simulated_space(fits - size_t(n));
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

std::optional<std::uint64_t> simulated_free_disk_bytes() {
    const std::int64_t free = simulated_free_bytes.load();
    // Zero is a real answer, a full disk; only an empty result means that no limit is simulated.
    return free < 0 ? std::nullopt : std::optional(std::uint64_t(free));
}

void close_unnamed_file(int fd) {
    if (fd < 0) return;
    struct stat st {};
    // The size must be read before closing, because a file without a name is gone with its last
    // descriptor. A negative `fd` is accepted, so the result of a failed open can be passed in.
    if (::fstat(fd, &st) == 0) give_back_simulated_space(size_t(st.st_size));
    ::close(fd);
}

void remove_unfinished_file(const fs::path& file) {
    struct stat st {};
    // The size is taken before the unlink, while the name still leads to it, and credited only
    // when the file was really removed.
    const bool sized = ::lstat(file.c_str(), &st) == 0;
    if (::unlink(file.c_str()) == 0 && sized) give_back_simulated_space(size_t(st.st_size));
}

int open_unnamed_file(const std::string& dir) {
    // `O_TMPFILE` makes a file that never has a name. Not every filesystem supports it, so any
    // failure falls back to a named file that is unlinked at once and lives on through its
    // descriptor.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/kel-body-XXXXXX";
    // `mkostemp` writes the chosen name over the X's in `name`, which is how the unlink below
    // finds the file.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

namespace {

// The bytes ready under a hidden name beside the file, to be put in its place.
std::expected<fs::path, std::string> write_beside(const fs::path& file, std::string_view bytes) {
    // The same folder means the same filesystem, which both `rename` and `link` need. "a.txt"
    // becomes ".a.txt.kel-" plus up to twelve random characters, and the leading dot keeps it out
    // of listings that do not show hidden names.
    fs::path tmp = file.parent_path() / ("." + file.filename().string() + ".kel-" + random_token().substr(0, 12));
    // `O_EXCL` refuses a name already in use instead of writing into it. The finished file keeps
    // mode 0600, since `rename` and `link` carry the same inode over.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(std::string("cannot create file: ") + std::strerror(errno));
    bool written = write_all(fd, bytes);
    // The reason (a full disk, a quota) outlives the clean-up, which may set errno again.
    const int write_error = errno;
    ::close(fd);
    if (!written) {
        remove_unfinished_file(tmp);
        return std::unexpected(std::string("cannot write file: ") + std::strerror(write_error));
    }
    return tmp;
}

// Conditional writes check what the file holds and replace it under one lock, so two saves
// through the file service never both pass the same check.
std::mutex& conditional_write_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// `rename` replaces the name in one step, so a reader that opens the file meets the old bytes or
// the new ones, never a half-written mix. It takes no lock itself; `hox_write` holds one around
// it.
std::expected<void, std::string> write_file_atomically(const fs::path& file, std::string_view bytes) {
    auto tmp = write_beside(file, bytes);
    if (!tmp) return std::unexpected(tmp.error());
    if (std::rename(tmp->c_str(), file.c_str()) != 0) {
        unlink(tmp->c_str());
        return std::unexpected(std::string("cannot write file: ") + std::strerror(errno));
    }
    return {};
}

Reply hox_write(const HoxTree& tree, const Json& request) {
    if (tree.read_only) return error_reply(forbidden("this tree is read-only"));
    auto target = target_of(tree, request);
    if (!target) return error_reply(target.error());
    // Tested on the resolved path, so app code reached through a link inside the tree is
    // recognised as well.
    if (is_foreign_app_code(tree, target->file))
        return error_reply(forbidden("app code (a .vop folder) is read-only here"));
    auto content = request.find("content");
    if (content == request.end() || !content->is_string()) return error_reply(bad_request("content must be a string"));
    // A missing encoding, or one that is not a string, means text, whose bytes are stored as they
    // came.
    std::string encoding = request.value("encoding", Json()).is_string() ? request["encoding"].get<std::string>() : "utf8";
    std::string bytes;
    if (encoding == "base64") {
        auto decoded = base64_decode(content->get_ref<const std::string&>());
        if (!decoded) return error_reply(bad_request("content is not valid base64: " + decoded.error()));
        bytes = std::move(*decoded);
    } else if (encoding == "utf8" || encoding == "utf-8") {
        bytes = content->get<std::string>();
    } else {
        return error_reply(bad_request("unknown encoding \"" + encoding + "\""));
    }
    std::error_code ec;
    // `segments_of` drops a trailing slash, so "/a/b/" would otherwise create a file named "b"
    // where the client named a folder.
    if (target->hox_path.ends_with('/') || fs::is_directory(fs::symlink_status(target->file, ec)))
        return error_reply(bad_request("path " + target->hox_path + " is a directory"));
    // A save that must not replace what it has not seen: `ifNoneMatch` "*" writes only where no
    // file is, `ifMatch` only over the file as it was read (its version: the SHA-256 of its bytes).
    const Json if_match = request.value("ifMatch", Json());
    const Json if_none_match = request.value("ifNoneMatch", Json());
    // JSON null counts as absent for both conditions.
    if (!if_match.is_null() && (!if_match.is_string() || if_match.get_ref<const std::string&>().empty()))
        return error_reply(bad_request("ifMatch must be a file version"));
    if (!if_none_match.is_null() && if_none_match != Json("*"))
        return error_reply(bad_request("ifNoneMatch must be \"*\""));
    if (!if_match.is_null() && !if_none_match.is_null())
        return error_reply(bad_request("ifMatch and ifNoneMatch exclude each other"));
    // The request's own fields have all been checked by now, so a malformed request leaves no new
    // folders behind.
    fs::create_directories(target->file.parent_path(), ec);
    if (ec) return error_reply(bad_request("cannot create the parent folder: " + ec.message()));
    const std::string version = sha256_hex(bytes);
    auto conflict = [&](std::string message, const std::optional<std::string>& held) {
        Reply reply = error_reply(HoxError{409, "HOX_CONFLICT", std::move(message)});
        // The client gets the version now on disk and can compare or merge; null means there is no
        // file or it could not be read.
        reply.body["error"]["version"] = held ? Json(*held) : Json();
        return reply;
    };
    if (!if_none_match.is_null()) {
        auto tmp = write_beside(target->file, bytes);
        if (!tmp) return error_reply(HoxError{500, "HOX_IO_ERROR", tmp.error()});
        // A link is made only where no name is, whoever else writes there.
        const int linked = ::link(tmp->c_str(), target->file.c_str());
        // Saved at once because the unlink may overwrite `errno`. The temporary name goes in
        // either case; after a successful link the file lives on under its real name.
        const int link_error = errno;
        ::unlink(tmp->c_str());
        if (linked != 0 && link_error == EEXIST) {
            auto held = read_whole_file(target->file);
            return conflict("path " + target->hox_path + " already exists",
                            held ? std::optional(sha256_hex(*held)) : std::nullopt);
        }
        if (linked != 0)
            return error_reply(HoxError{500, "HOX_IO_ERROR", std::string("cannot write file: ") + std::strerror(link_error)});
    } else if (!if_match.is_null()) {
        // Held from the reading to the rename. Of two saves with the same `ifMatch`, the second
        // reads what the first wrote and gets a conflict, unless the bytes are the same.
        std::lock_guard lock(conditional_write_lock());
        auto held = read_whole_file(target->file);
        if (!held) return conflict("path " + target->hox_path + " is gone since it was read", std::nullopt);
        if (const std::string now = sha256_hex(*held); now != if_match.get_ref<const std::string&>())
            return conflict("path " + target->hox_path + " changed since it was read", now);
        if (auto written = write_file_atomically(target->file, bytes); !written)
            return error_reply(HoxError{500, "HOX_IO_ERROR", written.error()});
    } else {
        // An unconditional save takes the lock too; otherwise it could land between another save's
        // check and its rename and be overwritten unseen.
        std::lock_guard lock(conditional_write_lock());
        if (auto written = write_file_atomically(target->file, bytes); !written)
            return error_reply(HoxError{500, "HOX_IO_ERROR", written.error()});
    }
    // The version is that of the bytes just written, so the client can send it as its next
    // `ifMatch` without reading the file again.
    return ok_reply(Json{{"path", target->hox_path}, {"size", bytes.size()}, {"version", version}});
}

Reply hox_batch_read(const HoxTree& tree, const Json& request) {
    auto entries = request.find("entries");
    if (entries == request.end() || !entries->is_array()) return error_reply(bad_request("entries must be an array"));
    if (entries->size() > kMaxBatchEntries) return error_reply(bad_request("at most 200 entries a batch"));
    // Each entry adds exactly one result, in request order, so a client can match them by
    // position. A bad entry fails alone, and the reply as a whole stays 200.
    Json results = Json::array();
    uintmax_t total = 0;
    for (const auto& entry : *entries) {
        if (!entry.is_object()) {
            results.push_back(Json{{"ok", false}, {"error", "entry must be an object with a path"}});
            continue;
        }
        Json one = entry;
        // The batch's tinket is only a default: an entry that has its own keeps it.
        if (!one.contains("tinket") && request.contains("tinket")) one["tinket"] = request["tinket"];
        auto target = target_of(tree, one);
        if (!target) {
            results.push_back(Json{{"ok", false}, {"error", target.error().message}});
            continue;
        }
        auto bytes = read_whole_file(target->file);
        if (!bytes) {
            std::string message = bytes.error().code == "HOX_NOT_FOUND" ? "path " + target->hox_path + " not found"
                                                                        : bytes.error().message;
            results.push_back(Json{{"ok", false}, {"error", message}});
            continue;
        }
        // The sum is never lowered, so once a file takes it past the limit, that file and all
        // readable ones after it are refused.
        total += bytes->size();
        if (total > kMaxReadBytes) {
            results.push_back(Json{{"ok", false}, {"error", "batch is larger than 32 MiB"}});
            continue;
        }
        // Always base64, even for text, so unlike `hox_read` the client needs no case for plain
        // content.
        results.push_back(Json{{"ok", true}, {"data", {{"content", base64_encode(*bytes)}, {"encoding", "base64"}}}});
    }
    return Reply{200, Json{{"ok", true}, {"results", std::move(results)}}};
}

}  // namespace kel
