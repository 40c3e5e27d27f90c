/*
 * Receives a multipart upload in two stages. While the body streams in, form fields are collected
 * in memory and each file goes to an unnamed temporary file, with the session and the size limits
 * checked on the way. Once the body is complete, the target folder is checked and each file is
 * copied to its place under a name not yet taken. Files and relative paths are paired by the order
 * they were sent. A refusal before the copying ends the whole request, while a failure during it
 * concerns one file and is reported in that file's result.
 */
#include "uploads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>


#include "http_reply.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

// The refusal texts in read_upload_parts spell out this limit and the next one, so they have to
// change together.
constexpr size_t kMaxFiles = 100;
constexpr size_t kMaxUploadBytes = 32u << 20;
constexpr int kMaxRenameAttempts = 10000;
constexpr loff_t kCopyPiece = 1 << 20;

// Copies what `source` holds from its start; the kernel moves the bytes, so nothing passes
// through this process's memory. Each piece takes its room on the disk first, as a write does, so
// a full disk stops the copy with ENOSPC.
bool copy_whole_file(int source, int target) {
    struct stat st {};
    if (::fstat(source, &st) != 0) return false;
    loff_t in = 0;
    while (in < st.st_size) {
        const size_t room = take_simulated_space(size_t(std::min<loff_t>(kCopyPiece, st.st_size - in)));
        if (room == 0) {
            errno = ENOSPC;
            return false;
        }
        // The call advances `in` by what it copied, while the target moves its own file position.
        // A later round, or the fallback below, therefore goes on where the last piece ended. The
        // source's own position is not used, so it does not matter where spooling left it.
        ssize_t n = ::copy_file_range(source, &in, target, nullptr, room, 0);
        // Room that was taken but not filled goes back: 1,048,576 taken and 600,000 copied returns
        // 448,576, and a failed call (-1) returns all of it. The errno tests below come after this
        // call and still need the copy's errno.
        give_back_simulated_space(room - size_t(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
        // Some file systems cannot copy in the kernel: read and write in chunks instead.
        char chunk[64 * 1024];
        // This loop starts at `in`, reads to the end of the source and returns by itself, so the
        // outer loop is not resumed. pread leaves `in` alone, hence the addition at the end.
        for (;;) {
            ssize_t got = ::pread(source, chunk, sizeof chunk, in);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) return true;
            if (!write_all(target, std::string_view(chunk, size_t(got)))) return false;
            in += got;
        }
    }
    return true;
}

// Creates the file exclusively, trying `<stem>-<n><ext>` while the name is taken.
std::expected<fs::path, std::string> create_unique(const fs::path& wanted, int source_fd) {
    fs::path candidate = wanted;
    // The first round tries the wanted name and later ones the numbered names, so 10000 attempts
    // end at "-9999".
    for (int n = 1; n <= kMaxRenameAttempts; ++n) {
        // O_EXCL makes the test for a free name and the creation one step, so two uploads at once
        // cannot get the same file; a symbolic link in the way counts as taken too.
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            bool written = copy_whole_file(source_fd, fd);
            // The reason (a full disk) outlives the clean-up, which may set errno again.
            const int copy_error = errno;
            ::close(fd);
            if (!written) {
                remove_unfinished_file(candidate);
                return std::unexpected(std::string("file could not be written: ") + std::strerror(copy_error));
            }
            return candidate;
        }
        if (errno != EEXIST) return std::unexpected(std::string("file could not be created: ") + std::strerror(errno));
        // Built from the wanted name, not the last candidate, so numbers do not pile up: "a.jpg",
        // "a-1.jpg", "a-2.jpg". Only the last extension is split off: "a.tar.gz" becomes
        // "a.tar-1.gz".
        candidate = wanted.parent_path() /
                    (wanted.stem().string() + "-" + std::to_string(n) + wanted.extension().string());
    }
    return std::unexpected("no free file name");
}

std::string hox_join(std::string dir, const std::string& rel) {
    while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
    return dir == "/" ? "/" + rel : dir + "/" + rel;
}

Reply upload_failure(int status, const std::string& message) { return Reply{status, Json{{"ok", false}, {"error", message}}}; }

}  // namespace

bool is_valid_rel_path(std::string_view rel) {
    if (rel.empty()) return false;
    size_t start = 0;
    // The bound is <= so that a trailing slash is seen: for "a/" the second round starts at 2, the
    // length, and finds an empty segment. A leading or doubled slash fails the same way.
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        auto seg = rel.substr(start, end - start);
        if (seg.empty() || seg.size() > 255 || seg == "." || seg == "..") return false;
        if (std::ranges::any_of(seg, [](unsigned char c) { return c == '\\' || c < 0x20 || c == 0x7F; })) return false;
        start = end + 1;
    }
    return true;
}

namespace {

constexpr size_t kMaxFieldBytes = 64u << 10;

// A file part spooled into an unnamed file, closed with its owner.
class SpoolFile {
public:
    explicit SpoolFile(int fd) : fd_(fd) {}
    // The moved-from object is left with -1, so only one owner closes the descriptor when the
    // vector of files grows.
    SpoolFile(SpoolFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SpoolFile& operator=(SpoolFile&&) = delete;
    ~SpoolFile() { close_unnamed_file(fd_); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// What the multipart body held, read part by part: the small fields in memory, each file's bytes
// in a temporary file of its own.
struct UploadParts {
    std::optional<std::string> session_id, session_token, target_dir;
    std::vector<SpoolFile> files;
    std::vector<std::string> rel_paths;
    std::optional<Reply> refusal;  // why reading stopped early
};

UploadParts read_upload_parts(DaemonContext& daemon, const httplib::ContentReader& body) {
    UploadParts parts;
    // At most one of these two is set. With neither, as for an unknown or repeated field, the
    // part's bytes are dropped. file_fd is only borrowed; the SpoolFile in parts.files owns it.
    std::string* field = nullptr;  // the text part being read, if any
    int file_fd = -1;              // the file part being read, if any
    size_t total = 0;
    const std::string spool_dir = (daemon.home / ".hox").string();
    const bool whole = body(
        [&](const httplib::MultipartFormData& head) {
            // Without this reset, the bytes of an ignored part would be added to the part before
            // it.
            field = nullptr;
            file_fd = -1;
            // A repeated field is ignored: the first one sent counts.
            auto first = [&](std::optional<std::string>& slot) {
                if (!slot) field = &slot.emplace();
            };
            if (head.name == "sessionId") {
                first(parts.session_id);
            } else if (head.name == "sessionToken") {
                first(parts.session_token);
            } else if (head.name == "targetDir") {
                first(parts.target_dir);
            } else if (head.name == "relPath") {
                // The pointer holds until the next emplace_back, which can move the strings; that
                // happens only at a later part's head, after the reset above.
                field = &parts.rel_paths.emplace_back();
            } else if (head.name == "file") {
                // The fields come first, so a stranger's file is refused before any of it is kept.
                if (!parts.session_id || !parts.session_token ||
                    !daemon.sessions.page_session_accepts(*parts.session_id, *parts.session_token))
                    parts.refusal = upload_failure(403, "invalid upload session");
                else if (parts.files.size() >= kMaxFiles)
                    parts.refusal = upload_failure(413, "at most 100 files an upload");
                else if (SpoolFile fd(open_unnamed_file(spool_dir)); !fd)
                    parts.refusal = upload_failure(503, "no room for the upload");
                else
                    file_fd = parts.files.emplace_back(std::move(fd)).get();
            }
            return !parts.refusal;
        },
        [&](const char* data, size_t size) {
            if (file_fd >= 0) {
                // The total runs over all files of the upload and is tested before writing, so the
                // chunk that crosses the limit is not stored.
                total += size;
                if (total > kMaxUploadBytes) parts.refusal = upload_failure(413, "an upload holds at most 32 MiB");
                else if (!write_all(file_fd, std::string_view(data, size)))
                    parts.refusal = upload_failure(errno == ENOSPC || errno == EDQUOT ? 507 : 500,
                                                   std::string("the upload could not be kept: ") + std::strerror(errno));
            } else if (field != nullptr) {
                if (field->size() + size > kMaxFieldBytes) parts.refusal = upload_failure(400, "a form field is too long");
                else field->append(data, size);
            }
            return !parts.refusal;
        });
    // Reading also ends early when a callback returns false, and then the refusal it set stands.
    if (!whole && !parts.refusal) parts.refusal = upload_failure(400, "the upload body could not be read");
    return parts;
}

}  // namespace

Reply handle_upload(DaemonContext& daemon, const httplib::Request& req, const httplib::ContentReader& body,
                    const std::string& own_app) {
    if (!req.is_multipart_form_data()) return upload_failure(400, "upload must be multipart/form-data");
    UploadParts parts = read_upload_parts(daemon, body);
    // The reader checks the session only when a file part arrives; the check below also covers a
    // body that holds only fields.
    if (parts.refusal) return *parts.refusal;
    // The id alone scopes a page's reads; writing files takes the token the join handed that page.
    if (!parts.session_id || !parts.session_token ||
        !daemon.sessions.page_session_accepts(*parts.session_id, *parts.session_token))
        return upload_failure(403, "invalid upload session");
    const auto& target_dir = parts.target_dir;
    if (!target_dir) return upload_failure(400, "targetDir is missing");
    if (auto rule = check_hox_path_rule(*target_dir); !rule) return upload_failure(400, rule.error().message);
    const HoxTree tree = daemon.tree(own_app);
    if (is_package_code_path(*target_dir))
        return upload_failure(403, "/packages/.vop is read-only");
    // A folder that does not resolve is not refused here: each file's own path is resolved in the
    // loop, and the error goes into its result.
    if (auto dir = resolve_hox_path(tree, *target_dir, ""); dir && is_foreign_app_code(tree, *dir))
        return upload_failure(403, "app code (a .vop folder) is read-only here");

    const auto& files = parts.files;
    const auto& rel_paths = parts.rel_paths;
    if (files.empty()) return upload_failure(400, "no files sent");
    if (files.size() != rel_paths.size()) return upload_failure(400, "each file needs one relPath");

    Json results = Json::array();
    size_t written = 0, failed = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& rel = rel_paths[i];
        Json result = {{"relPath", rel}};
        auto fail = [&](const std::string& message) {
            result["ok"] = false;
            result["error"] = message;
            ++failed;
        };
        // The joined path is tested again because a relative path can enter a protected folder
        // that targetDir does not name: "/packages" with ".vop/x" gives "/packages/.vop/x".
        if (!is_valid_rel_path(rel)) {
            fail("invalid relative path");
        } else if (is_package_code_path(hox_join(*target_dir, rel))) {
            fail("/packages/.vop is read-only");
        } else if (auto target = resolve_hox_path(tree, hox_join(*target_dir, rel), ""); !target) {
            fail(target.error().message);
        } else if (is_foreign_app_code(tree, *target)) {
            fail("app code (a .vop folder) is read-only here");
        } else {
            std::error_code ec;
            fs::create_directories(target->parent_path(), ec);
            auto created = ec ? std::expected<fs::path, std::string>(std::unexpected("folder could not be created"))
                              : create_unique(*target, files[i].get());
            if (!created) {
                fail(created.error());
            } else {
                // The reported path takes the name really created: "trip/a.jpg" may come back as
                // "trip/a-1.jpg", while relPath stays as sent so the client can match it.
                std::string rel_parent = fs::path(rel).parent_path().string();
                std::string final_rel = rel_parent.empty() ? created->filename().string()
                                                           : rel_parent + "/" + created->filename().string();
                result["path"] = hox_join(*target_dir, final_rel);
                result["ok"] = true;
                ++written;
            }
        }
        results.push_back(std::move(result));
    }
    Json report = {{"written", written}, {"failed", failed}, {"results", std::move(results)}};
    // The status is 200 even when every file failed; the counts and results tell the outcome.
    return Reply{200, Json{{"ok", true}, {"result", std::move(report)}}};
}

}  // namespace kel
