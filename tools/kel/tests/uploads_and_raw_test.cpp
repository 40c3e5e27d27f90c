/*
 * Tests the ways file bytes enter and leave the daemon: multipart uploads, raw reads and media.
 * The upload tests share a fixture that starts a daemon and opens one upload session; `multipart`
 * builds a body from that session's id and token, `upload` posts it, and the tests compare the
 * answer with what lies on disk under the daemon's root. Limits, escaping paths, memory use and a
 * full disk are each checked for what they leave behind as well as for their status. The raw and
 * media tests start daemons of their own.
 */
#include <filesystem>
#include <fstream>
#include <iostream>

#include "daemon_client.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;

// Written into the body by `multipart` and announced in the header by `upload`; the two must agree
// or the parts cannot be told apart.
const std::string kBoundary = "----KelDesktopUpload0123456789abcdef01234567";



// `rel_path` uses `/` between folders and is taken relative to the upload's target directory.
struct UploadFile {
    std::string rel_path;
    std::string bytes;
};

// The body exactly as the desktop client writes it.
std::string multipart(const std::string& session_id, const std::string& session_token, const std::string& target_dir,
                      const std::vector<UploadFile>& files) {
    // One plain form field: delimiter line, header, blank line, value. The closing line break
    // belongs to the next delimiter, not to the value.
    auto field = [](const std::string& name, const std::string& value) {
        return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    std::string body = field("sessionId", session_id);
    // An empty token leaves the field out altogether instead of sending it empty; the session test
    // relies on this for its last refused case.
    if (!session_token.empty()) body += field("sessionToken", session_token);
    body += field("targetDir", target_dir);
    for (const auto& f : files) {
        // "trip/day 1/a.txt" gives "a.txt". Without a slash `rfind` returns `npos`, adding 1 wraps
        // to 0, and the whole path is the name.
        std::string name = f.rel_path.substr(f.rel_path.rfind('/') + 1);
        body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.bytes + "\r\n";
        // The file part's own name has lost its folders, so the full relative path follows
        // directly behind it, one for each file.
        body += field("relPath", f.rel_path);
    }
    // The two dashes after the boundary mark the end of the whole body.
    return body + "--" + kBoundary + "--\r\n";
}

// Each test gets a fresh daemon and a live session from `SetUp`, so files and disk settings do not
// carry over. The control API is switched on because the session is opened through it, with the
// control token as proof.
class Uploads : public ::testing::Test {
protected:
    test_support::DevDaemon daemon{{test_support::DevDaemon::kControlApi}};
    std::string session_id, session_token;

    void SetUp() override {
        auto client = client_for(daemon);
        auto s = to_answer(client.Post("/_standin/session", {{"x-standin-control", daemon.control_token()}}, "{}", "application/json"));
        // An `ASSERT` ends the setup here, and gtest then skips the test body, so no test runs
        // with an empty session id.
        ASSERT_EQ(s.status, 200) << s.raw;
        session_id = s.body["sessionId"];
        session_token = s.body["sessionToken"];
    }
    Answer upload(const std::string& body) {
        auto client = client_for(daemon);
        // The body goes out as one piece, and the content type carries the boundary the server
        // needs to split it.
        return to_answer(client.Post("/api/hox/upload", body, ("multipart/form-data; boundary=" + kBoundary).c_str()));
    }
};

TEST_F(Uploads, WritesFilesAndFoldersWithoutOverwriting) {
    put(daemon.root() / "inbox/photo.jpg", "old");
    // "photo.jpg" appears twice in one upload and also exists already, so the names must step on
    // to photo-1 and then photo-2.
    auto a = upload(multipart(session_id, session_token, "/inbox",
                              {{"photo.jpg", "new"}, {"trip/day 1/a.txt", "A"}, {"photo.jpg", "newer"}}));
    ASSERT_EQ(a.status, 200) << a.raw;
    const Json& result = a.body["result"];
    EXPECT_EQ(result["written"], 3);
    EXPECT_EQ(result["failed"], 0);
    // The results keep the order of the files sent, and `path` names the place really written,
    // which may differ from `relPath`.
    EXPECT_EQ(result["results"][0], (Json{{"relPath", "photo.jpg"}, {"path", "/inbox/photo-1.jpg"}, {"ok", true}}));
    EXPECT_EQ(result["results"][1]["path"], "/inbox/trip/day 1/a.txt");
    EXPECT_EQ(result["results"][2]["path"], "/inbox/photo-2.jpg");
    EXPECT_EQ(slurp(daemon.root() / "inbox/photo.jpg"), "old");
    EXPECT_EQ(slurp(daemon.root() / "inbox/photo-1.jpg"), "new");
    EXPECT_EQ(slurp(daemon.root() / "inbox/photo-2.jpg"), "newer");
    EXPECT_EQ(slurp(daemon.root() / "inbox/trip/day 1/a.txt"), "A");
}

TEST_F(Uploads, SessionMustBeLiveAndCarryItsToken) {
    // The id alone (no token field at all) is refused like a wrong token or an unknown id.
    for (const auto& [id, token] : std::vector<std::pair<std::string, std::string>>{
             {"unknown", session_token}, {session_id, "wrong"}, {session_id, ""}}) {
        auto a = upload(multipart(id, token, "/inbox", {{"a.txt", "A"}}));
        EXPECT_EQ(a.status, 403) << token;
        EXPECT_EQ(a.body, (Json{{"ok", false}, {"error", "invalid upload session"}}));
    }
    // The refusals came before the target folder was made; the good upload below shows that the
    // same request passes with the right pair.
    EXPECT_FALSE(fs::exists(daemon.root() / "inbox"));
    EXPECT_EQ(upload(multipart(session_id, session_token, "/inbox", {{"a.txt", "A"}})).status, 200);
}

TEST_F(Uploads, EscapingPathsFailAndWriteNothingOutside) {
    test_support::TempDir outside;
    // A link inside the root that leads out of it, to test a target whose text looks harmless.
    fs::create_directory_symlink(outside.path(), daemon.root() / "out");
    // A climb with `..` and a name with a backslash each fail alone; the good file between them is
    // still written, giving 1 written and 2 failed under a status of 200.
    auto a = upload(multipart(session_id, session_token, "/inbox",
                              {{"../x.txt", "1"}, {"ok.txt", "2"}, {"a\\b.txt", "3"}}));
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body["result"]["written"], 1);
    EXPECT_EQ(a.body["result"]["failed"], 2);
    EXPECT_EQ(a.body["result"]["results"][0]["ok"], false);
    EXPECT_TRUE(a.body["result"]["results"][0]["error"].is_string());

    auto through_link = upload(multipart(session_id, session_token, "/out", {{"x.txt", "1"}}));
    EXPECT_EQ(through_link.body["result"]["failed"], 1);
    // Here the target directory itself climbs out, so the request as a whole is refused with 400
    // instead of failing file by file.
    EXPECT_EQ(upload(multipart(session_id, session_token, "/../up", {{"x.txt", "1"}})).status, 400);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(daemon.root().parent_path() / "x.txt"));
}

// The most memory a process has held, in KiB.
long peak_resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // "VmHWM:" is six characters long; `stol` skips the blanks after it and stops before the unit.
    // -1 tells the caller that the line was not found.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

TEST_F(Uploads, LargeFilesPassThroughWithoutBeingHeldInMemory) {
    // The first upload starts a worker and its allocator arena; the peak is measured after it.
    ASSERT_EQ(upload(multipart(session_id, session_token, "/inbox", {{"warm.txt", "W"}})).status, 200);
    const long before = peak_resident_kib(daemon.pid());
    ASSERT_GT(before, 0);
    // 30 MiB stays below the 32 MiB limit for an upload, yet is far more than the growth allowed
    // below.
    std::string big(30u << 20, '\0');
    // Varied bytes, so that a lost, repeated or swapped piece shows in the comparison at the end.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
    auto a = upload(multipart(session_id, session_token, "/inbox", {{"big.bin", big}, {"small.txt", "S"}}));
    ASSERT_EQ(a.status, 200) << a.raw.substr(0, 300);
    EXPECT_EQ(a.body["result"]["written"], 2);
    const long after = peak_resident_kib(daemon.pid());
    std::cout << "daemon peak memory " << before / 1024 << " MiB before, " << after / 1024
              << " MiB after a 30 MiB upload\n";
    // Holding the big file even once would add about 30 MiB to the peak; 12 MiB leaves room for
    // buffers only. The kernel's figure is a high-water mark, so memory already freed again still
    // counts.
    EXPECT_LT(after - before, 12 * 1024);
    // Compared inside `EXPECT_TRUE`, because `EXPECT_EQ` would print both 30 MiB strings on a
    // mismatch.
    EXPECT_TRUE(slurp(daemon.root() / "inbox/big.bin") == big);
    EXPECT_EQ(slurp(daemon.root() / "inbox/small.txt"), "S");
}

TEST_F(Uploads, OverLimitOrStrangerUploadsStopBeforeAnyFileIsWritten) {
    // One byte over: 33,554,433 bytes in the file alone, before the form text is added.
    const std::string just_over((32u << 20) + 1, 'x');
    auto too_big = upload(multipart(session_id, session_token, "/inbox", {{"a.bin", just_over}}));
    EXPECT_EQ(too_big.status, 413);
    EXPECT_EQ(too_big.body["error"], "an upload holds at most 32 MiB");
    // 101 files of one byte are far below the size limit, so it is their number that is refused.
    std::vector<UploadFile> many(101, UploadFile{"f.txt", "1"});
    EXPECT_EQ(upload(multipart(session_id, session_token, "/inbox", many)).status, 413);
    EXPECT_EQ(upload(multipart(session_id, "wrong", "/inbox", {{"a.txt", "A"}})).status, 403);
    EXPECT_FALSE(fs::exists(daemon.root() / "inbox"));
}

// An upload passes three times over the disk: the request body is kept in an unnamed file, then
// each file part in one of its own, then the part is copied into place. A disk that fills up at any
// of them gets an answer that names the reason; no piece of the file is left, the file of the
// same name keeps its bytes, and the room the failed upload took is free again.
TEST_F(Uploads, AFullDiskStopsTheUploadAtEachStepAndLeavesNothing) {
    put(daemon.root() / "inbox/photo.jpg", "old");
    const httplib::Headers control = {{"x-standin-control", daemon.control_token()}};
    const std::string photo(3u << 20, 'p');  // several pieces of the copy into place
    const std::string body = multipart(session_id, session_token, "/inbox", {{"photo.jpg", photo}});
    // `error` is JSON text, because a refused request may answer with an object or a string while
    // a failed file has a string.
    struct Case {
        size_t free_bytes;
        int status;
        std::string error;
    };
    // The free space is chosen to run out in a different step each time. With a 3 MiB photo and a
    // body slightly larger, 4 bytes cannot hold the body; body + 1.5 MiB holds it but only half of
    // the part; body + 4.5 MiB holds both and half of the final copy.
    const Case cases[] = {
        {4, 507, R"({"message":"the upload could not be kept: No space left on device","code":"NO_SPACE"})"},
        {body.size() + photo.size() / 2, 507, R"("the upload could not be kept: No space left on device")"},
        // The answer is whole; its one file failed.
        {body.size() + photo.size() + photo.size() / 2, 200, R"("file could not be written: No space left on device")"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(post(daemon, "/_standin/disk", Json{{"freeBytes", c.free_bytes}}, control).status, 200);
        auto a = upload(body);
        EXPECT_EQ(a.status, c.status) << c.free_bytes << " " << a.raw;
        // A refused request carries its error at the top level, a failed file inside its own
        // result.
        const Json& error = c.status == 200 ? a.body["result"]["results"][0]["error"] : a.body["error"];
        EXPECT_EQ(error, Json::parse(c.error)) << c.free_bytes << " " << a.raw;
        if (c.status == 200) { EXPECT_EQ(a.body["result"]["written"], 0); }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(daemon.root() / "inbox")) names.push_back(entry.path().filename());
        // The folder must hold the old photo alone: a partial copy or a leftover temporary name
        // would show up here.
        EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"}) << c.free_bytes;
        EXPECT_EQ(slurp(daemon.root() / "inbox/photo.jpg"), "old");
        // The body's file closes as the answer goes out, so its room may come back just after.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        Json left;
        // Asks at least once, then repeats until the figure is back to what was set or three
        // seconds have passed.
        do {
            left = to_answer(client_for(daemon).Get("/_standin/disk", control)).body["freeBytes"];
        } while (left != Json(c.free_bytes) && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(left, Json(c.free_bytes)) << "room not given back after " << c.free_bytes;
    }

    // Room for all three steps: the upload goes through beside the file of the same name.
    ASSERT_EQ(post(daemon, "/_standin/disk", Json{{"freeBytes", body.size() + 2 * photo.size()}}, control).status, 200);
    // Body plus twice the photo is exactly what the three steps take together, since all three
    // copies exist at the same time.
    auto roomy = upload(body);
    ASSERT_EQ(roomy.status, 200) << roomy.raw;
    EXPECT_EQ(roomy.body["result"]["written"], 1) << roomy.raw;
    EXPECT_TRUE(slurp(daemon.root() / "inbox/photo-1.jpg") == photo);
    EXPECT_EQ(slurp(daemon.root() / "inbox/photo.jpg"), "old");
    ASSERT_EQ(post(daemon, "/_standin/disk", Json{{"freeBytes", nullptr}}, control).status, 200);
}

TEST(RawFiles, ServesBytesTypedByExtensionAndPrefersThumbnails) {
    test_support::DevDaemon daemon;
    put(daemon.root() / "pics/a.png", "PNGDATA");
    put(daemon.root() / "pics/.thumbs/a.png", "THUMB");
    // This picture gets no thumbnail, so that asking for one must fall back to the picture itself.
    put(daemon.root() / "pics/b.jpg", "JPEG");

    auto full = get(daemon, "/api/hox/raw?path=%2Fpics%2Fa.png");
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.raw, "PNGDATA");
    EXPECT_EQ(header_of(full, "Content-Type"), "image/png");
    EXPECT_EQ(get(daemon, "/api/hox/raw?path=%2Fpics%2Fa.png&thumb=1").raw, "THUMB");
    auto no_thumb = get(daemon, "/api/hox/raw?path=%2Fpics%2Fb.jpg&thumb=1");
    EXPECT_EQ(no_thumb.raw, "JPEG");
    EXPECT_EQ(header_of(no_thumb, "Content-Type"), "image/jpeg");

    EXPECT_EQ(get(daemon, "/api/hox/raw?path=%2Fpics%2Fnone.png").status, 404);
    // A path that climbs above the root is refused as malformed with 400, while a missing file
    // gives 404.
    EXPECT_EQ(get(daemon, "/api/hox/raw?path=%2F..%2Fetc%2Fpasswd").status, 400);
    // The path itself stays inside the root and only the link's target lies outside, which is
    // answered with 403.
    fs::create_symlink("/etc/hostname", daemon.root() / "pics/link.png");
    EXPECT_EQ(get(daemon, "/api/hox/raw?path=%2Fpics%2Flink.png").status, 403);
}

}  // namespace
}  // namespace kel::testing

namespace kel::testing {
namespace {

TEST(Media, FixtureFilesGeneratedFallbackAndLogoRedirect) {
    test_support::TempDir fixtures;
    // The fixtures must be on disk before the requests below; the daemon is given their directory
    // at start.
    put(fixtures.path() / "media/cover.png", "COVER");
    put(fixtures.path() / "media/tinket/og.jpg", "OG");
    test_support::DevDaemon daemon({"--fixtures", fixtures.path().string(), test_support::DevDaemon::kControlApi});

    auto cover = get(daemon, "/media/cover.png");
    EXPECT_EQ(cover.raw, "COVER");
    EXPECT_EQ(header_of(cover, "Content-Type"), "image/png");
    EXPECT_EQ(get(daemon, "/.well-known/service/tinket/og").raw, "OG");
    // The fixtures hold nothing for this user, so the picture is generated as SVG.
    auto avatar = get(daemon, "/.well-known/service/user/avatar/ada");
    EXPECT_EQ(header_of(avatar, "Content-Type"), "image/svg+xml");
    EXPECT_TRUE(avatar.raw.starts_with("<svg"));
    EXPECT_EQ(get(daemon, "/media/notes.txt").status, 404);
    // The encoded slashes keep the climb within one path segment, and the image extension gets it
    // past a check on the file type alone.
    EXPECT_EQ(get(daemon, "/media/..%2F..%2Fetc%2Fpasswd.png").status, 404);

    auto client = client_for(daemon);
    // Switches the logo to a redirect while the daemon runs; the control token has to go along
    // with the request.
    client.Post("/_standin/script", {{"x-standin-control", daemon.control_token()}}, R"({"media":{"redirectLogo":true}})", "application/json");
    auto logo = get(daemon, "/.well-known/service/tinket/logo");
    EXPECT_EQ(logo.status, 302);
    EXPECT_EQ(header_of(logo, "Location"), "/media/logo.svg");
}

}  // namespace
}  // namespace kel::testing
