/*
 * Checks how a peer's app bundle is listed, fetched, verified and kept on disk. An install asks
 * the peer for a listing, applies the path and size rules, reads the files in batches and stores
 * them under root/host/tinket/digest/.vop, with current.json beside the version directories.
 * FakePeer plays the peer and records the requests, so a test tells a reuse from a download by the
 * batch count. The install tests use a fresh temporary root, so no stored version leaks between
 * them. Batch plans, path rules, hashes and the store root are checked by direct calls.
 */
#include "net/peer_app/peer_app_store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_peer.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "core/json.hpp"
#include "net/peer_app/bundle_codec.hpp"

namespace fs = std::filesystem;
using core::JsonValue;
using peer_app::InstallError;
using peer_app::ListedFile;
using test_support::FakePeer;

namespace {

// The host and tinket become the two directory levels below the store root, and host and port form
// the origin written to current.json, so expected paths and texts below follow from these values.
const PeerTarget kTarget{"0m-box-0123456789abcdef.localhost", 4321, "notes"};

// An app manifest plus one page is enough for an install to go through. Tests change the returned
// peer to bring in one difference at a time.
FakePeer small_app() {
    FakePeer peer;
    peer.files["app.json"].bytes = R"({"defaultPage":"home"})";
    // Fifteen characters of JSON, a newline and two raw bytes make 18. The bytes 0x01 and 0xff
    // show that content survives as bytes and not just as valid text, and the short file case
    // further down quotes the 18 in its message.
    peer.files["pages/home.json"].bytes = std::string("{\"type\":\"text\"}\n\x01\xff", 18);
    return peer;
}

// Binary mode keeps line endings untouched, so the result can be compared byte for byte with what
// the peer served.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Plain files such as current.json are skipped, which leaves the version directories. Directory
// iteration has no fixed order, hence the sort before a comparison.
std::vector<std::string> version_dirs(const fs::path& app) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app)) {
        if (e.is_directory()) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PeerAppStore, InstallsThenReusesWhileTheListingIsUnchanged) {
    test_support::TempDir root;
    FakePeer peer = small_app();
    auto first = peer_app::install_peer_app_with(peer.rpc(), kTarget, root.path());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_FALSE(first->reused);
    // Both files are small, so a single batchRead carries them.
    EXPECT_EQ(peer.batch_count(), 1u);
    const fs::path app = root.path() / "0m-box-0123456789abcdef.localhost" / "notes";
    EXPECT_EQ(first->bundle_dir, app / first->digest / ".vop");
    EXPECT_EQ(read_all(first->bundle_dir / "pages/home.json"), peer.files["pages/home.json"].bytes);
    EXPECT_EQ(version_dirs(app), std::vector<std::string>{first->digest});
    // The exact text matters, key order included: this record sits next to the versions and ties
    // the listing key to the digest directory it led to.
    EXPECT_EQ(read_all(app / "current.json"),
              "{\"listingKey\":\"" + first->listing_key + "\",\"digest\":\"" + first->digest +
                  "\",\"origin\":\"http://" + kTarget.host + ":4321\"}");

    // The listing request asked for the bundle root, and every request named the peer's files only.
    const auto& list = peer.requests[0];
    EXPECT_EQ(list.to_string(),
              R"({"type":"list","path":"/packages/.vop","options":{"maxDepth":16}})");
    EXPECT_EQ(
        peer.requests[1].to_string(),
        R"({"type":"batchRead","entries":[{"path":"/packages/.vop/app.json"},{"path":"/packages/.vop/pages/home.json"}]})");
    // A bundle file within the bundle limit is never refused by the usual peer answer cap.
    EXPECT_GE(peer.limits[1], 48u * 1024 * 1024);

    // Nothing changed on the peer, so the second install stops after the listing: it is marked as
    // reused and the batch count stays at 1.
    auto again = peer_app::install_peer_app_with(peer.rpc(), kTarget, root.path());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->reused);
    EXPECT_EQ(again->digest, first->digest);
    EXPECT_EQ(peer.batch_count(), 1u);

    // A changed listing downloads again; the same bytes land in the existing version directory.
    peer.files["app.json"].updated_at = "2026-02-02T00:00:00Z";
    // The listing key covers the update time, while the digest covers only paths and contents. A
    // new time with equal bytes therefore gives a new key and a second batch, but the same digest
    // and still one version directory.
    auto changed = peer_app::install_peer_app_with(peer.rpc(), kTarget, root.path());
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->reused);
    EXPECT_EQ(peer.batch_count(), 2u);
    EXPECT_EQ(changed->digest, first->digest);
    EXPECT_NE(changed->listing_key, first->listing_key);
    EXPECT_EQ(version_dirs(app), std::vector<std::string>{first->digest});
}

TEST(PeerAppStore, DamagedInstallIsDownloadedAndRewritten) {
    test_support::TempDir root;
    FakePeer peer = small_app();
    auto first = peer_app::install_peer_app_with(peer.rpc(), kTarget, root.path());
    ASSERT_TRUE(first);
    // The file stays present but its bytes change, so only hashing the contents again can reveal
    // the damage.
    std::ofstream(first->bundle_dir / "app.json", std::ios::trunc) << "{}";
    // The function takes the version directory, which is the parent of .vop, together with the
    // digest its contents must hash to.
    auto verified = peer_app::verify_installed(first->bundle_dir.parent_path(), first->digest);
    ASSERT_FALSE(verified);
    // Only the start is compared, because the digest of the damaged contents follows the word
    // "have" and is not worked out here.
    EXPECT_TRUE(verified.error().starts_with("installed bundle digest mismatch (want " +
                                             first->digest + ", have "));

    // The listing is the same as before, so a matching key alone does not allow reuse. The stored
    // files must verify too, and here they don't, which leads to the second batch and the restored
    // bytes.
    auto again = peer_app::install_peer_app_with(peer.rpc(), kTarget, root.path());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_FALSE(again->reused);
    EXPECT_EQ(peer.batch_count(), 2u);
    EXPECT_EQ(read_all(again->bundle_dir / "app.json"), peer.files["app.json"].bytes);

    // A symbolic link inside a version fails its verification with the link's path.
    fs::create_symlink("app.json", again->bundle_dir / "link.json");
    auto linked = peer_app::verify_installed(again->bundle_dir.parent_path(), again->digest);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), "unexpected symlink " + (again->bundle_dir / "link.json").string());
}

// Feeds raw listing answers to the install and checks the error kind as well as its text. NoApp
// means the peer answered but has no usable app there; Failed covers refusals, unsafe paths and
// size limits.
TEST(PeerAppStore, ListingRefusalsAndShapes) {
    struct Row {
        std::string name;
        std::string listing;
        InstallError::Kind kind;
        std::string message;
    };
    // Builds one listing entry as JSON text. The path is pasted in without escaping, so it must
    // not hold quotes or backslashes.
    auto entry = [](const std::string& path, std::uint64_t size = 1) {
        return R"({"path":")" + path + R"(","meta":{"kind":"fs:file","size":)" +
               std::to_string(size) + "}}";
    };
    auto listing = [](const std::vector<std::string>& entries) {
        std::string out = R"({"ok":true,"data":[)";
        for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
        return out + "]}";
    };
    const std::string no_app_text = "/packages/.vop holds no app manifest and pages";
    // Some rows sit close to a border. "/packages/.vopx/app.json" shares the root's leading text
    // but not its directory, so it is ignored and the result is NoApp, not an unsafe path. An "ok"
    // holding the string "true" is not the boolean and counts as a refusal. A refusal with the
    // code HOX_NOT_FOUND becomes NoApp and keeps the peer's text. In the last row 33554432 + 1
    // gives 33554433 bytes, one over the limit of 32 MiB for the whole bundle.
    const std::vector<Row> rows = {
        {"manifest only", listing({entry("/packages/.vop/app.vop")}), InstallError::Kind::NoApp,
         no_app_text},
        {"pages only", listing({entry("/packages/.vop/pages/a.json")}), InstallError::Kind::NoApp,
         no_app_text},
        {"empty", listing({}), InstallError::Kind::NoApp, no_app_text},
        {"no data", R"({"ok":true})", InstallError::Kind::NoApp, no_app_text},
        {"outside the root", listing({entry("/packages/.vopx/app.json"), entry("/other/pages/a")}),
         InstallError::Kind::NoApp, no_app_text},
        {"not found", R"({"ok":false,"code":"HOX_NOT_FOUND","error":"no such package"})",
         InstallError::Kind::NoApp, "no such package"},
        {"refused with message", R"({"ok":false,"error":{"message":"denied"}})",
         InstallError::Kind::Failed, "denied"},
        {"refused plainly", R"({"ok":"true"})", InstallError::Kind::Failed, "listing refused"},
        {"dot-dot", listing({entry("/packages/.vop/../x")}), InstallError::Kind::Failed,
         "unsafe bundle path \"../x\""},
        {"empty segment", listing({entry("/packages/.vop/a//b")}), InstallError::Kind::Failed,
         "unsafe bundle path \"a//b\""},
        {"colon", listing({entry("/packages/.vop/C:x")}), InstallError::Kind::Failed,
         "unsafe bundle path \"C:x\""},
        {"too long", listing({entry("/packages/.vop/" + std::string(513, 'a'))}),
         InstallError::Kind::Failed, "unsafe bundle path \"" + std::string(513, 'a') + "\""},
        {"over 32 MiB",
         listing({entry("/packages/.vop/app.json", 33554432), entry("/packages/.vop/pages/a", 1)}),
         InstallError::Kind::Failed, "bundle too large (2 files, 33554433 bytes)"},
    };
    for (const auto& row : rows) {
        test_support::TempDir root;
        FakePeer peer;
        peer.list_answer = row.listing;
        auto result = peer_app::install_peer_app_with(peer.rpc(), kTarget, root.path());
        ASSERT_FALSE(result) << row.name;
        EXPECT_EQ(result.error().kind, row.kind) << row.name;
        EXPECT_EQ(result.error().message, row.message) << row.name;
        // Every refusal here must come from the listing alone, before any file content is
        // requested.
        EXPECT_EQ(peer.batch_count(), 0u) << row.name;
    }
}

// Pins the two bundle limits from both sides: 4000 files and 33554432 bytes pass, and one more of
// either is refused.
TEST(PeerAppStore, LimitsAreInclusive) {
    // The first entry is an empty app.json and the other count - 1 entries are pages of the given
    // size. With a count of 2 the total is therefore exactly that size, and with a size of 0 only
    // the file count can break a limit.
    auto listing_of = [](std::size_t count, std::uint64_t each) {
        std::string out =
            R"({"ok":true,"data":[{"path":"/packages/.vop/app.json","meta":{"kind":"fs:file","size":0}})";
        for (std::size_t i = 1; i < count; ++i) {
            out += R"(,{"path":"/packages/.vop/pages/p)" + std::to_string(i) +
                   R"(","meta":{"kind":"fs:file","size":)" + std::to_string(each) + "}}";
        }
        return out + "]}";
    };
    struct Row {
        std::size_t count;
        std::uint64_t each;
        std::string message;
    };
    // At the limits the install goes on to read the files (and meets the peer's error there).
    const std::vector<Row> rows = {
        {4000, 0, "peer gone"},
        {4001, 0, "bundle too large (4001 files, 0 bytes)"},
        {2, 33554432, "peer gone"},
        {2, 33554433, "bundle too large (2 files, 33554433 bytes)"},
    };
    for (const auto& row : rows) {
        test_support::TempDir root;
        FakePeer peer;
        peer.list_answer = listing_of(row.count, row.each);
        // This error can appear only once a batch read is sent, so seeing "peer gone" proves that
        // the listing got past the limit check.
        peer.batch_error = "peer gone";
        auto result = peer_app::install_peer_app_with(peer.rpc(), kTarget, root.path());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, row.message) << row.count << " " << row.each;
    }
}

// A plan is a list of batches, each holding indexes into the listed files in their original order.
// A batch closes at 20 files or when the next file would take it over 8 MiB.
TEST(PeerAppStore, BatchPlans) {
    // Only the sizes matter to the plan; the names f0, f1 and so on just keep the entries
    // distinct.
    auto files_of = [](std::vector<std::uint64_t> sizes) {
        std::vector<ListedFile> files;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            ListedFile file;
            file.rel = std::to_string(i);
            file.rel.insert(0, 1, 'f');
            file.size = sizes[i];
            files.push_back(std::move(file));
        }
        return files;
    };
    constexpr std::uint64_t MiB = 1024 * 1024;
    using Plan = std::vector<std::vector<std::size_t>>;
    std::vector<std::size_t> first20(20);
    for (std::size_t i = 0; i < 20; ++i) first20[i] = i;
    // Twenty-one files of 10 bytes are far below the byte limit, so the count alone moves index 20
    // into a second batch.
    EXPECT_EQ(peer_app::plan_batches(files_of(std::vector<std::uint64_t>(21, 10))),
              (Plan{first20, {20}}));
    // Two files of 5 MiB would make 10 MiB, so none of them can share a batch.
    EXPECT_EQ(peer_app::plan_batches(files_of({5 * MiB, 5 * MiB, 5 * MiB})), (Plan{{0}, {1}, {2}}));
    // A file of 9 MiB is over the batch limit by itself. It still gets a batch of its own instead
    // of being refused, and the small files on either side don't join it.
    EXPECT_EQ(peer_app::plan_batches(files_of({1, 9 * MiB, 1})), (Plan{{0}, {1}, {2}}));
    // 4 + 4 MiB is exactly 8 MiB and still fits, so the limit is inclusive; the single byte after
    // it starts a new batch.
    EXPECT_EQ(peer_app::plan_batches(files_of({4 * MiB, 4 * MiB, 1})), (Plan{{0, 1}, {2}}));
}

TEST(PeerAppStore, ContentFormsAndReadErrors) {
    {
        test_support::TempDir root;
        FakePeer peer = small_app();
        // Content sent as a JSON value is written in compact form. The 15 characters given here
        // lose two spaces and become 13, which is the size the listing must state for the length
        // check to pass. The number 2.0 keeps its decimal part.
        peer.files["pages/obj.json"] = {R"({"b": [1, 2.0]})", "t", std::uint64_t(13), "json"};
        // The content has the look of base64 but is marked as text, so it must reach the disk
        // unchanged.
        peer.files["pages/plain.txt"] = {"aGk=", "t", std::nullopt, "text"};
        auto result = peer_app::install_peer_app_with(peer.rpc(), kTarget, root.path());
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(read_all(result->bundle_dir / "pages/obj.json"), R"({"b":[1,2.0]})");
        EXPECT_EQ(read_all(result->bundle_dir / "pages/plain.txt"), "aGk=");
    }
    struct Row {
        std::string name;
        // Applied to a fresh small_app, so a row describes just the one thing that goes wrong.
        std::function<void(FakePeer&)> change;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"short file",
         [](FakePeer& p) {
             // Listing one byte more than the 18 served gives the "18 received, 19 listed"
             // mismatch.
             p.files["pages/home.json"].listed_size = p.files["pages/home.json"].bytes.size() + 1;
         },
         "pages/home.json: 18 bytes received, 19 listed"},
        {"transport", [](FakePeer& p) { p.batch_error = "peer unreachable"; }, "peer unreachable"},
    };
    for (const auto& row : rows) {
        test_support::TempDir root;
        FakePeer peer = small_app();
        row.change(peer);
        auto result = peer_app::install_peer_app_with(peer.rpc(), kTarget, root.path());
        ASSERT_FALSE(result) << row.name;
        EXPECT_EQ(result.error().kind, InstallError::Kind::Failed);
        EXPECT_EQ(result.error().message, row.message) << row.name;
        // A failed download must not leave a current.json, or a later install could take the
        // missing version for an installed one.
        EXPECT_FALSE(fs::exists(root.path() / kTarget.host / kTarget.tinket / "current.json"));
    }
}

// Covers batch answers that arrive but don't fit the request. Errors about one file start with its
// path relative to the bundle root.
TEST(PeerAppStore, MalformedBatchAnswers) {
    const std::string listing =
        R"({"ok":true,"data":[{"path":"/packages/.vop/app.json","meta":{"kind":"fs:file","size":2}},)"
        R"({"path":"/packages/.vop/pages/a","meta":{"kind":"fs:file","size":2}}]})";
    struct Row {
        std::string answer;
        std::string message;
    };
    // Two files are requested, so one result makes a partial batch. The bare {} in later rows
    // fills the second place, which lets the answer pass the count check so that the fault in the
    // first result is the one reported. The text "e30" has no padding, and its length of 3 is
    // refused. In the last row "{}" matches its listed 2 bytes, so the check moves on and stops at
    // "abc" with 3.
    const std::vector<Row> rows = {
        {R"({"ok":true})", "batchRead answered no results"},
        {R"({"results":[{"ok":true,"data":{"content":"{}"}}]})",
         "batchRead answered a partial batch"},
        {R"({"results":[{"ok":false,"error":"gone"},{}]})", "app.json: gone"},
        {R"({"results":[{"ok":false},{}]})", "app.json: read refused"},
        {R"({"results":[{"ok":true},{}]})", "app.json: read answered no data"},
        {R"({"results":[{"ok":true,"data":{"content":null}},{}]})",
         "app.json: read answered no content"},
        {R"({"results":[{"ok":true,"data":{"content":"e30","encoding":"base64"}},{}]})",
         "app.json: bad base64 content: invalid length 3"},
        {R"({"results":[{"ok":true,"data":{"content":"{}"}},{"ok":true,"data":{"content":"abc"}}]})",
         "pages/a: 3 bytes received, 2 listed"},
    };
    for (const auto& row : rows) {
        test_support::TempDir root;
        // A hand-written RPC replaces FakePeer here, because the answers must be malformed in ways
        // tied to one row. It tells the two request types apart by "type" and ignores the answer
        // limit.
        peer_app::PeerRpc rpc = [&](JsonValue request,
                                    std::size_t) -> std::expected<JsonValue, std::string> {
            if (*request.find("type")->if_string() == "list")
                return JsonValue::parse(listing).value();
            return JsonValue::parse(row.answer).value();
        };
        auto result = peer_app::install_peer_app_with(rpc, kTarget, root.path());
        ASSERT_FALSE(result) << row.answer;
        EXPECT_EQ(result.error().message, row.message);
    }
}

// Path rules hold in the store step as well, not only for listings. The safe app.json comes first,
// so the test also shows that nothing of it is left behind when a later path is refused.
TEST(PeerAppStore, StoreRefusesUnsafePathsAndLeavesNoStage) {
    test_support::TempDir root;
    peer_app::BundleFiles files{{"app.json", "{}"}, {"pages/../../x", "y"}};
    auto stored = peer_app::store_bundle(root.path(), kTarget, files);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "unsafe bundle path \"pages/../../x\"");
    const fs::path app = root.path() / kTarget.host / kTarget.tinket;
    // Either outcome is fine: the app directory was never made, or it was made and then emptied.
    EXPECT_TRUE(!fs::exists(app) || fs::is_empty(app));
    // Joined to the app directory, pages/../../x climbs to the host directory, so an escaped file
    // would show up here.
    EXPECT_FALSE(fs::exists(root.path() / kTarget.host / "x"));
}

TEST(PeerAppStore, SafeRelativePaths) {
    // The length limit counts 512 as allowed and 513 as too long. Control characters are refused
    // in both forms: the single bytes tab and 0x7f, and U+0085, which is the two bytes c2 85.
    // Other text beyond ASCII, such as the accented last row, is allowed, and so is a space.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"app.json", true},
        {"pages/a b.json", true},
        {std::string(512, 'a'), true},
        {"", false},
        {"/abs", false},
        {"a/", false},
        {"./a", false},
        {"a/../b", false},
        {"a\\b", false},
        {"c:d", false},
        {"a\tb", false},
        {"a\x7f", false},
        {"a\xc2\x85", false},
        {std::string(513, 'a'), false},
        {"\xc3\xa9t\xc3\xa9", true},
    };
    for (const auto& [rel, safe] : rows) EXPECT_EQ(peer_app::is_safe_bundle_rel(rel), safe) << rel;
}

TEST(PeerAppStore, HashesAndStoreRoot) {
    // The listing key does not depend on the order of the listing.
    const std::vector<ListedFile> a = {{"b", "t1", 2}, {"a", "t0", 1}};
    const std::vector<ListedFile> b = {{"a", "t0", 1}, {"b", "t1", 2}};
    EXPECT_EQ(peer_app::listing_key(a), peer_app::listing_key(b));
    // Only the update time of "b" differs, and that must be enough to change the key.
    EXPECT_NE(peer_app::listing_key(a), peer_app::listing_key({{"a", "t0", 1}, {"b", "t2", 2}}));
    // "a" + NUL + "0" + NUL + "" + LF.
    EXPECT_EQ(peer_app::listing_key({{"a", "", 0}}), peer_app::sha256_hex(std::string("a\0"
                                                                                      "0\0\n",
                                                                                      5)));
    const std::string digest = peer_app::bundle_digest({{"a", "x"}});
    // The digest input is a fixed first line, then for this one file its path, a NUL, the hex hash
    // of its content and a line feed. Changing this layout changes the directory name of every
    // stored version.
    std::string fed = "kel-vop-bundle-1\na";
    fed.push_back('\0');
    fed.append(peer_app::sha256_hex("x")).push_back('\n');
    EXPECT_EQ(digest, peer_app::sha256_hex(fed));
    EXPECT_TRUE(peer_app::is_lower_hex_digest(digest));

    {
        // An explicit directory is used as it stands, with no application folder added to it.
        test_support::ScopedEnv dir("KEL_DESKTOP_PEER_APPS_DIR", "/store");
        EXPECT_EQ(peer_app::default_store_root(), fs::path("/store"));
    }
    // These two stay in force to the end of the test and put both overrides out of the way, so the
    // root has to come from HOME.
    test_support::ScopedEnv dir("KEL_DESKTOP_PEER_APPS_DIR", "");
    test_support::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    {
        test_support::ScopedEnv home("HOME", "/h");
#if defined(__APPLE__)
        EXPECT_EQ(peer_app::default_store_root(),
                  fs::path("/h/Library/Application Support/kel-desktop/peer-apps"));
#else
        EXPECT_EQ(peer_app::default_store_root(),
                  fs::path("/h/.local/share/kel-desktop/peer-apps"));
#endif
    }
    // With HOME giving no directory either, there is nothing to build a path from, and the
    // function returns no value instead of a relative path.
    test_support::ScopedEnv home("HOME", "");
    EXPECT_FALSE(peer_app::default_store_root());
}
