/*
 * Installs a peer's bundle into a local store whose version directories are named by the digest of
 * their contents. An install lists the peer's files, checks paths and limits, and returns the
 * recorded version if the listing is unchanged and the files on disk still hash to their digest.
 * Otherwise it reads the files in batches, writes them to a staging directory, renames that into
 * place and verifies it again. The "current.json" record is written last, so it names a version
 * that has already passed verification.
 */
#include "net/peer_app/peer_app_store.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "net/auth/peer_egress.hpp"
#include "net/auth/text.hpp"
#include "core/json.hpp"
#include "net/peer_app/bundle_codec.hpp"
#include "net/peer_app/peer_requests.hpp"
#include "runtime/app_support_dir.hpp"
#include "runtime/base64.hpp"
#include "runtime/lossy_utf8.hpp"
#include "runtime/process_env.hpp"
#include "runtime/unicode_text.hpp"

namespace fs = std::filesystem;
using core::JsonValue;

namespace peer_app {

namespace {

// Names the bundle format and its version; every digest begins with it.
constexpr std::string_view kDigestTag = "kel-vop-bundle-1\n";
// The tag is hashed into each digest, so changing it makes the versions already on disk fail
// verification and be fetched again.
static_assert(kDigestTag.size() == 17);

// Lies in the app's directory, beside the digest-named version directories.
constexpr std::string_view kCurrentFile = "current.json";

std::unexpected<InstallError> failed(std::string message) {
    return std::unexpected(InstallError{InstallError::Kind::Failed, std::move(message)});
}
std::unexpected<InstallError> no_app(std::string message) {
    return std::unexpected(InstallError{InstallError::Kind::NoApp, std::move(message)});
}

// Sizes come from the peer and may be any 64-bit value. Clamping at the maximum keeps a huge sum
// above the limits, where wrapping could bring it back below them: the maximum plus 5 stays the
// maximum instead of becoming 4.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

const std::string* string_member(const JsonValue& value, std::string_view key) {
    const JsonValue* member = value.find(key);
    return member != nullptr ? member->if_string() : nullptr;
}

using core::is_true;

std::string unsafe_path_message(std::string_view rel) {
    return "unsafe bundle path " + auth::quoted_literal(rel);
}

std::string bundle_path(std::string_view rel) {
    return std::string(kBundleListingRoot) + "/" + std::string(rel);
}

// Sets ec on failure and leaves it alone on success, so the caller must pass one that is clear. An
// empty file gives an empty string without an error.
std::string read_file_bytes(const fs::path& path, std::error_code& ec) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ec = std::error_code(errno, std::generic_category());
        return {};
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) ec = std::make_error_code(std::errc::io_error);
    return ss.str();
}

std::expected<void, std::string> write_file_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the check brings out errors from buffered data, such as a full disk, that
    // would otherwise go unnoticed when the destructor closes the file.
    out.flush();
    if (!out) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    return {};
}

// Steps 1 to 3 of an install: the listing, its refusal, and the kept files.
std::expected<std::vector<ListedFile>, InstallError> list_bundle(const PeerRpc& rpc) {
    core::JsonObject options{{"maxDepth", 16}};
    core::JsonObject request{
        {"type", "list"}, {"path", kBundleListingRoot}, {"options", std::move(options)}};
    auto answer = rpc(JsonValue(std::move(request)), auth::kPeerBodyLimit);
    if (!answer) return failed(std::move(answer.error()));
    // A refusal may carry its text directly in "error" or in a "message" inside it; a general text
    // stands in when neither is there.
    if (!is_true(answer->find("ok"))) {
        std::string message = "listing refused";
        if (const auto* text = string_member(*answer, "error")) {
            message = *text;
        } else if (const auto* error = answer->find("error"); error != nullptr) {
            if (const auto* inner = string_member(*error, "message")) message = *inner;
        }
        // This code means the peer has no such directory, which is reported as having no app and
        // not as a failed install.
        const auto* code = string_member(*answer, "code");
        if (code != nullptr && *code == "HOX_NOT_FOUND") return no_app(std::move(message));
        return failed(std::move(message));
    }
    std::vector<ListedFile> files;
    const JsonValue* data = answer->find("data");
    // No data array counts as an empty listing, which check_bundle_shape then turns into NoApp.
    if (data == nullptr || !data->is_array()) return files;
    const std::string prefix = std::string(kBundleListingRoot) + "/";
    for (const auto& entry : data->as_array()) {
        const JsonValue* meta = entry.find("meta");
        const std::string* kind = meta != nullptr ? string_member(*meta, "kind") : nullptr;
        const std::string* path = string_member(entry, "path");
        // Directories and entries outside the listing root are skipped quietly. The prefix ends in
        // a slash, so a sibling whose name merely starts like the root does not match.
        if (kind == nullptr || *kind != "fs:file" || path == nullptr || !path->starts_with(prefix))
            continue;
        ListedFile file;
        file.rel = path->substr(prefix.size());
        // One unsafe path rejects the whole listing; dropping just that file would install an
        // incomplete bundle.
        if (!is_safe_bundle_rel(file.rel)) return failed(unsafe_path_message(file.rel));
        if (const auto* updated = string_member(entry, "updatedAt")) file.updated_at = *updated;
        // Without an unsigned size the field keeps its default, and read_bundle_files later holds
        // the received bytes to that value.
        if (const JsonValue* size = meta->find("size");
            size != nullptr && size->if_u64() != nullptr) {
            file.size = *size->if_u64();
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Works on the listed sizes, so an oversized bundle is turned down before any file is requested.
// Reaching a limit exactly is allowed. A bundle needs a manifest and at least one file under
// "pages/"; lacking either is NoApp, while being too large is Failed.
std::expected<void, InstallError> check_bundle_shape(const std::vector<ListedFile>& files) {
    std::uint64_t total = 0;
    for (const auto& f : files) total = add_saturating(total, f.size);
    if (files.size() > kMaxBundleFiles || total > kMaxBundleBytes) {
        return failed("bundle too large (" + std::to_string(files.size()) + " files, " +
                      std::to_string(total) + " bytes)");
    }
    const bool manifest = std::any_of(files.begin(), files.end(), [](const ListedFile& f) {
        return f.rel == "app.vop" || f.rel == "app.json";
    });
    const bool pages = std::any_of(files.begin(), files.end(),
                                   [](const ListedFile& f) { return f.rel.starts_with("pages/"); });
    if (!manifest || !pages)
        return no_app(std::string(kBundleListingRoot) + " holds no app manifest and pages");
    return {};
}

// The installed version named by "current.json" when the listing has not changed since.
std::optional<InstalledApp> reusable_install(const fs::path& app, const std::string& key) {
    // Each problem here, from a missing record to a digest that no longer matches, gives nullopt,
    // which leads to a fresh download and not to an error.
    std::error_code ec;
    const std::string text = read_file_bytes(app / kCurrentFile, ec);
    if (ec) return std::nullopt;
    auto current = JsonValue::parse(text);
    if (!current) return std::nullopt;
    const auto* recorded_key = string_member(*current, "listingKey");
    const auto* digest = string_member(*current, "digest");
    // The digest becomes a path: only a well-formed one may name a directory.
    if (recorded_key == nullptr || digest == nullptr || *recorded_key != key ||
        !is_lower_hex_digest(*digest)) {
        return std::nullopt;
    }
    // Hashes the whole tree again on each reuse, so files changed or removed since the install are
    // noticed.
    auto verified = verify_installed(app / *digest, *digest);
    if (!verified) return std::nullopt;
    return InstalledApp{*verified, *digest, key, true};
}

// The bytes of one batchRead result, or the text of why not (without the path).
std::expected<std::string, std::string> result_bytes(const JsonValue& result) {
    if (!is_true(result.find("ok"))) {
        const auto* error = string_member(result, "error");
        return std::unexpected(error != nullptr ? *error : std::string("read refused"));
    }
    const JsonValue* data = result.find("data");
    if (data == nullptr) return std::unexpected("read answered no data");
    const JsonValue* content = data->find("content");
    if (content == nullptr || content->is_null())
        return std::unexpected("read answered no content");
    if (const auto* text = content->if_string()) {
        const auto* encoding = string_member(*data, "encoding");
        // Other encodings, or none, mean the string is the file's content as it stands.
        if (encoding != nullptr && *encoding == "base64") {
            auto decoded = runtime::base64_decode(*text);
            if (!decoded) return std::unexpected("bad base64 content: " + decoded.error());
            return std::move(*decoded);
        }
        return *text;
    }
    // Content that is not a string, such as a JSON object, is turned back into JSON text. The size
    // check in read_bundle_files then fails unless that text has the listed length.
    return content->to_string();
}

std::expected<BundleFiles, InstallError> read_bundle_files(const PeerRpc& rpc,
                                                           const std::vector<ListedFile>& files) {
    BundleFiles out;
    std::uint64_t received_total = 0;
    for (const auto& batch : plan_batches(files)) {
        core::JsonArray entries;
        for (std::size_t i : batch)
            entries.emplace_back(core::JsonObject{{"path", bundle_path(files[i].rel)}});
        core::JsonObject request{{"type", "batchRead"}, {"entries", std::move(entries)}};
        // A batch may hold one file up to the bundle limit, sent as Base64: allow the largest
        // answer peer egress takes rather than the usual peer limit.
        auto answer = rpc(JsonValue(std::move(request)), auth::kPeerBodyLimitMax);
        if (!answer) return failed(std::move(answer.error()));
        const JsonValue* results = answer->find("results");
        if (results == nullptr || !results->is_array())
            return failed("batchRead answered no results");
        // Results carry no path that is checked here and are paired with the batch by position, so
        // a differing count would attach bytes to the wrong files.
        if (results->as_array().size() != batch.size())
            return failed("batchRead answered a partial batch");
        for (std::size_t k = 0; k < batch.size(); ++k) {
            const ListedFile& file = files[batch[k]];
            auto bytes = result_bytes(results->as_array()[k]);
            if (!bytes) return failed(file.rel + ": " + bytes.error());
            // Guards against a file that changed between the listing and the read, since the
            // listing key would then describe other contents.
            if (bytes->size() != file.size) {
                return failed(file.rel + ": " + std::to_string(bytes->size()) +
                              " bytes received, " + std::to_string(file.size) + " listed");
            }
            received_total = add_saturating(received_total, bytes->size());
            if (received_total > kMaxBundleBytes) {
                return failed("bundle exceeds " + std::to_string(kMaxBundleBytes) +
                              " bytes as received");
            }
            out.insert_or_assign(file.rel, std::move(*bytes));
        }
    }
    return out;
}

std::expected<void, std::string> write_current_record(const fs::path& app, const std::string& key,
                                                      const std::string& digest,
                                                      const PeerTarget& target) {
    core::JsonObject record{{"listingKey", key}, {"digest", digest}, {"origin", target.origin()}};
    return write_file_bytes(app / kCurrentFile, JsonValue(std::move(record)).to_string());
}

// Lays files out under ".vop", where verify_installed looks for them. Paths are checked again
// because store_bundle can be called with files that never went through list_bundle. On an error
// the files written so far remain, and the caller removes the stage.
std::expected<void, std::string> write_stage(const fs::path& stage, const BundleFiles& files) {
    for (const auto& [rel, bytes] : files) {
        if (!is_safe_bundle_rel(rel)) return std::unexpected(unsafe_path_message(rel));
        const fs::path target = stage / ".vop" / rel;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return std::unexpected(ec.message());
        if (auto written = write_file_bytes(target, bytes); !written) return written;
    }
    return {};
}

}  // namespace

// Accepts a relative path whose segments can each be joined below a directory without leaving it.
// "pages/home.vop" passes; "pages/../x" fails on "..", and "a//b" and "pages/" fail on an empty
// segment.
bool is_safe_bundle_rel(std::string_view rel) {
    if (rel.empty() || rel.size() > 512 || rel.front() == '/') return false;
    std::size_t start = 0;
    while (true) {
        const auto slash = rel.find('/', start);
        const std::string_view segment =
            rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        // On Windows a backslash separates directories and a colon marks a drive or stream, so
        // either could change where the path leads.
        if (segment.find_first_of(":\\") != std::string_view::npos) return false;
        std::size_t pos = 0;
        while (pos < segment.size()) {
            // The loop relies on the decoder to advance pos. A position that does not decode is
            // not refused by itself.
            const auto c = runtime::decode_utf8_at(segment, pos);
            if (c && runtime::is_control_char(*c)) return false;
        }
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The environment variable replaces the whole path, with nothing appended; set but empty, it
// counts as unset. Nullopt means no data directory could be found.
std::optional<fs::path> default_store_root() {
    if (auto dir = runtime::env_text("KEL_DESKTOP_PEER_APPS_DIR"); dir && !dir->empty())
        return fs::path(*dir);
    auto base = vop::base_dir(vop::BaseDirKind::Data);
    if (!base) return std::nullopt;
    return *base / "kel-desktop" / "peer-apps";
}

fs::path app_dir(const fs::path& root, const PeerTarget& target) {
    return root / target.host / target.tinket;
}

// Sorts its own copy, so the order in which the peer lists files does not affect the key. The NULs
// keep fields apart: without them path "a1" with size 2 and path "a" with size 12 would both begin
// "a12". A changed updatedAt alone changes the key and causes a new download, even if the bytes
// are the same.
std::string listing_key(std::vector<ListedFile> files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const ListedFile& a, const ListedFile& b) { return a.rel < b.rel; });
    std::string fed;
    for (const auto& f : files) {
        fed += f.rel;
        fed += '\0';
        fed += std::to_string(f.size);
        fed += '\0';
        fed += f.updated_at;
        fed += '\n';
    }
    return sha256_hex(fed);
}

// Hashes one line per file, made of path, NUL and content digest, after the tag. The result
// depends on the iteration order of BundleFiles, which must be the same for downloaded files and
// for those from read_tree.
std::string bundle_digest(const BundleFiles& files) {
    std::string fed(kDigestTag);
    for (const auto& [rel, bytes] : files) {
        fed += rel;
        fed += '\0';
        fed += sha256_hex(bytes);
        fed += '\n';
    }
    return sha256_hex(fed);
}

std::expected<BundleFiles, std::string> read_tree(const fs::path& dir) {
    BundleFiles files;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, ec);
    if (ec) return std::unexpected(ec.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(ec.message());
        const fs::path path = it->path();
        // symlink_status does not follow links, so a link is seen as such and fails the read
        // instead of pulling in a file from elsewhere.
        const auto status = it->symlink_status(ec);
        if (ec) return std::unexpected(ec.message());
        if (fs::is_symlink(status)) return std::unexpected("unexpected symlink " + path.string());
        // Directories add nothing themselves, so an empty one does not alter the digest.
        if (!fs::is_regular_file(status)) continue;
        std::string rel = runtime::lossy_utf8(path.lexically_relative(dir).generic_string());
        // Paths must be spelled with forward slashes as in the peer's listing, or the digest would
        // differ.
        std::replace(rel.begin(), rel.end(), '\\', '/');
        std::string bytes = read_file_bytes(path, ec);
        if (ec) return std::unexpected(ec.message());
        files.insert_or_assign(std::move(rel), std::move(bytes));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops before its
    // own check; without this one a partial tree would pass as complete.
    if (ec) return std::unexpected(ec.message());
    return files;
}

// Extra, missing and altered files all change the digest, so this one comparison covers them.
// Returns the ".vop" directory inside the version, which is the path to load from.
std::expected<fs::path, std::string> verify_installed(const fs::path& version_dir,
                                                      std::string_view digest) {
    const fs::path bundle = version_dir / ".vop";
    auto files = read_tree(bundle);
    if (!files) return std::unexpected(std::move(files.error()));
    const std::string have = bundle_digest(*files);
    if (have != digest) {
        return std::unexpected("installed bundle digest mismatch (want " + std::string(digest) +
                               ", have " + have + ")");
    }
    return bundle;
}

// Fills batches greedily in the given order and returns indices into files. If the byte limit were
// 10, sizes 4, 5 and 3 would give {0, 1} and {2}, since 4 + 5 fits but 9 + 3 does not. A file
// above the limit gets a batch to itself, because an empty batch takes any file.
std::vector<std::vector<std::size_t>> plan_batches(const std::vector<ListedFile>& files) {
    std::vector<std::vector<std::size_t>> batches;
    std::vector<std::size_t> current;
    std::uint64_t current_bytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::uint64_t size = files[i].size;
        if (!current.empty() && (current.size() >= kBatchMaxFiles ||
                                 add_saturating(current_bytes, size) > kBatchMaxBytes)) {
            batches.push_back(std::move(current));
            // A moved-from vector has an unspecified state; clearing it makes it safely reusable.
            current.clear();
            current_bytes = 0;
        }
        current.push_back(i);
        current_bytes = add_saturating(current_bytes, size);
    }
    if (!current.empty()) batches.push_back(std::move(current));
    return batches;
}

std::expected<InstalledApp, std::string> store_bundle(const fs::path& root,
                                                      const PeerTarget& target,
                                                      const BundleFiles& files) {
    const std::string digest = bundle_digest(files);
    const fs::path app = app_dir(root, target);
    const fs::path version = app / digest;
    std::error_code ec;
    if (fs::is_directory(version, ec)) {
        // The same contents may already be installed under another listing key. A sound version is
        // returned as it is; a damaged one is removed so that the rename below finds its place
        // free.
        if (auto verified = verify_installed(version, digest))
            return InstalledApp{*verified, digest, {}, false};
        fs::remove_all(version, ec);
        if (ec) return std::unexpected(ec.message());
    }
    // Six bytes give twelve hexadecimal digits, which keeps simultaneous installs from writing
    // into the same stage.
    const std::string suffix = random_hex(6);
    if (suffix.empty()) return std::unexpected("no secure random bytes for a staging name");
    const fs::path stage = app / (".stage-" + suffix);
    auto discard_stage = [&](std::string message) -> std::expected<InstalledApp, std::string> {
        std::error_code ignored;
        fs::remove_all(stage, ignored);
        return std::unexpected(std::move(message));
    };
    if (auto written = write_stage(stage, files); !written)
        return discard_stage(std::move(written.error()));
    // The stage sits in the same directory as the version, so the rename does not copy files and
    // the digest-named directory appears with its contents complete.
    fs::rename(stage, version, ec);
    if (ec) return discard_stage(ec.message());
    // Reads everything back from disk. On failure the directory stays, but no record is written
    // for it, and the next store_bundle with these files removes and rebuilds it.
    auto verified = verify_installed(version, digest);
    if (!verified) return std::unexpected(std::move(verified.error()));
    return InstalledApp{*verified, digest, {}, false};
}

// The order of steps sets the cost: an unchanged app needs one listing request and a local hash,
// with no file reads from the peer.
std::expected<InstalledApp, InstallError> install_peer_app_with(const PeerRpc& rpc,
                                                                const PeerTarget& target,
                                                                const fs::path& root) {
    auto listed = list_bundle(rpc);
    if (!listed) return std::unexpected(std::move(listed.error()));
    if (auto shape = check_bundle_shape(*listed); !shape)
        return std::unexpected(std::move(shape.error()));
    // The files are read in path order, so the same listing gives the same batches however the
    // peer ordered it.
    std::stable_sort(listed->begin(), listed->end(),
                     [](const ListedFile& a, const ListedFile& b) { return a.rel < b.rel; });
    const std::string key = listing_key(*listed);
    const fs::path app = app_dir(root, target);
    if (auto reused = reusable_install(app, key)) return std::move(*reused);

    auto files = read_bundle_files(rpc, *listed);
    if (!files) return std::unexpected(std::move(files.error()));
    auto stored = store_bundle(root, target, *files);
    if (!stored) return failed(std::move(stored.error()));
    // If this write fails the install is reported as failed, though the version directory stays
    // and the next attempt can take it over after downloading again.
    if (auto recorded = write_current_record(app, key, stored->digest, target); !recorded) {
        return failed(std::move(recorded.error()));
    }
    // store_bundle does not know the listing and leaves this field empty.
    stored->listing_key = key;
    return std::move(*stored);
}

std::expected<InstalledApp, InstallError> install_peer_app(const PeerTarget& target,
                                                           const fs::path& root) {
    // The lambda refers to target and must not outlive this call.
    const PeerRpc rpc = [&target](JsonValue request, std::size_t body_limit) {
        return peer_hox_rpc(target, std::move(request), body_limit);
    };
    return install_peer_app_with(rpc, target, root);
}

}  // namespace peer_app
