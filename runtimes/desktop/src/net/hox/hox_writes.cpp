/*
 * Writes files, folders and whole uploads through the daemon, and works out what became of a write
 * whose answer failed to come. An upload prefers one multipart post under a session and falls back
 * to collision-checked single writes when there is no session or the post is unavailable. Failed
 * writes are marked in one process-wide set, and the batch, folder and upload paths consult it,
 * comparing the daemon's bytes with their own before writing again. Local folders are gathered
 * beforehand by a recursive walk with count and size limits.
 */
#include "net/hox/text_concat.hpp"
#include "net/hox/hox_writes.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "net/auth/credentials.hpp"
#include "net/auth/daemon_request.hpp"
#include "net/hox/upload_session.hpp"
#include "net/daemon_page/scoped_rpc.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/base64.hpp"
#include "runtime/sha256.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

namespace {

constexpr std::string_view kPortOffline = "HOX daemon port is offline (0)";
// Together with the original name this makes the 10000 attempts that the error message mentions.
constexpr std::size_t kMaxNameAttempts = 9999;

// The session an upload goes with: the page's joined one, else (for cookie sessions only) one
// joined now for the scope's package. A failed join counts as no session. A session joined here
// sends the upload as the package's page.
struct ChosenSession {
    std::string id;
    std::optional<std::string> token;
    std::optional<std::string> package;
};

std::optional<ChosenSession> choose_upload_session(std::uint16_t port, const RpcScope& scope,
                                                   const std::optional<DaemonPageSession>& page,
                                                   std::string_view locale) {
    // The page's own session is taken without any request. An empty session token becomes no
    // token, so the body builder sees it as absent rather than blank.
    if (page && page->session_id) {
        ChosenSession chosen{*page->session_id, std::nullopt, std::nullopt};
        if (!page->session_token.empty()) chosen.token = page->session_token;
        return chosen;
    }
    // Tested before joining, so without cookie credentials for this port no join request goes out
    // and the caller sees no session.
    if (!auth::has_cookie_session_credentials(port)) return std::nullopt;
    auto joined = join_tinket_upload_session(port, scope.tinket, locale);
    if (!joined) return std::nullopt;
    ChosenSession chosen{std::move(joined->session_id), std::move(joined->session_token), std::nullopt};
    if (!scope.tinket.empty()) chosen.package = scope.tinket;
    return chosen;
}

// Rounds down, for the limit messages: 1572864 bytes gives 1.
std::uint64_t mib(std::uint64_t bytes) { return bytes / (1024 * 1024); }

// Writes that failed. One whose answer never came (slower than the client waits, or a connection
// dropped after the request went out) may still be done by the daemon, late; every failed write
// through the file service is kept, since a wrong guess costs one read. Kept per daemon, package
// or peer, and path, until a later write of that path settles it.
class UnsettledWrites {
public:
    void remember(std::string key) {
        std::lock_guard lock(mutex_);
        // The set is ordered by text, so the key dropped when it is full is the smallest one, not
        // the oldest. A dropped path loses its late-write check, and an existing file there is
        // then treated as an ordinary taken name.
        if (keys_.size() >= kMaxKeys) keys_.erase(keys_.begin());
        keys_.insert(std::move(key));
    }
    void forget(const std::string& key) {
        std::lock_guard lock(mutex_);
        keys_.erase(key);
    }
    bool contains(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return keys_.contains(key);
    }

private:
    static constexpr std::size_t kMaxKeys = 4096;
    // Mutable so that the const `contains` can lock it.
    mutable std::mutex mutex_;
    std::set<std::string> keys_;
};

// One set serves the whole process, so a failure on one background task is known to a retry on
// another. The language makes the first initialisation of a local static thread-safe.
UnsettledWrites& unsettled_writes() {
    static UnsettledWrites writes;
    return writes;
}

// Newlines keep the parts apart: port 80 with an empty package and no peer gives "80\n\n\n/a" for
// the path "/a". The same path under another port, package or peer is a separate key.
std::string unsettled_key(std::uint16_t port, const RpcScope& scope, std::string_view path) {
    return concat(port, '\n', scope.tinket, '\n', scope.peer ? scope.peer->origin() : std::string(),
                  '\n', path);
}

// The bytes the daemon holds at a path; nothing when it cannot say.
std::optional<std::string> read_held_bytes(std::uint16_t port, const RpcScope& scope,
                                           std::string_view path) {
    core::JsonObject body{{"type", core::JsonValue("read")}, {"path", core::JsonValue(path)}};
    auto answer = daemon_page::scoped_hox_rpc(port, scope, core::JsonValue(std::move(body)));
    if (!answer || !rpc_succeeded(*answer)) return std::nullopt;
    const core::JsonValue* data = answer->find("data");
    if (!data) return std::nullopt;
    // Text directly in `data` is taken as the bytes; otherwise `content` is, and it is decoded
    // only when `encoding` is exactly "base64".
    if (const auto* text = data->if_string()) return *text;
    const auto* content = data->find("content");
    if (!content || !content->is_string()) return std::nullopt;
    const auto* encoding = data->find("encoding");
    if (!encoding || !encoding->is_string() || encoding->as_string() != "base64")
        return content->as_string();
    auto decoded = runtime::base64_decode(content->as_string());
    // Bad base64 gives nothing rather than empty bytes, because an empty result would match a
    // write of an empty file.
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

// Whether an earlier, failed attempt at this write was done late: the daemon holds exactly these
// bytes at its path. Then the write counts as done instead of landing a second copy under a free
// name. A path that holds other bytes is settled as not written.
bool done_by_earlier_attempt(std::uint16_t port, const RpcScope& scope, std::string_view path,
                             std::string_view bytes) {
    std::string key = unsettled_key(port, scope, path);
    // A path with no failed write behind it costs no request, and a file there that happens to
    // hold the same bytes is not mistaken for this write.
    if (!unsettled_writes().contains(key)) return false;
    auto held = read_held_bytes(port, scope, path);
    // When the daemon cannot say, the mark stays, so the next attempt asks again.
    if (!held) return false;
    // Any bytes read settle the question, so the mark goes before the comparison, whichever way
    // that turns out.
    unsettled_writes().forget(key);
    return *held == bytes;
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(std::string("read error"));
    return bytes;
}

// Walks depth first. `total` and `out` are shared by reference through the recursion, so the
// limits hold for the folder as a whole and not for each subdirectory. After an error `out` may
// hold the files gathered so far, and the caller must discard them.
std::expected<void, std::string> walk_dir(const std::filesystem::path& dir, const std::string& prefix,
                                          std::size_t max_files, std::uint64_t max_file_bytes,
                                          std::uint64_t max_total_bytes, std::uint64_t& total,
                                          std::vector<UploadFile>& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(concat("Failed reading ", dir.string(), ": ", ec.message()));
    std::vector<fs::path> children;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        children.push_back(it->path());
    }
    // Directory iteration has no fixed order. Sorting by name gives the same tree the same upload
    // order, and makes the same file the one that trips a limit.
    std::ranges::stable_sort(children, [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const auto& child : children) {
        std::string name = child.filename().native();
        struct stat st {};
        // lstat describes a link itself rather than its target, so links are skipped and the walk
        // does not go round a link cycle. An entry that cannot be inspected is skipped without an
        // error as well.
        if (::lstat(child.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        // Unsuitable names are passed over, not reported, and a directory skipped here takes its
        // whole subtree with it. .DS_Store is a file the macOS Finder leaves in folders.
        if (!is_valid_utf8(name) || name == ".DS_Store" || !is_valid_explorer_name(name)) continue;
        // The prefix grows with each level: "photos", then "photos/a", then "photos/a/b.txt".
        std::string rel = concat(prefix, '/', name);
        if (S_ISREG(st.st_mode)) {
            // Tested before the file is added, so with a limit of 2 the third file fails the whole
            // walk.
            if (out.size() >= max_files) {
                return std::unexpected(concat("Folder exceeds ", max_files, " files upload limit"));
            }
            auto size = static_cast<std::uint64_t>(st.st_size);
            // The size comes from lstat, so a file over the limit is refused before its bytes are
            // read into memory.
            if (size > max_file_bytes) {
                return std::unexpected(
                    concat("File '", name, "' exceeds ", mib(max_file_bytes), " MiB upload limit"));
            }
            // The sum is clamped instead of wrapping, so an overflow still exceeds any smaller
            // limit. With a limit of 10 and a total of 6, a file of 4 bytes passes at exactly 10
            // and one of 5 is refused at 11.
            std::uint64_t next = total > UINT64_MAX - size ? UINT64_MAX : total + size;
            if (next > max_total_bytes) {
                return std::unexpected(
                    concat("Folder exceeds ", mib(max_total_bytes), " MiB total upload limit"));
            }
            auto bytes = read_whole_file(child);
            if (!bytes) return std::unexpected(concat("Failed reading '", name, "': ", bytes.error()));
            if (!is_valid_explorer_rel_path(rel)) continue;
            // Counted only once the file is kept, so one skipped for its path uses up none of the
            // allowance.
            total = next;
            out.push_back({std::move(rel), std::move(*bytes)});
        } else if (S_ISDIR(st.st_mode)) {
            auto walked = walk_dir(child, rel, max_files, max_file_bytes, max_total_bytes, total, out);
            if (!walked) return walked;
        }
    }
    return {};
}

}  // namespace

namespace {

// The daemon's answer to a write of one file; the error when no answer came.
std::expected<core::JsonValue, std::string> send_single_write(std::uint16_t port, const RpcScope& scope,
                                                              std::string_view path, std::string_view bytes,
                                                              const WriteGuard& guard = {}) {
    // A JSON string holds text, so the bytes travel as base64, which turns every 3 bytes into 4
    // characters.
    core::JsonObject body{{"type", core::JsonValue("write")},
                          {"path", core::JsonValue(path)},
                          {"content", core::JsonValue(base64_encode(bytes))},
                          {"encoding", core::JsonValue("base64")}};
    // The two keys follow HTTP's conditional headers: "*" in ifNoneMatch asks for a write only
    // where no file exists, ifMatch only over the given version. Another kind of guard adds
    // neither key.
    if (guard.kind == WriteGuard::Kind::Absent) body.insert_or_assign("ifNoneMatch", "*");
    if (guard.kind == WriteGuard::Kind::Version) body.insert_or_assign("ifMatch", guard.version);
    return daemon_page::scoped_hox_rpc(port, scope, core::JsonValue(std::move(body)));
}

// A refused guarded write: the version the file has now, or none when there is no file.
std::optional<std::optional<std::string>> conflict_of(const core::JsonValue& answer) {
    // The result has three states: an empty outer optional means this was no conflict, an empty
    // inner one a conflict with no version reported, and a filled inner one the version now held.
    const core::JsonValue* error = answer.find("error");
    const core::JsonValue* code = error && error->is_object() ? error->find("code") : nullptr;
    // The code inside the `error` object comes first; a top-level `code` is used only when that
    // one is missing or not a string.
    if (!code || !code->is_string()) code = answer.find("code");
    if (!code || !code->is_string() || code->as_string() != "HOX_CONFLICT") return std::nullopt;
    const core::JsonValue* held = error && error->is_object() ? error->find("version") : nullptr;
    if (held && held->is_string()) return std::optional<std::string>(held->as_string());
    // The explicit type matters: it fills the outer optional with an empty inner one, while
    // std::nullopt would say there was no conflict.
    return std::optional<std::string>();
}

}  // namespace

std::expected<void, std::string> write_single_entry_via_rpc(std::uint16_t port, const RpcScope& scope,
                                                            std::string_view path, std::string_view bytes) {
    auto answer = send_single_write(port, scope, path, bytes);
    std::string key = unsettled_key(port, scope, path);
    // A refusal and a missing answer both mark the path, and a success clears it, so a mark from
    // an earlier attempt does not outlive a good write.
    if (!answer || !rpc_succeeded(*answer)) {
        unsettled_writes().remember(std::move(key));
        return std::unexpected(answer ? rpc_error_text(*answer, "HOX write failed")
                                      : answer.error());
    }
    unsettled_writes().forget(key);
    return {};
}

// The version is the SHA-256 of the content alone, so it can be computed from local bytes without
// asking the daemon, and equal bytes have equal versions.
std::string file_version(std::string_view bytes) { return hex_digest(sha256(bytes)); }

// Ends in one of four verdicts. An answer from the daemon decides at once between Written,
// Conflict and Failed; when none came, and the error does not show that nothing was delivered, the
// file is read back for up to `confirm_for` before the result is called Unconfirmed.
ConfirmedWrite write_single_entry_confirmed(std::uint16_t port, const RpcScope& scope, std::string_view path,
                                            std::string_view bytes, std::chrono::milliseconds confirm_for,
                                            const WriteGuard& guard) {
    auto answer = send_single_write(port, scope, path, bytes, guard);
    std::string key = unsettled_key(port, scope, path);
    if (answer && rpc_succeeded(*answer)) {
        unsettled_writes().forget(key);
        return {ConfirmedWrite::Verdict::Written, {}, {}};
    }
    // A conflict adds no mark, since the daemon has refused this write and it will not land late.
    // A mark left by an older attempt stays.
    if (answer) {
        if (auto conflict = conflict_of(*answer))
            return {ConfirmedWrite::Verdict::Conflict, rpc_error_text(*answer, "HOX write refused"),
                    std::move(*conflict)};
    }
    // Marked before the error is examined, so both Failed and Unconfirmed leave the path to be
    // checked by a later attempt.
    unsettled_writes().remember(key);
    if (answer) return {ConfirmedWrite::Verdict::Failed, rpc_error_text(*answer, "HOX write failed"), {}};
    std::string error = std::move(answer.error());
    // A connection never made sent nothing (the loopback client's words for a refused connect).
    if (error.find("Failed to connect") != std::string::npos)
        return {ConfirmedWrite::Verdict::Failed, std::move(error), {}};
    // Nor did one that another program answered: no daemon took the bytes, and no wait would tell.
    if (auto foreign = runtime::foreign_answer_in(error))
        return {ConfirmedWrite::Verdict::Failed, runtime::foreign_answer_reason(*foreign, "en"), {}};
    // The daemon may have written it all the same, or may still be writing: its file says.
    const auto until = std::chrono::steady_clock::now() + confirm_for;
    // The read comes before the time test, so even a wait of zero gets one look. With 500 ms and
    // quick reads, the looks fall at about 0, 200, 400 and 600 ms.
    for (;;) {
        // Other bytes, or none, do not end the wait, because the write may still be on its way.
        if (auto held = read_held_bytes(port, scope, path); held && *held == bytes) {
            unsettled_writes().forget(key);
            return {ConfirmedWrite::Verdict::Written, {}, {}};
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {ConfirmedWrite::Verdict::Unconfirmed, std::move(error), {}};
}

// Polls until the bytes appear, the time runs out, `stop` returns true or enough answers have come
// without them. False does not prove that the write was lost, so the path keeps its mark.
bool await_late_write(std::uint16_t port, const RpcScope& scope, std::string_view path,
                      std::string_view bytes, std::chrono::milliseconds watch_for,
                      const std::function<bool()>& stop, int answers) {
    const auto until = std::chrono::steady_clock::now() + watch_for;
    // Counts only reads that were answered without showing the bytes. With `answers` at 3 the
    // third of these returns false, while a silent daemon is polled until the deadline.
    int other = 0;
    // The time is tested first, so a wait of zero sends no read at all. An empty `stop` is allowed
    // and is not called.
    while (std::chrono::steady_clock::now() < until && !(stop && stop())) {
        core::JsonObject body{{"type", core::JsonValue("read")}, {"path", core::JsonValue(path)}};
        // Any answer counts, "not found" too; only a read that got none says nothing.
        if (auto answer = daemon_page::scoped_hox_rpc(port, scope, core::JsonValue(std::move(body)))) {
            // A second read fetches the bytes. read_held_bytes gives nothing both for a missing
            // file and for no answer, so the read above is what tells those two apart.
            if (auto held = read_held_bytes(port, scope, path); held && *held == bytes) {
                unsettled_writes().forget(unsettled_key(port, scope, path));
                return true;
            }
            // A daemon that wakes takes the queued write and the read in either order: a few
            // answers without it tell.
            if (++other >= answers) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

std::expected<bool, std::string> rpc_target_path_exists(std::uint16_t port, const RpcScope& scope,
                                                        std::string_view path) {
    core::JsonObject body{{"type", core::JsonValue("stat")}, {"path", core::JsonValue(path)}};
    auto answer = daemon_page::scoped_hox_rpc(port, scope, core::JsonValue(std::move(body)));
    // No answer is an error and not false, so a silent daemon is not mistaken for a free path.
    if (!answer) return std::unexpected(answer.error());
    return read_probe_answer(*answer, path);
}

// Writes the entries one by one, giving a taken name a number: if "/d/a.txt" exists, "/d/a-1.txt"
// is tried, then "/d/a-2.txt". The first error ends the batch, and entries written before it stay
// written. On success the count covers all entries, including those found already written.
std::expected<std::size_t, std::string> write_entries_via_collision_safe_rpc(
    std::uint16_t port, const RpcScope& scope, const std::vector<WriteBatchEntry>& entries,
    std::optional<std::string_view> root) {
    enum class Slot { Free, Taken, AlreadyWritten };
    // Probes one path. The bytes are compared only when something exists there, and an error means
    // the state is unknown, which ends the batch instead of risking a write over a file.
    auto slot_of = [&](const std::string& path,
                       std::string_view bytes) -> std::expected<Slot, std::string> {
        auto exists = rpc_target_path_exists(port, scope, path);
        if (!exists) return std::unexpected(exists.error());
        if (!*exists) return Slot::Free;
        return done_by_earlier_attempt(port, scope, path, bytes) ? Slot::AlreadyWritten
                                                                 : Slot::Taken;
    };
    // Names already used by this batch. When two entries share the target "/d/a.txt", the second
    // skips the probe of that name and goes straight to "/d/a-1.txt".
    std::set<std::string, std::less<>> reserved;
    for (const auto& entry : entries) {
        std::optional<std::string> chosen;
        bool already_written = false;
        if (!reserved.contains(entry.target)) {
            auto slot = slot_of(entry.target, entry.bytes);
            if (!slot) return std::unexpected(slot.error());
            if (*slot == Slot::Free) chosen = entry.target;
            already_written = *slot == Slot::AlreadyWritten;
        }
        if (already_written) {
            // The earlier copy counts as this entry's file, so its name is reserved to keep later
            // entries off it.
            reserved.insert(entry.target);
            continue;
        }
        if (!chosen) {
            auto slash = entry.target.rfind('/');
            if (slash == std::string::npos) {
                return std::unexpected(concat("Invalid HOX target path: ", entry.target));
            }
            std::string_view dir = std::string_view(entry.target).substr(0, slash);
            // Both parts are views into entry.target and need it to stay unchanged. The number
            // goes before the extension; ".env" has none, so it becomes ".env-1".
            auto [stem, ext] = split_name_extension(std::string_view(entry.target).substr(slash + 1));
            for (std::size_t n = 1; n <= kMaxNameAttempts && !chosen && !already_written; ++n) {
                std::string name = concat(stem, '-', n, ext);
                // An invalid name uses up its number without a request.
                if (!is_valid_explorer_name(name)) continue;
                std::string candidate = dir.empty() ? concat('/', name) : concat(dir, '/', name);
                // Confinement must give the candidate back unchanged. Anything else ends the batch
                // rather than writing to a different path.
                if (confine_to_hox_root(candidate, root) != candidate) {
                    return std::unexpected("Disambiguated upload path escaped allowed root");
                }
                if (reserved.contains(candidate)) continue;
                auto slot = slot_of(candidate, entry.bytes);
                if (!slot) return std::unexpected(slot.error());
                // An earlier attempt may itself have gone to a numbered name, so every candidate
                // gets the same late-write check as the original.
                if (*slot == Slot::AlreadyWritten) {
                    already_written = true;
                    reserved.insert(std::move(candidate));
                } else if (*slot == Slot::Free) {
                    chosen = std::move(candidate);
                }
            }
            if (already_written) continue;
            if (!chosen) {
                return std::unexpected(
                    concat("Could not find a free name for ", entry.target, " after 10000 attempts"));
            }
        }
        reserved.insert(*chosen);
        auto written = write_single_entry_via_rpc(port, scope, *chosen, entry.bytes);
        if (!written) return std::unexpected(written.error());
    }
    return entries.size();
}

// Makes a folder by writing an empty ".keep" file into it, by a single write first and by an
// upload if that fails. The path returned is the marker's, not the folder's.
std::expected<std::string, std::string> write_explorer_mkdir(std::uint16_t port, const RpcScope& scope,
                                                             const std::optional<DaemonPageSession>& session,
                                                             std::string_view locale,
                                                             std::string_view directory, std::string_view name,
                                                             std::optional<std::string_view> root) {
    if (scope.peer) return std::unexpected("Write actions are disabled on mesh peers");
    if (port == 0) return std::unexpected(std::string(kPortOffline));
    std::string_view trimmed = trim_unicode_whitespace(name);
    if (!is_valid_explorer_name(trimmed)) return std::unexpected("Invalid folder name");
    // The folder is what gets probed, the marker is what gets written, and the target directory is
    // where the upload fallback posts. Each must lie within the root before any request is sent.
    auto folder = build_confined_explorer_target(directory, trimmed, root);
    auto marker = build_confined_explorer_target(directory, concat(trimmed, "/.keep"), root);
    auto target_dir = confined_explorer_directory(directory, root);
    if (!folder || !marker || !target_dir) {
        return std::unexpected("Folder path is outside the allowed root");
    }
    // An existing folder is normally an error. If an earlier failed attempt left its marker there
    // after all, this call reports that as its own success.
    if (auto exists = rpc_target_path_exists(port, scope, *folder); exists && *exists) {
        if (done_by_earlier_attempt(port, scope, *marker, {})) return *marker;
        return std::unexpected(concat("Folder '", trimmed, "' already exists"));
    }
    auto written = write_single_entry_via_rpc(port, scope, *marker, {});
    if (written) return *marker;
    auto chosen = choose_upload_session(port, scope, session, locale);
    // When the upload cannot be tried, the reason the single write failed is what the user needs;
    // the same error is returned below when the upload is unavailable.
    if (!chosen) return std::unexpected(written.error());
    auto outcome = post_multipart_hox_upload(port, chosen->package, chosen->id, chosen->token, *target_dir,
                                             {UploadFile{concat(trimmed, "/.keep"), {}}});
    switch (outcome.kind) {
        case UploadOutcome::Kind::Uploaded:
            // The failed single write above marked this path; the upload has now settled it.
            unsettled_writes().forget(unsettled_key(port, scope, *marker));
            return *marker;
        case UploadOutcome::Kind::Unavailable: return std::unexpected(written.error());
        case UploadOutcome::Kind::Failed: break;
    }
    return std::unexpected(outcome.message);
}

// Sends all files in one request and judges the single answer.
UploadOutcome post_multipart_hox_upload(std::uint16_t port, const std::optional<std::string>& package,
                                        std::string_view session_id,
                                        const std::optional<std::string>& session_token,
                                        std::string_view target_dir, const std::vector<UploadFile>& files) {
    auto boundary = make_upload_boundary();
    // Nothing has been sent yet, so `unanswered` stays false and no late write is expected.
    if (!boundary) return {.kind = UploadOutcome::Kind::Failed, .message = "Upload failed: no random source"};
    std::string body = build_multipart_upload_body(*boundary, session_id, session_token, target_dir, files);
    // The boundary in the content type must be the one used to build the body, or the receiver
    // could not split the parts.
    auto response = auth::daemon_post_bytes_with_cookie(
        port, package, "/api/hox/upload", concat("multipart/form-data; boundary=", *boundary),
        std::move(body));
    if (!response) {
        return {
            .kind = UploadOutcome::Kind::Failed, .message = response.error(), .unanswered = true};
    }
    return read_upload_answer(response->status, response->body, files.size());
}

// Counts, sizes and paths are checked for the whole selection before the first request, so a
// refused selection changes nothing on the daemon.
std::expected<std::size_t, std::string> upload_explorer_files(std::uint16_t port, const RpcScope& scope,
                                                              const std::optional<DaemonPageSession>& session,
                                                              std::string_view locale,
                                                              std::string_view directory,
                                                              std::optional<std::string_view> root,
                                                              const std::vector<UploadFile>& files) {
    if (scope.peer) return std::unexpected("Upload is disabled on mesh peers");
    if (port == 0) return std::unexpected(std::string(kPortOffline));
    if (files.empty()) return std::unexpected("No valid files to upload");
    if (files.size() > kUploadMaxFiles) {
        return std::unexpected(concat("Selection exceeds ", kUploadMaxFiles, " files upload limit"));
    }
    std::vector<WriteBatchEntry> targets;
    std::uint64_t total = 0;
    for (const auto& file : files) {
        if (file.bytes.size() > kUploadMaxFileBytes) {
            return std::unexpected(
                concat("File '", file.rel_path, "' exceeds ", mib(kUploadMaxFileBytes), " MiB upload limit"));
        }
        total += file.bytes.size();
        // Tested after each addition, so a selection of exactly the limit passes.
        if (total > kUploadMaxTotalBytes) {
            return std::unexpected(
                concat("Selection exceeds ", mib(kUploadMaxTotalBytes), " MiB total upload limit"));
        }
        auto target = build_confined_explorer_target(directory, file.rel_path, root);
        if (!target) return std::unexpected(concat("Invalid or out-of-bounds upload path: ", file.rel_path));
        targets.push_back({std::move(*target), file.bytes});
    }
    // Every target was built from it above, so the directory is known to be confined.
    std::string target_dir = confined_explorer_directory(directory, root).value_or("/");
    auto chosen = choose_upload_session(port, scope, session, locale);
    if (!chosen) return write_entries_via_collision_safe_rpc(port, scope, targets, root);
    // The daemon names collisions itself, so what an earlier failed upload left is looked for here.
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Only marked paths cost a read here. If 2 of 5 files turn out to be done, `pending` holds
        // the other 3 and the result is what the upload wrote plus 2.
        if (!done_by_earlier_attempt(port, scope, targets[i].target, files[i].bytes))
            pending.push_back(i);
    }
    const std::size_t already_written = files.size() - pending.size();
    if (pending.empty()) return already_written;
    std::vector<UploadFile> rest;
    std::vector<WriteBatchEntry> rest_targets;
    for (std::size_t i : pending) {
        // File contents are copied only when some files are left out; otherwise the original list
        // is posted as it is.
        if (already_written > 0) rest.push_back(files[i]);
        rest_targets.push_back(targets[i]);
    }
    auto outcome = post_multipart_hox_upload(port, chosen->package, chosen->id, chosen->token,
                                             target_dir, already_written > 0 ? rest : files);
    // The single writes keep the marks up to date themselves, so this case returns before the loop
    // below.
    if (outcome.kind == UploadOutcome::Kind::Unavailable) {
        auto written = write_entries_via_collision_safe_rpc(port, scope, rest_targets, root);
        if (!written) return written;
        return *written + already_written;
    }
    // The daemon's answer says what it wrote; only an upload whose answer never came may land late.
    for (const auto& target : rest_targets) {
        // Success clears the marks and a missing answer sets them. A failure that came with an
        // answer leaves them as they were.
        std::string key = unsettled_key(port, scope, target.target);
        if (outcome.kind == UploadOutcome::Kind::Uploaded)
            unsettled_writes().forget(key);
        else if (outcome.unanswered)
            unsettled_writes().remember(std::move(key));
    }
    if (outcome.kind == UploadOutcome::Kind::Failed) return std::unexpected(outcome.message);
    return outcome.written + already_written;
}

std::expected<std::vector<UploadFile>, std::string> collect_folder_upload_files(
    const std::filesystem::path& folder, std::size_t max_files, std::uint64_t max_file_bytes,
    std::uint64_t max_total_bytes) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return std::unexpected(concat("Cannot inspect folder ", folder.string(), ": ", std::error_code(errno, std::generic_category()).message()));
    }
    if (!S_ISDIR(st.st_mode)) return std::unexpected("Selected path is not a regular directory");
    // A path ending in a slash has an empty filename in std::filesystem, so "/x/photos/" is first
    // cut to "/x/photos" to yield "photos". The has_relative_path test ends the loop at "/", whose
    // parent is itself.
    std::filesystem::path trimmed = folder;
    while (trimmed.has_relative_path() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
    std::string name = trimmed.filename().native();
    if (!is_valid_utf8(name) || !is_valid_explorer_name(name)) return std::unexpected("Invalid folder name");
    std::vector<UploadFile> files;
    std::uint64_t total = 0;
    // The folder's own name is the first prefix, so every collected path starts with it and the
    // upload recreates the folder in the target directory.
    auto walked = walk_dir(folder, name, max_files, max_file_bytes, max_total_bytes, total, files);
    if (!walked) return std::unexpected(walked.error());
    // Skipped entries are not reported by the walk, so a folder holding nothing but links or empty
    // subfolders ends here.
    if (files.empty()) return std::unexpected("Folder contains no regular files to upload");
    return files;
}

}  // namespace runtime
