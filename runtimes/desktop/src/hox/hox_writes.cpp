/*
 * Creates folders and uploads files through the daemon on a given port, either as one multipart
 * post tied to a session or as one JSON write per file. upload_explorer_files checks the whole
 * selection before it sends anything, tries the multipart post, and turns to single writes when
 * there is no session or the outcome is Unavailable. write_explorer_mkdir goes the other way
 * round: a direct write first, the post second. collect_folder_upload_files reads a folder from
 * disk into the list an upload takes. Nothing is remembered between calls, and failures come back
 * as text for the caller to show.
 */
#include "hox/text_concat.hpp"
#include "hox/hox_writes.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

#include "auth/credentials.hpp"
#include "auth/daemon_request.hpp"
#include "hox/upload_session.hpp"
#include "vop_engine/daemon_page/scoped_rpc.hpp"
#include "vop_engine/runtime/hox_paths.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace runtime {

namespace {

constexpr std::string_view kPortOffline = "HOX daemon port is offline (0)";
// Suffixes run from 1 to 9999; with the plain name that makes the 10000 attempts given in the
// error text.
constexpr std::size_t kMaxNameAttempts = 9999;

// The session an upload goes with: the page's joined one, else (for cookie sessions only) one
// joined now for the scope's package. A failed join counts as no session. A session joined here
// sends the upload as the package's page.
struct ChosenSession {
    std::string id;
    // Left unset when the page's token is empty, so that an empty token is not passed on as a real
    // one.
    std::optional<std::string> token;
    // Set only for a session joined here with a non-empty tinket; the page's own session leaves it
    // unset.
    std::optional<std::string> package;
};

std::optional<ChosenSession> choose_upload_session(std::uint16_t port, const RpcScope& scope,
                                                   const std::optional<DaemonPageSession>& page,
                                                   std::string_view locale) {
    // The page's session wins before cookies are looked at, so this path makes no request.
    if (page && page->session_id) {
        ChosenSession chosen{*page->session_id, std::nullopt, std::nullopt};
        if (!page->session_token.empty()) chosen.token = page->session_token;
        return chosen;
    }
    if (!auth::has_cookie_session_credentials(port)) return std::nullopt;
    auto joined = join_tinket_upload_session(port, scope.tinket, locale);
    if (!joined) return std::nullopt;
    ChosenSession chosen{std::move(joined->session_id), std::move(joined->session_token), std::nullopt};
    if (!scope.tinket.empty()) chosen.package = scope.tinket;
    return chosen;
}

// Whole mebibytes for the limit texts, rounded down: 26214400 bytes gives 25, 1048575 gives 0.
std::uint64_t mib(std::uint64_t bytes) { return bytes / (1024 * 1024); }

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(std::string("read error"));
    return bytes;
}

// Appends the regular files below dir to out, depth first, each with a path that starts with
// prefix. The recursion shares total and out, so the limits apply to the whole tree and not to one
// level. An exceeded limit or an unreadable file ends the entire walk with an error; nothing is
// cut short to fit.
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
    // Directory iteration has no defined order, so the entries are sorted by the bytes of their
    // names to make the upload order repeatable.
    std::ranges::stable_sort(children, [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const auto& child : children) {
        std::string name = child.filename().native();
        struct stat st {};
        // lstat describes a link itself, not its target. Skipping links keeps the walk from
        // following one out of the folder or round a loop. An entry that cannot be inspected is
        // skipped as well.
        if (::lstat(child.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        // An unusable name costs only its own entry, not the upload; for a directory that means
        // everything below it.
        if (!is_valid_utf8(name) || name == ".DS_Store" || !is_valid_explorer_name(name)) continue;
        std::string rel = concat(prefix, '/', name);
        if (S_ISREG(st.st_mode)) {
            // Tested before the file is added: with a limit of 2, the third regular file fails the
            // walk.
            if (out.size() >= max_files) {
                return std::unexpected(concat("Folder exceeds ", max_files, " files upload limit"));
            }
            auto size = static_cast<std::uint64_t>(st.st_size);
            if (size > max_file_bytes) {
                return std::unexpected(
                    concat("File '", name, "' exceeds ", mib(max_file_bytes), " MiB upload limit"));
            }
            // The sum stops at UINT64_MAX instead of wrapping, because a wrapped sum would be
            // small and pass the limit test below.
            std::uint64_t next = total > UINT64_MAX - size ? UINT64_MAX : total + size;
            if (next > max_total_bytes) {
                return std::unexpected(
                    concat("Folder exceeds ", mib(max_total_bytes), " MiB total upload limit"));
            }
            // Read only after the limits have passed on the size from lstat, so a file reported as
            // too large is not loaded into memory.
            auto bytes = read_whole_file(child);
            if (!bytes) return std::unexpected(concat("Failed reading '", name, "': ", bytes.error()));
            // A name can be valid while the joined path is not. Such a file is left out before
            // total is updated, so it uses up none of the allowance.
            if (!is_valid_explorer_rel_path(rel)) continue;
            total = next;
            out.push_back({std::move(rel), std::move(*bytes)});
        } else if (S_ISDIR(st.st_mode)) {
            // The child's relative path becomes the next prefix: "photos" leads to "photos/trip"
            // and then to "photos/trip/a.jpg".
            auto walked = walk_dir(child, rel, max_files, max_file_bytes, max_total_bytes, total, out);
            if (!walked) return walked;
        }
    }
    return {};
}

}  // namespace

// The bytes travel as base64 because a JSON string cannot hold arbitrary binary data. This
// function does not look for an existing file; callers that must not hit one probe the path first.
std::expected<void, std::string> write_single_entry_via_rpc(std::uint16_t port, const RpcScope& scope,
                                                            std::string_view path, std::string_view bytes) {
    core::JsonObject body{{"type", core::JsonValue("write")},
                          {"path", core::JsonValue(path)},
                          {"content", core::JsonValue(base64_encode(bytes))},
                          {"encoding", core::JsonValue("base64")}};
    auto answer = daemon_page::scoped_hox_rpc(port, scope, core::JsonValue(std::move(body)));
    if (!answer) return std::unexpected(answer.error());
    // Two layers can fail: the call may bring no answer, handled above, or the answer may itself
    // report an error, handled here.
    if (!rpc_succeeded(*answer)) return std::unexpected(rpc_error_text(*answer, "HOX write failed"));
    return {};
}

// A failed probe stays distinct from "does not exist", and callers treat it differently: the
// collision-safe writer stops, while write_explorer_mkdir carries on to its write.
std::expected<bool, std::string> rpc_target_path_exists(std::uint16_t port, const RpcScope& scope,
                                                        std::string_view path) {
    core::JsonObject body{{"type", core::JsonValue("stat")}, {"path", core::JsonValue(path)}};
    auto answer = daemon_page::scoped_hox_rpc(port, scope, core::JsonValue(std::move(body)));
    if (!answer) return std::unexpected(answer.error());
    return read_probe_answer(*answer, path);
}

// Writes the entries in order, moving to a numbered name where the wanted one is taken. The first
// error ends the batch, and entries written before it stay in place. On success the result is the
// number of entries, whether renamed or not.
std::expected<std::size_t, std::string> write_entries_via_collision_safe_rpc(
    std::uint16_t port, const RpcScope& scope, const std::vector<WriteBatchEntry>& entries,
    std::optional<std::string_view> root) {
    // Names already given out in this batch. If two entries want the same target, the second goes
    // straight to numbered names without a probe.
    std::set<std::string, std::less<>> reserved;
    for (const auto& entry : entries) {
        std::optional<std::string> chosen;
        if (!reserved.contains(entry.target)) {
            auto exists = rpc_target_path_exists(port, scope, entry.target);
            if (!exists) return std::unexpected(exists.error());
            if (!*exists) chosen = entry.target;
        }
        if (!chosen) {
            auto slash = entry.target.rfind('/');
            if (slash == std::string::npos) {
                return std::unexpected(concat("Invalid HOX target path: ", entry.target));
            }
            std::string_view dir = std::string_view(entry.target).substr(0, slash);
            auto [stem, ext] = split_name_extension(std::string_view(entry.target).substr(slash + 1));
            // If the name splits into "a" and ".txt", the candidates are "a-1.txt", "a-2.txt" and
            // so on. Setting chosen ends the loop.
            for (std::size_t n = 1; n <= kMaxNameAttempts && !chosen; ++n) {
                std::string name = concat(stem, '-', n, ext);
                // The suffix can turn a valid name into an invalid one; that number is passed over
                // without a request.
                if (!is_valid_explorer_name(name)) continue;
                // For "/a.txt" the slash is at 0 and dir is empty, so the result is "/a-1.txt".
                std::string candidate = dir.empty() ? concat('/', name) : concat(dir, '/', name);
                // Confinement must hand the candidate back unchanged. If it alters the path in any
                // way, the whole batch stops, since a renamed file has to stay under the same root
                // as its target.
                if (confine_to_hox_root(candidate, root) != candidate) {
                    return std::unexpected("Disambiguated upload path escaped allowed root");
                }
                if (reserved.contains(candidate)) continue;
                auto exists = rpc_target_path_exists(port, scope, candidate);
                if (!exists) return std::unexpected(exists.error());
                if (!*exists) chosen = std::move(candidate);
            }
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

// Makes a folder by writing an empty ".keep" file inside it, and returns the path of that marker,
// not of the folder. For "new" in "/docs" the marker is the ".keep" under "/docs/new".
std::expected<std::string, std::string> write_explorer_mkdir(std::uint16_t port, const RpcScope& scope,
                                                             const std::optional<DaemonPageSession>& session,
                                                             std::string_view locale,
                                                             std::string_view directory, std::string_view name,
                                                             std::optional<std::string_view> root) {
    if (scope.peer) return std::unexpected("Write actions are disabled on mesh peers");
    if (port == 0) return std::unexpected(std::string(kPortOffline));
    std::string_view trimmed = trim_unicode_whitespace(name);
    if (!is_valid_explorer_name(trimmed)) return std::unexpected("Invalid folder name");
    // Three paths are confined separately: the folder for the existence probe, the marker for the
    // direct write, and the parent directory for the upload.
    auto folder = build_confined_explorer_target(directory, trimmed, root);
    auto marker = build_confined_explorer_target(directory, concat(trimmed, "/.keep"), root);
    auto target_dir = confined_explorer_directory(directory, root);
    if (!folder || !marker || !target_dir) {
        return std::unexpected("Folder path is outside the allowed root");
    }
    // Only a confirmed existing folder stops here. If the probe itself fails, the write below is
    // still tried and its result decides.
    if (auto exists = rpc_target_path_exists(port, scope, *folder); exists && *exists) {
        return std::unexpected(concat("Folder '", trimmed, "' already exists"));
    }
    auto written = write_single_entry_via_rpc(port, scope, *marker, {});
    if (written) return *marker;
    // The direct write failed, so the same marker is offered as an upload, with its path relative
    // to the parent directory.
    auto chosen = choose_upload_session(port, scope, session, locale);
    if (!chosen) return std::unexpected(written.error());
    auto outcome = post_multipart_hox_upload(port, chosen->package, chosen->id, chosen->token, *target_dir,
                                             {UploadFile{concat(trimmed, "/.keep"), {}}});
    switch (outcome.kind) {
        case UploadOutcome::Kind::Uploaded: return *marker;
        // The upload route was not available, so the error of the direct write is the one
        // reported.
        case UploadOutcome::Kind::Unavailable: return std::unexpected(written.error());
        case UploadOutcome::Kind::Failed: break;
    }
    return std::unexpected(outcome.message);
}

// The content type and the body must carry the same boundary, or the parts cannot be told apart.
// Having no random source or no response counts as Failed, which callers report without trying
// another route; Unavailable can only come from reading the answer.
UploadOutcome post_multipart_hox_upload(std::uint16_t port, const std::optional<std::string>& package,
                                        std::string_view session_id,
                                        const std::optional<std::string>& session_token,
                                        std::string_view target_dir, const std::vector<UploadFile>& files) {
    auto boundary = make_upload_boundary();
    if (!boundary) return {.kind = UploadOutcome::Kind::Failed, .message = "Upload failed: no random source"};
    std::string body = build_multipart_upload_body(*boundary, session_id, session_token, target_dir, files);
    auto response = auth::daemon_post_bytes_with_cookie(
        port, package, "/api/hox/upload", concat("multipart/form-data; boundary=", *boundary),
        std::move(body));
    if (!response) return {.kind = UploadOutcome::Kind::Failed, .message = response.error()};
    return read_upload_answer(response->status, response->body, files.size());
}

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
    // Built even when the multipart post ends up being used, because building a target is also the
    // check that its path stays within the root.
    std::vector<WriteBatchEntry> targets;
    std::uint64_t total = 0;
    for (const auto& file : files) {
        if (file.bytes.size() > kUploadMaxFileBytes) {
            return std::unexpected(
                concat("File '", file.rel_path, "' exceeds ", mib(kUploadMaxFileBytes), " MiB upload limit"));
        }
        total += file.bytes.size();
        // Checked after each addition, so total is at most the limit plus one file and cannot
        // overflow.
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
    // Unavailable falls through both tests to the single writes below. Failed returns at once, so
    // the files are not sent a second time by the other route.
    if (auto chosen = choose_upload_session(port, scope, session, locale)) {
        auto outcome = post_multipart_hox_upload(port, chosen->package, chosen->id, chosen->token, target_dir, files);
        if (outcome.kind == UploadOutcome::Kind::Uploaded) return outcome.written;
        if (outcome.kind == UploadOutcome::Kind::Failed) return std::unexpected(outcome.message);
    }
    return write_entries_via_collision_safe_rpc(port, scope, targets, root);
}

std::expected<std::vector<UploadFile>, std::string> collect_folder_upload_files(
    const std::filesystem::path& folder, std::size_t max_files, std::uint64_t max_file_bytes,
    std::uint64_t max_total_bytes) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return std::unexpected(concat("Cannot inspect folder ", folder.string(), ": ", std::error_code(errno, std::generic_category()).message()));
    }
    if (!S_ISDIR(st.st_mode)) return std::unexpected("Selected path is not a regular directory");
    // A trailing slash leaves the path without a file name: "/data/photos/" is shortened to
    // "/data/photos", which gives "photos".
    std::filesystem::path trimmed = folder;
    while (trimmed.has_relative_path() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
    // The folder's own name becomes the first part of each relative path, so the upload recreates
    // the folder and not just its contents.
    std::string name = trimmed.filename().native();
    if (!is_valid_utf8(name) || !is_valid_explorer_name(name)) return std::unexpected("Invalid folder name");
    std::vector<UploadFile> files;
    std::uint64_t total = 0;
    auto walked = walk_dir(folder, name, max_files, max_file_bytes, max_total_bytes, total, files);
    if (!walked) return std::unexpected(walked.error());
    // Empty subfolders and skipped entries add nothing to the list, so a folder holding only those
    // ends here.
    if (files.empty()) return std::unexpected("Folder contains no regular files to upload");
    return files;
}

}  // namespace runtime
