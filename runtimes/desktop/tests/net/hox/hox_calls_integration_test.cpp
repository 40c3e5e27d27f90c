// The file-service client against the development daemon: reading calls, exec actions and
// exec-sourced lists, enrichment, writes, uploads and image bytes of each source kind.

#include "net/auth/credentials.hpp"
#include "net/hox/hox_calls.hpp"
#include "net/hox/hox_writes.hpp"
#include "net/hox/media_fetch.hpp"
#include "support/dev_daemon.hpp"
#include "support/loopback_server.hpp"
#include "support/json_text.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;


using test_support::json;

// Reads without newline translation, as some tests write arbitrary bytes. A missing file gives an
// empty string, so comparing with non-empty text also shows that the file exists.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One daemon process serves the whole suite, and SetUp brings it back to a known state before each
// test. Tests keep their files below /t, the only folder that is emptied, change the daemon's
// answers through fault() and read back what was really sent through wire().
class HoxCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The peer's folder and its picture are created before the daemon starts, because the
        // folder's path is part of the daemon's arguments.
        peer_dir = new test_support::TempDir();
        fs::create_directories(peer_dir->path() / "pics");
        std::ofstream(peer_dir->path() / "pics" / "p.png") << "peer-png";
        daemon = new test_support::DevDaemon(
            {test_support::DevDaemon::kControlApi, "--peer", std::string(test_support::kFixturePeerHost) + "=" + peer_dir->path().string()});
    }
    static void TearDownTestSuite() {
        // The daemon goes first, since it serves files out of the peer's folder.
        delete daemon;
        delete peer_dir;
    }
    void SetUp() override {
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        // Fault rules are held by the daemon and not by the fixture, so without this reset the
        // rules of one test would answer the requests of the next.
        ASSERT_EQ(control("/_standin/reset", "{}").status, 200);
        // Sent after the reset, so that logging is on with an empty log when the test body starts.
        ASSERT_EQ(control("/_standin/requests", R"({"keep":true})").status, 200);
        fs::remove_all(root() / "t");
        fs::create_directories(root() / "t");
    }
    static fs::path root() { return daemon->root(); }
    static httplib::Response control(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", daemon->port());
        auto res = client.Post(path, {{"x-standin-control", daemon->control_token()}}, body, "application/json");
        // A request that got no reply turns into a default response, whose status is not 200, so
        // the callers' status checks fail as they should.
        return res ? *res : httplib::Response();
    }
    // The assertion is fatal only for this helper: it returns from here and the calling test goes
    // on. Rules are given as a JSON array, and one without times keeps answering.
    void fault(const std::string& rules) { ASSERT_EQ(control("/_standin/faults", rules).status, 200); }
    // The requests the daemon logged since the last reset, without control calls and probes.
    static std::vector<core::JsonValue> wire() {
        // The log is fetched over a connection of its own, so the pause leaves the daemon time to
        // record a request it has only just answered.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        httplib::Client client("127.0.0.1", daemon->port());
        auto res = client.Get("/_standin/requests", {{"x-standin-control", daemon->control_token()}});
        std::vector<core::JsonValue> out;
        // A log that cannot be fetched or has no requests array comes back as an empty list and
        // not as a test failure.
        if (!res) return out;
        auto log = json(res->body);
        const auto* requests = log.find("requests");
        if (!requests || !requests->is_array()) return out;
        for (const auto& entry : requests->as_array()) {
            const std::string& target = entry.find("target")->as_string();
            if (!target.starts_with("/_standin/") && target != "/api/desktop-workspace/config") out.push_back(entry);
        }
        return out;
    }
    // The logged request body: the log keeps it as text.
    static std::string body_text(const core::JsonValue& entry) {
        const auto* body = entry.find("body");
        if (!body) return {};
        return body->is_string() ? body->as_string() : body->to_string();
    }
    static std::size_t rpc_count(std::string_view type) {
        std::size_t n = 0;
        // Relies on type being the first member of the sent body, which holds because the scope
        // adds its tinket at the end. The closing quote makes the type match in full and not as a
        // prefix.
        std::string needle = R"({"type":")" + std::string(type) + "\"";
        for (const auto& e : wire()) {
            if (body_text(e).starts_with(needle)) ++n;
        }
        return n;
    }
    static void put(const std::string& rel, const std::string& text) {
        // Parent folders are created on the way, so a test can name a nested file directly.
        fs::create_directories((root() / rel).parent_path());
        std::ofstream(root() / rel, std::ios::binary) << text;
    }
    std::string session_id() {
        auto session = json(control("/_standin/session", "{}").body);
        // Also stores the token that belongs to the new session, so this has to run in a statement
        // of its own before a page session is built from token.
        token = session.find("sessionToken")->as_string();
        return session.find("sessionId")->as_string();
    }

    std::uint16_t port() const { return daemon->port(); }
    RpcScope scope{"notes", std::nullopt, std::nullopt};
    std::string token;
    static inline test_support::DevDaemon* daemon = nullptr;
    static inline test_support::TempDir* peer_dir = nullptr;
};

TEST_F(HoxCalls, StatListAndRead) {
    put("t/a.json", R"({"title":"A"})");
    put("t/b.txt", "plain");
    fs::create_directories(root() / "t" / "sub");

    auto stat = runtime::fetch_hox_stat(port(), scope, "/t/a.json");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->path, "/t/a.json");
    // The optional is compared with false, not just tested, so an answer that leaves the kind
    // unknown would fail here.
    EXPECT_EQ(stat->is_directory_opt(), false);
    EXPECT_EQ(runtime::fetch_hox_stat(port(), scope, "/t/sub")->is_directory_opt(), true);
    EXPECT_FALSE(runtime::fetch_hox_stat(port(), scope, "/t/missing"));
    EXPECT_FALSE(runtime::fetch_hox_stat(port(), scope, "/t/../etc"));

    auto list = runtime::fetch_hox_list_with_options(port(), scope, "/t", std::nullopt);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    // The entries arrive as a.json, b.txt, sub, which is why index 2 below is the folder.
    EXPECT_EQ((*list)[0].id, "a.json");
    EXPECT_TRUE((*list)[2].is_directory());
    auto limited = runtime::fetch_hox_list_with_options(port(), scope, "/t", json(R"({"limit":1})").as_object());
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->size(), 1u);
    EXPECT_FALSE(runtime::fetch_hox_list_with_options(port(), scope, "/t/missing", std::nullopt));

    // Text that is not JSON comes back as a string value.
    EXPECT_EQ(runtime::fetch_hox_read_value(port(), scope, "/t/b.txt"), core::JsonValue("plain"));
    EXPECT_FALSE(runtime::fetch_hox_read_value(port(), scope, "/t/missing"));
    // Port 0 in a plain scope sends nothing; the empty options object is not sent either.
    EXPECT_FALSE(runtime::fetch_hox_read_value(0, scope, "/t/b.txt"));
    // Taken at this point, the log covers the requests made so far, among them one listing without
    // options and one with a limit.
    auto log = wire();
    bool options_sent_empty = false;
    for (const auto& e : log) {
        std::string body = body_text(e);
        if (body.find("\"options\":{}") != std::string::npos) options_sent_empty = true;
    }
    EXPECT_FALSE(options_sent_empty);
    EXPECT_TRUE(runtime::fetch_hox_list_with_options(port(), scope, "/t", core::JsonObject{}));
}

TEST_F(HoxCalls, ListingWithOneBadEntryAndAnswersJudgedByJsonOnly) {
    // Each rule answers one request of its type in place of the daemon: a list whose second entry
    // has no path, a read with status 500 whose body reports success, and a stat that is not JSON.
    fault(R"([{"match":{"path":"/api/hox/rpc","rpcType":"list"},"times":1,"status":200,
              "body":{"ok":true,"data":{"entries":[{"id":"a","path":"/a"},{"id":"b"}]}}},
             {"match":{"path":"/api/hox/rpc","rpcType":"read"},"times":1,"status":500,
              "body":{"success":true,"data":{"content":5}}},
             {"match":{"path":"/api/hox/rpc","rpcType":"stat"},"times":1,"rawBody":"<html>"}])");
    // One entry without a path refuses the whole list; the good entry is not returned by itself.
    EXPECT_FALSE(runtime::fetch_hox_list_with_options(port(), scope, "/t", std::nullopt));
    // The body decides and not the status, and content that is a number stays a number.
    EXPECT_EQ(runtime::fetch_hox_read_value(port(), scope, "/t/x"), core::JsonValue(5));
    EXPECT_FALSE(runtime::fetch_hox_stat(port(), scope, "/t"));
}

TEST_F(HoxCalls, ExecActionsAndTheirErrors) {
    auto entry = runtime::fetch_acquire_from_entry(port(), scope, "/dev/web/.actions/acquire-from", "from",
                                                   "market", "de-DE");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->seen, "Seen at market");
    EXPECT_EQ(entry->open_name, "market");
    EXPECT_EQ(entry->href, "/");
    // The tab makes the value unacceptable, so the call fails before anything is sent; the log
    // below shows that.
    EXPECT_FALSE(runtime::fetch_acquire_from_entry(port(), scope, "/dev/web/.actions/acquire-from", "from",
                                                   "a\tb", ""));
    auto log = wire();
    ASSERT_EQ(log.size(), 1u);  // the refused value sent nothing
    // Checked as exact text: the field name given by the caller, then the locale, and the scope's
    // tinket after args.
    EXPECT_EQ(body_text(log[0]),
              R"({"type":"exec","path":"/dev/web/.actions/acquire-from","args":{"from":"market","locale":"de-DE"},"tinket":"notes"})");

    auto missing = runtime::fetch_hox_exec_action(port(), scope, "/no/.actions/x", core::JsonObject{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "action /no/.actions/x not found");
    // This error and the next are found before sending: no port, and a path that climbs through
    // "..".
    EXPECT_EQ(runtime::fetch_hox_exec_action(0, scope, "/a", {}).error(), "HOX daemon port is offline (0)");
    EXPECT_EQ(runtime::fetch_hox_exec_action(port(), scope, "/a/../b", {}).error(), "Unsafe HOX exec path: /a/../b");
    // Nothing listens on a free port, so the connection fails. Only the start of the text is
    // compared, as the rest comes from the transport.
    auto offline = runtime::fetch_hox_exec_action(test_support::free_loopback_port(), scope, "/a", {});
    ASSERT_FALSE(offline);
    EXPECT_TRUE(offline.error().starts_with("HOX exec request failed: ")) << offline.error();

    // Success without any data gives an empty object, so callers need not handle a missing value.
    fault(R"([{"match":{"path":"/api/hox/rpc","rpcType":"exec"},"times":1,"body":{"success":true}}])");
    EXPECT_EQ(runtime::fetch_hox_exec_action(port(), scope, "/x", {})->to_string(), "{}");
}

TEST_F(HoxCalls, ExecSourcedListsWithPrepareAndPaging) {
    HoxExecSource source;
    source.path = "/dev/list";
    source.prepare = "/dev/prepare";
    source.args = json(R"({"limit":2})");
    // Neither rule has times, so both keep answering: the preparing action fails in both calls
    // below, and the list would be there either way.
    fault(R"([{"match":{"path":"/api/hox/rpc","rpcPath":"/dev/prepare"},"body":{"ok":false,"error":"no"}},
             {"match":{"path":"/api/hox/rpc","rpcPath":"/dev/list"},
              "body":{"ok":true,"data":{"items":[{"id":"a"},{"id":"b"}],"cursor":"c2","total":5}}}])");
    EXPECT_FALSE(runtime::fetch_hox_exec_source_with_header(port(), scope, "/l", source));
    // The single exec is the preparing one, whose failure ended the call because it was not marked
    // optional.
    EXPECT_EQ(rpc_count("exec"), 1u);  // the main action never ran

    // With the same failure now tolerated, the main action runs and its items become entries.
    source.prepare_optional = true;
    auto result = runtime::fetch_hox_exec_source_with_header(port(), scope, "/l/", source);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->first.size(), 2u);
    // The slash at the end of "/l/" does not double in the entry's path.
    EXPECT_EQ(result->first[1].path, "/l/b");
    // Taking items out moves total to the front, and nextCursor is added from the cursor.
    EXPECT_EQ(core::JsonValue(*result->second).to_string(), R"({"total":5,"cursor":"c2","nextCursor":"c2"})");

    RpcScope peer_scope{"notes", std::nullopt, PeerTarget{test_support::kFixturePeerHost, port(), "notes"}};
    EXPECT_FALSE(runtime::fetch_hox_exec_source_with_header(0, peer_scope, "/l", source));
}

TEST_F(HoxCalls, EnrichmentReadsTheFirst96InBatches) {
    std::vector<HoxEntry> entries;
    // One hundred files against a limit of 96, so the last four show where reading stops.
    for (int i = 0; i < 100; ++i) {
        std::string number = std::to_string(i);
        // Pads the number to three digits, so 7 becomes t/e007.json.
        std::string name = "t/e" + std::string(3 - number.size(), '0') + number + ".json";
        put(name, R"({"n":)" + number + "}");
        entries.push_back({std::to_string(i), "/" + name, std::nullopt, std::nullopt});
    }
    // Content that is already there must survive and costs no read, while an empty object counts
    // as not loaded yet and is filled from the file.
    entries[1].content = json(R"({"kept":true})").as_object();
    entries[2].content = core::JsonObject{};
    runtime::enrich_entries_with_content(port(), scope, entries);
    EXPECT_EQ(core::JsonValue(*entries[0].content).to_string(), R"({"n":0})");
    EXPECT_EQ(core::JsonValue(*entries[1].content).to_string(), R"({"kept":true})");
    EXPECT_EQ(core::JsonValue(*entries[2].content).to_string(), R"({"n":2})");
    EXPECT_EQ(core::JsonValue(*entries[95].content).to_string(), R"({"n":95})");
    for (int i = 96; i < 100; ++i) EXPECT_FALSE(entries[i].content) << i;
    // 96 entries are within the limit and entry 1 already had content, which leaves 95 reads.
    EXPECT_EQ(rpc_count("read"), 95u);

    // Files that hold no JSON object leave their entries as they were.
    put("t/list.json", "[1,2]");
    put("t/text.txt", "not json");
    // An array, plain text and a missing file: none of them gives an object to store, and none of
    // them disturbs the other entries.
    std::vector<HoxEntry> odd{{"a", "/t/list.json", {}, {}}, {"b", "/t/text.txt", {}, {}},
                              {"c", "/t/missing.json", {}, {}}};
    runtime::enrich_entries_with_content(port(), scope, odd);
    for (const auto& e : odd) EXPECT_FALSE(e.content) << e.id;
}

TEST_F(HoxCalls, CollisionSafeBatchNumbersTakenNames) {
    put("t/photo.jpg", "old");
    std::string one = "one", two = "two", three = "three";
    // The first name is taken on disk. The second is free, but the third asks for it again within
    // the same batch, so names handed out earlier in the batch must count as taken too.
    std::vector<runtime::WriteBatchEntry> batch{
        {"/t/photo.jpg", one}, {"/t/new.txt", two}, {"/t/new.txt", three}};
    auto written = runtime::write_entries_via_collision_safe_rpc(port(), scope, batch, "/t");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, 3u);
    EXPECT_EQ(slurp(root() / "t" / "photo.jpg"), "old");
    EXPECT_EQ(slurp(root() / "t" / "photo-1.jpg"), "one");
    // The first entry to ask for new.txt gets it, and the later one gets new-1.txt, with the
    // number before the extension.
    EXPECT_EQ(slurp(root() / "t" / "new.txt"), "two");
    EXPECT_EQ(slurp(root() / "t" / "new-1.txt"), "three");
}

TEST_F(HoxCalls, AForbiddenProbeStopsTheBatchBeforeAnyWrite) {
    put("t/a.txt", "keep me");
    // The rule has no times, so every stat is refused for as long as it stands.
    fault(R"([{"match":{"path":"/api/hox/rpc","rpcType":"stat"},
              "body":{"ok":false,"error":{"code":"HOX_FORBIDDEN","message":"denied"}}}])");
    std::string bytes = "overwrite";
    // A refused probe cannot tell whether the name is taken. Treating that as free would overwrite
    // a.txt, so the batch ends with an error.
    auto written = runtime::write_entries_via_collision_safe_rpc(port(), scope, {{"/t/a.txt", bytes}}, std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "stat forbidden for /t/a.txt");
    EXPECT_EQ(slurp(root() / "t" / "a.txt"), "keep me");
    EXPECT_EQ(rpc_count("write"), 0u);
}

TEST_F(HoxCalls, WriteErrorsComeFromTheAnswer) {
    // The two rules are used up in order, one write each, so the third write below reaches the
    // daemon and its disk.
    fault(R"([{"match":{"path":"/api/hox/rpc","rpcType":"write"},"times":1,
              "body":{"ok":false,"error":{"message":"disk full"}}},
             {"match":{"path":"/api/hox/rpc","rpcType":"write"},"times":1,"body":{"ok":1}}])");
    EXPECT_EQ(runtime::write_single_entry_via_rpc(port(), scope, "/t/x", "x").error(), "disk full");
    // The number 1 is not a boolean true, so this is a failure, and with no error in the answer
    // the fixed text is used.
    EXPECT_EQ(runtime::write_single_entry_via_rpc(port(), scope, "/t/x", "x").error(), "HOX write failed");
    // The length is given because the first byte is NUL, at which a plain C string would end. The
    // pair of bytes is also not valid UTF-8, so it has to be carried in a form that survives JSON.
    ASSERT_TRUE(runtime::write_single_entry_via_rpc(port(), scope, "/t/x", std::string("\0\xff", 2)));
    EXPECT_EQ(slurp(root() / "t" / "x"), std::string("\0\xff", 2));
}

TEST_F(HoxCalls, NewFolder) {
    // The blanks around the name are trimmed. The folder comes into being by writing a marker file
    // inside it, and the marker's path is what is returned.
    auto made = runtime::write_explorer_mkdir(port(), scope, std::nullopt, "en", "/t", "  Photos ", std::nullopt);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, "/t/Photos/.keep");
    EXPECT_TRUE(fs::is_regular_file(root() / "t" / "Photos" / ".keep"));
    EXPECT_EQ(runtime::write_explorer_mkdir(port(), scope, std::nullopt, "en", "/t", "Photos", std::nullopt).error(),
              "Folder 'Photos' already exists");
    // A slash would make this a nested path, so it is refused as a name.
    EXPECT_EQ(runtime::write_explorer_mkdir(port(), scope, std::nullopt, "en", "/t", "a/b", std::nullopt).error(),
              "Invalid folder name");
    // The last argument is the list's root: with "/t" as the root, a folder below "/other" is out
    // of bounds.
    EXPECT_EQ(runtime::write_explorer_mkdir(port(), scope, std::nullopt, "en", "/other", "x", "/t").error(),
              "Folder path is outside the allowed root");
    // The peer here is reachable, so the refusal comes from the scope being a peer scope and not
    // from a failed connection.
    RpcScope peer_scope{"notes", std::nullopt, PeerTarget{test_support::kFixturePeerHost, port(), "notes"}};
    EXPECT_EQ(runtime::write_explorer_mkdir(port(), peer_scope, std::nullopt, "en", "/t", "x", std::nullopt).error(),
              "Write actions are disabled on mesh peers");
}

TEST_F(HoxCalls, NewFolderFallsBackToAnUploadOfItsMarker) {
    // Filled first, because session_id() also sets the token used on the next line.
    std::string sid = session_id();
    DaemonPageSession page{"/explorer", sid, token};
    // Only writes are refused. The upload endpoint still works, so the marker file can take that
    // way and the folder appears all the same.
    fault(R"([{"match":{"path":"/api/hox/rpc","rpcType":"write"},"body":{"ok":false,"error":"writes off"}}])");
    auto made = runtime::write_explorer_mkdir(port(), scope, page, "en", "/t", "Docs", std::nullopt);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(fs::is_regular_file(root() / "t" / "Docs" / ".keep"));

    // With the upload endpoint gone as well, the caller gets the error of the first attempt,
    // "writes off", and not one about the upload.
    fault(R"([{"match":{"path":"/api/hox/rpc","rpcType":"write"},"body":{"ok":false,"error":"writes off"}},
             {"match":{"path":"/api/hox/upload"},"status":404}])");
    EXPECT_EQ(runtime::write_explorer_mkdir(port(), scope, page, "en", "/t", "More", std::nullopt).error(),
              "writes off");
}

TEST_F(HoxCalls, FolderUploadWithNestedPaths) {
    test_support::TempDir local;
    fs::path folder = local.path() / "trip";
    fs::create_directories(folder / "c" / "d");
    std::ofstream(folder / "a.txt") << "a";
    std::ofstream(folder / "B.txt") << "B";
    std::ofstream(folder / "c" / "d" / "deep.bin") << "deep";
    // This file and the symbolic link below are expected to be left out of the collected files.
    std::ofstream(folder / ".DS_Store") << "junk";
    fs::create_symlink(folder / "a.txt", folder / "link.txt");
    auto files = runtime::collect_folder_upload_files(folder, 100, runtime::kUploadMaxFileBytes,
                                                      runtime::kUploadMaxTotalBytes);
    ASSERT_TRUE(files) << files.error();
    std::vector<std::string> rels;
    // The paths start with the name of the chosen folder, so the upload recreates trip itself and
    // not only what is in it.
    for (const auto& f : *files) rels.push_back(f.rel_path);
    // The order is by byte value, which puts the capital B before the small a.
    EXPECT_EQ(rels, (std::vector<std::string>{"trip/B.txt", "trip/a.txt", "trip/c/d/deep.bin"}));

    std::string sid = session_id();
    DaemonPageSession page{"/explorer", sid, token};
    // The page already carries a session and its token, so the files can be uploaded without
    // joining a session first.
    auto uploaded = runtime::upload_explorer_files(port(), scope, page, "en", "/t", std::nullopt, *files);
    ASSERT_TRUE(uploaded) << uploaded.error();
    EXPECT_EQ(*uploaded, 3u);
    EXPECT_EQ(slurp(root() / "t" / "trip" / "c" / "d" / "deep.bin"), "deep");
    EXPECT_EQ(rpc_count("write"), 0u);  // one multipart request, no per-file writes

    // Without the endpoint the same files go one by one, with numbered names for taken ones.
    fault(R"([{"match":{"path":"/api/hox/upload"},"status":405}])");
    auto again = runtime::upload_explorer_files(port(), scope, page, "en", "/t", std::nullopt, *files);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, 3u);
    // The first upload has taken these names, so the single writes number them inside the same
    // folders, nested ones included.
    EXPECT_EQ(slurp(root() / "t" / "trip" / "a-1.txt"), "a");
    EXPECT_EQ(slurp(root() / "t" / "trip" / "c" / "d" / "deep-1.bin"), "deep");
}

TEST_F(HoxCalls, UploadFailuresAndLimits) {
    std::string sid = session_id();
    DaemonPageSession page{"/explorer", sid, token};
    std::vector<runtime::UploadFile> one{{"x.txt", "x"}};
    // Status 200 with a page that is not JSON: the upload must not be reported as done on the
    // status alone.
    fault(R"([{"match":{"path":"/api/hox/upload"},"times":1,"status":200,"rawBody":"<html>saved</html>"}])");
    auto html = runtime::upload_explorer_files(port(), scope, page, "en", "/t", std::nullopt, one);
    ASSERT_FALSE(html);
    EXPECT_EQ(html.error(), "Upload failed");

    DaemonPageSession bad{"/explorer", std::string("not-a-session"), ""};
    // This one does reach the daemon, and the error is the one expected for a session it does not
    // know.
    auto refused = runtime::upload_explorer_files(port(), scope, bad, "en", "/t", std::nullopt, one);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid upload session");

    // One file more than the limit of 100. The files are empty, so the size limits play no part.
    std::vector<runtime::UploadFile> many(101, runtime::UploadFile{"f", ""});
    EXPECT_EQ(runtime::upload_explorer_files(port(), scope, page, "en", "/t", std::nullopt, many).error(),
              "Selection exceeds 100 files upload limit");
    // Each file is 20 MiB and below the 32 MiB limit for one file; together they are 40 MiB and
    // break the limit for the total.
    std::vector<runtime::UploadFile> big{{"a", std::string(20u << 20, 'a')}, {"b", std::string(20u << 20, 'b')}};
    EXPECT_EQ(runtime::upload_explorer_files(port(), scope, page, "en", "/t", std::nullopt, big).error(),
              "Selection exceeds 32 MiB total upload limit");
    // One byte over 32 MiB breaks both size limits. The expected text names the file, so the limit
    // for a single file is checked before the total.
    std::vector<runtime::UploadFile> huge{{"h", std::string((32u << 20) + 1, 'h')}};
    EXPECT_EQ(runtime::upload_explorer_files(port(), scope, page, "en", "/t", std::nullopt, huge).error(),
              "File 'h' exceeds 32 MiB upload limit");
    EXPECT_EQ(runtime::upload_explorer_files(port(), scope, page, "en", "/t", std::nullopt, {{"../x", "x"}}).error(),
              "Invalid or out-of-bounds upload path: ../x");
    // The four refusals about count, size and path therefore happen before anything is sent.
    EXPECT_EQ(wire().size(), 2u);  // only the two uploads above reached the daemon
}

TEST_F(HoxCalls, ImageBytesFromEachDaemonSource) {
    // The picture and its thumbnail hold different text, so the bytes returned show which of the
    // two was served.
    put("t/a b.png", "raw-png");
    put("t/.thumbs/a b.png", "thumb-png");
    // An address of the raw endpoint is requested as given, so without thumb=1 it yields the
    // original picture.
    EXPECT_EQ(runtime::fetch_media_image_bytes(port(), "/api/hox/raw?path=%2Ft%2Fa%20b.png", std::nullopt),
              "raw-png");
    // A plain path is trimmed, percent-encoded and asked for as a thumbnail; the log check at the
    // end shows the address that results.
    EXPECT_EQ(runtime::fetch_media_image_bytes(port(), " /t/a b.png ", std::nullopt), "thumb-png");
    auto svg = runtime::fetch_media_image_bytes(port(), "http://shop.localhost:" + std::to_string(port()) +
                                                            "/media/logo.svg", std::nullopt);
    ASSERT_TRUE(svg);
    EXPECT_NE(svg->find("<svg"), std::string::npos);
    // The same picture under a port that is not the daemon's is not fetched; the host name alone
    // is not enough.
    EXPECT_FALSE(runtime::fetch_media_image_bytes(port(), "http://shop.localhost:1/media/logo.svg", std::nullopt));
    EXPECT_FALSE(runtime::fetch_media_image_bytes(port(), "/t/missing.png", std::nullopt));
    EXPECT_FALSE(runtime::fetch_media_image_bytes(port(), "ftp://x/y.png", std::nullopt));

    // The app's own media folders win over the daemon for a bare "/media/" path.
    test_support::TempDir app;
    // The media folder lies beside app.json, whose path is passed in below, so the lookup starts
    // from that file's folder.
    fs::create_directories(app.path() / "public" / "media");
    std::ofstream(app.path() / "public" / "media" / "cover.png") << "app-png";
    EXPECT_EQ(runtime::fetch_media_image_bytes(port(), "/media/cover.png", app.path() / "app.json"), "app-png");
    // The app has no file of this name, so the request goes on to the daemon, which answers with
    // other bytes.
    auto generated = runtime::fetch_media_image_bytes(port(), "/media/other.png", app.path() / "app.json");
    ASSERT_TRUE(generated);
    EXPECT_NE(*generated, "app-png");

    auto log = wire();
    ASSERT_GE(log.size(), 2u);
    // The second request is the one for the plain path: its blanks at the ends are gone, the one
    // inside is %20, and thumb=1 is added.
    EXPECT_EQ(log[1].find("target")->as_string(), "/api/hox/raw?path=%2Ft%2Fa%20b.png&thumb=1");
}

TEST_F(HoxCalls, PeerImagesCarryThePeersPackage) {
    PeerTarget peer{test_support::kFixturePeerHost, port(), "notes"};
    using runtime::peer_media_request_path;
    // An address that carries a sig is left exactly as it is, with no tinket added.
    EXPECT_EQ(peer_media_request_path(peer, "/api/hox/raw?path=%2Fa.png&sig=x"), "/api/hox/raw?path=%2Fa.png&sig=x");
    // The fragment is cut off before the tinket is added, since anything after the hash would not
    // be sent.
    EXPECT_EQ(peer_media_request_path(peer, "/api/hox/raw?path=%2Fa.png#f"), "/api/hox/raw?path=%2Fa.png&tinket=notes");
    EXPECT_EQ(peer_media_request_path(peer, "/pics/a b.png"), "/api/hox/raw?path=%2Fpics%2Fa%20b.png&thumb=1&tinket=notes");
    // The package comes from the address's own subdomain, so the result names shop although the
    // peer's package is notes.
    EXPECT_EQ(peer_media_request_path(peer, "http://shop.localhost/media/x.png"), "/media/x.png?tinket=shop");
    // A bare media path names no package and goes out unchanged.
    EXPECT_EQ(peer_media_request_path(peer, "/media/x.png"), "/media/x.png");
    EXPECT_FALSE(peer_media_request_path(peer, "/a/../b.png"));

    // The peer's folder holds only the original picture. The path asks for a thumbnail, as above,
    // and the original comes back when there is none.
    EXPECT_EQ(runtime::fetch_peer_media_image_bytes(peer, "/pics/p.png"), "peer-png");
    EXPECT_FALSE(runtime::fetch_peer_media_image_bytes(peer, "/pics/none.png"));
}

// The development daemon has no page join yet, so a small stand-in serves the upload shell, the
// join and the upload.
TEST(UploadSessionJoin, ACookieSessionJoinsAnUploadSessionForThePackage) {
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
    test_support::LoopbackServer server;
    ASSERT_TRUE(server.bound());
    std::string authority = "localhost:" + std::to_string(server.port());
    // The boot values sit as JSON inside a script element of the page, so the client has to dig
    // them out of the HTML before it can join.
    server.on("GET", "/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<html><script id="__vop_boot__" type="application/json">)"
                        R"({"page":"explorer","bootToken":"bt","tinketName":null,"bindingId":"notes-main","hoxPath":"/"})"
                        "</script></html>",
                        "text/html");
    });
    // The session is the second message, so it has to be found by its type and not by its
    // position.
    server.on("POST", "/api/vop/join", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"messages":[{"type":"vop","action":"render","root":{}},)"
                        R"({"type":"session","sessionId":"S1","sessionToken":"T1"}]})",
                        "application/json");
    });
    std::string sent_session, sent_token, sent_rel_path;
    server.on("POST", "/api/hox/upload", [&](const httplib::Request& req, httplib::Response& res) {
        // The fields are read by name from the parsed multipart body, so this also checks that a
        // real HTTP parser accepts the layout.
        sent_session = req.get_file_value("sessionId").content;
        sent_token = req.get_file_value("sessionToken").content;
        sent_rel_path = req.get_file_value("relPath").content;
        res.set_content(R"({"ok":true,"result":{"written":1,"failed":0}})", "application/json");
    });
    RpcScope notes{"notes", std::nullopt, std::nullopt};
    std::vector<runtime::UploadFile> files{{"a.txt", "A"}};

    // Without cookie credentials there is no session to join: the files go one by one (and here,
    // with no file service at all, fail).
    EXPECT_FALSE(runtime::upload_explorer_files(server.port(), notes, std::nullopt, "de", "/t", std::nullopt, files));
    // One request to the file service and no other: its failure ends the upload, and neither the
    // page nor the join was tried.
    EXPECT_TRUE(server.requests().size() == 1 && server.requests()[0].path == "/api/hox/rpc");

    // Stored for plain localhost, while the requests below go to the notes subdomain and still
    // carry the login.
    auth::set_credentials("http://" + authority, auth::Credentials::cookie_session("login-tok", "refresh-tok"));
    auto uploaded = runtime::upload_explorer_files(server.port(), notes, std::nullopt, "de", "/t", std::nullopt, files);
    ASSERT_TRUE(uploaded) << uploaded.error();
    EXPECT_EQ(*uploaded, 1u);
    auto log = server.requests();
    // The log still holds the failed request from before, so the three steps of this upload are
    // entries 1 to 3: the page, the join, the upload.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].path, "/?locale=de");
    // The package is chosen through the host name, so the page that gives out the boot token
    // belongs to notes.
    EXPECT_EQ(log[1].header("Host"), "notes." + authority);
    EXPECT_EQ(log[2].path, "/api/vop/join");
    // The boot values are passed on, with hoxPath renamed to initialHoxPath and the locale added;
    // tinketName, which is null, does not appear.
    EXPECT_EQ(log[2].body,
              R"({"type":"join_session","bootToken":"bt","page":"explorer","bindingId":"notes-main","initialHoxPath":"/","locale":"de"})");
    EXPECT_EQ(log[3].path, "/api/hox/upload");
    EXPECT_EQ(log[3].header("Host"), "notes." + authority);
    // The session and token from the join answer come back in the upload's form fields, which ties
    // the two steps together.
    EXPECT_EQ(sent_session, "S1");
    EXPECT_EQ(sent_token, "T1");
    EXPECT_EQ(sent_rel_path, "a.txt");
    // Searched for and not compared whole, so other cookies may stand beside the login token.
    EXPECT_NE(log[3].header("Cookie").find("login_token=login-tok"), std::string::npos);
}

}  // namespace
