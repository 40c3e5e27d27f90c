// Apps kept apart and raw files kept inert, against the daemon with its sign-in gate on.

#include "daemon_client.hpp"

namespace kel::testing {
namespace {

using test_support::DevDaemon;

const std::string kAppsBoundary = "----KelDesktopUpload00112233445566778899aabb";

// gtest builds this fixture anew for each test, so the daemon is started and the login made again
// every time. The requests differ in who is asking: as_app() sends the login with an app's Host,
// while bearer(session) alone stands for the owner.
class AppsApart : public ::testing::Test {
protected:
    DevDaemon daemon{{test_support::DevDaemon::kControlApi}, DevDaemon::Access::SignedIn};
    std::string session;

    void SetUp() override {
        put(daemon.root() / "tinkets/appa/.vop/app.vop", "app A");
        put(daemon.root() / "tinkets/appB/.vop/app.vop", "app B");
        const std::string key = slurp(daemon.home() / ".hox/access-key").substr(0, 43);
        session =
            post(daemon, "/.well-known/service/api/access-key/authorize", Json{{"accessKey", key}})
                .body.value("sessionToken", "");
        // A failed login leaves the session empty through the default above. Failing fatally in
        // SetUp keeps gtest from running the test body, where a 403 could then come from the
        // missing login and not from the app rules.
        ASSERT_EQ(session.size(), 43u);
    }
    httplib::Headers as_app(const std::string& app) {
        return {{"Host", app + ".localhost:" + std::to_string(daemon.port())},
                {"Authorization", "Bearer " + session}};
    }
    // Posts one file holding "replaced" as the owner, with no app Host, so an upload that got
    // through would show in the target's text. The folder and the relative path are separate
    // because either can lead into app code.
    Answer upload(const std::string& target_dir, const std::string& rel_path) {
        auto s = post(daemon, "/_standin/session", Json::object(), {{"x-standin-control", daemon.control_token()}});
        auto field = [](const std::string& name, const std::string& value) {
            return "--" + kAppsBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                   "\"\r\n\r\n" + value + "\r\n";
        };
        // Each field() ends with a line break, so the next delimiter starts its own line. The file
        // part is written out because it needs a filename and a type, and the two dashes after the
        // last boundary end the form.
        std::string body =
            field("sessionId", s.body["sessionId"]) +
            field("sessionToken", s.body["sessionToken"]) + field("targetDir", target_dir) + "--" +
            kAppsBoundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x\"\r\nContent-Type: "
            "application/octet-stream\r\n\r\nreplaced\r\n" +
            field("relPath", rel_path) + "--" + kAppsBoundary + "--\r\n";
        auto client = client_for(daemon);
        return to_answer(client.Post("/api/hox/upload", bearer(session), body,
                                     ("multipart/form-data; boundary=" + kAppsBoundary).c_str()));
    }
};

TEST_F(AppsApart, AnAppCannotNameAnotherApp) {
    const Json write_b = {{"type", "write"},
                          {"path", "/packages/.vop/app.vop"},
                          {"content", "b3duZWQ="},
                          {"encoding", "base64"},
                          {"tinket", "appB"}};
    // The other app is named on a write, a read and a list, in lower case against the folder appB,
    // and inside a batchRead entry, where the whole request must fail. A tinket that is not a
    // string is refused as well.
    const std::vector<Json> requests = {
        write_b,
        {{"type", "read"}, {"path", "/packages/.vop/app.vop"}, {"tinket", "appB"}},
        {{"type", "list"}, {"path", "/packages/.vop"}, {"tinket", "appb"}},
        {{"type", "read"}, {"path", "/packages/.vop/app.vop"}, {"tinket", 7}},
        {{"type", "batchRead"},
         {"entries", {{{"path", "/packages/.vop/app.vop"}, {"tinket", "appB"}}}}},
    };
    for (const auto& request : requests) {
        auto a = rpc(daemon, request, as_app("appa"));
        EXPECT_EQ(a.status, 403) << dump_json(request) << a.raw;
        EXPECT_EQ(a.body["code"], "HOX_FORBIDDEN");
    }
    auto raw =
        get(daemon, "/api/hox/raw?path=%2Fpackages%2F.vop%2Fapp.vop&tinket=appB", as_app("appa"));
    EXPECT_EQ(raw.status, 403);
    // A 403 alone would not show that the refused write left the file as it was.
    EXPECT_EQ(slurp(daemon.root() / "tinkets/appB/.vop/app.vop"), "app B");

    // Its own app, and no app named at all, still work.
    auto own =
        rpc(daemon, {{"type", "read"}, {"path", "/packages/.vop/app.vop"}, {"tinket", "appa"}},
            as_app("appa"));
    EXPECT_EQ(own.body["data"]["content"], "app A");
    EXPECT_EQ(rpc(daemon, {{"type", "read"}, {"path", "/packages/.vop/app.vop"}}, as_app("appa"))
                  .body["data"]["content"],
              "app A");
    // Without an app Host, the login origin reaches any app, as the program's own pages do.
    auto from_login =
        rpc(daemon, {{"type", "read"}, {"path", "/packages/.vop/app.vop"}, {"tinket", "appB"}},
            bearer(session));
    EXPECT_EQ(from_login.body["data"]["content"], "app B");
}

// Every `.vop` folder under the served root is app code: only its own app's Host may write it,
// not another app's Host, and not the owner through plain file writes.
TEST_F(AppsApart, AppCodeIsReadOnlyOverRpcAndUploadsButToItsOwnApp) {
    put(daemon.root() / "elsewhere/appc/.vop/app.vop", "app C");
    auto write = [&](const std::string& path, const httplib::Headers& headers,
                     const std::string& tinket = "") {
        Json request = {{"type", "write"}, {"path", path}, {"content", "b3duZWQ="}, {"encoding", "base64"}};
        if (!tinket.empty()) request["tinket"] = tinket;
        return rpc(daemon, request, headers);
    };
    // The paths cover existing code, a new file in a new folder, spellings with doubled slashes
    // and dots, a .vop folder outside tinkets, and one that does not exist yet.
    for (const std::string path : {"/tinkets/appB/.vop/app.vop", "/tinkets/appB/.vop/pages/new.vop",
                                   "/tinkets/appa/.vop/app.vop", "/tinkets//./appa/.vop/x.vop",
                                   "/elsewhere/appc/.vop/app.vop", "/notes/.vop/new.vop"}) {
        // The folder is appB and the Host appb, and 403 is expected there too: the lower-case Host
        // does not count as the owner of a folder spelled with a capital.
        for (const auto& [who, headers] :
             {std::pair{"appb's Host", as_app("appb")}, std::pair{"the owner", bearer(session)}}) {
            auto a = write(path, headers);
            EXPECT_EQ(a.status, 403) << path << " by " << who << a.raw;
            EXPECT_EQ(a.body["code"], "HOX_FORBIDDEN");
        }
        // The expected status follows from the path's text: "/tinkets//./appa/.vop/x.vop" contains
        // "appa" and expects 200, "/elsewhere/appc/.vop/app.vop" does not and expects 403.
        auto from_a = write(path, as_app("appa"));
        EXPECT_EQ(from_a.status, path.find("appa") != std::string::npos ? 200 : 403) << path;
    }
    // Naming the app in the request does not give the owner that app's right to write; the same
    // kind of write passes below because it comes from the app's Host.
    for (const std::string path : {"/packages/.vop/app.vop", "/packages//./.vop/app.vop"})
        EXPECT_EQ(write(path, bearer(session), "appa").status, 403) << path;
    EXPECT_EQ(write("/packages/.vop/pages/own.vop", as_app("appa")).status, 200);

    // With .vop in the target folder the whole upload is refused with 403. With .vop only in the
    // relative path the upload is answered, and the file is counted as failed.
    EXPECT_EQ(upload("/packages/.vop", "app.vop").status, 403);
    EXPECT_EQ(upload("/tinkets/appB/.vop", "app.vop").status, 403);
    EXPECT_EQ(upload("/tinkets/appB", ".vop/app.vop").body["result"]["failed"], 1);
    auto nested = upload("/packages", ".vop/app.vop");
    EXPECT_EQ(nested.body["result"]["failed"], 1) << nested.raw;
    EXPECT_EQ(slurp(daemon.root() / "tinkets/appB/.vop/app.vop"), "app B");
    EXPECT_EQ(slurp(daemon.root() / "elsewhere/appc/.vop/app.vop"), "app C");
    // A refused write must not leave behind the parent folders it would have needed.
    EXPECT_FALSE(std::filesystem::exists(daemon.root() / "tinkets/appB/.vop/pages"));
    EXPECT_FALSE(std::filesystem::exists(daemon.root() / "notes/.vop"));
    EXPECT_EQ(slurp(daemon.root() / "tinkets/appa/.vop/pages/own.vop"), "owned");
    // Other folders still take writes.
    EXPECT_EQ(write("/notes/a.txt", bearer(session)).status, 200);
}

TEST_F(AppsApart, RawFilesNeverRunOnTheDaemonsOrigin) {
    struct Case {
        std::string name;
        std::string type;
        bool sandboxed;
    };
    // Each file gets the same HTML text, so the differing types expected here cannot come from the
    // content. The sandbox is expected for the types that can carry script.
    const std::vector<Case> cases = {
        {"page.html", "text/html", true},
        {"pic.svg", "image/svg+xml", true},
        {"feed.xml", "application/xml", true},
        {"app.js", "text/javascript", true},
        {"photo.png", "image/png", false},
        {"notes.txt", "text/plain", false},
        {"blob.bin", "application/octet-stream", false},
    };
    for (const auto& c : cases) {
        put(daemon.root() / "files" / c.name, "<html><script>x</script></html>");
        auto a = get(daemon, "/api/hox/raw?path=%2Ffiles%2F" + c.name, bearer(session));
        ASSERT_EQ(a.status, 200) << c.name;
        EXPECT_EQ(header_of(a, "Content-Type"), c.type) << c.name;
        // nosniff keeps a browser from treating the HTML text in notes.txt or blob.bin as a page.
        EXPECT_EQ(header_of(a, "X-Content-Type-Options"), "nosniff") << c.name;
        // A sandbox without allow-same-origin gives the document an opaque origin, so its scripts
        // may run but not with the origin of the daemon's own pages.
        EXPECT_EQ(header_of(a, "Content-Security-Policy"),
                  c.sandboxed ? "sandbox allow-scripts" : "")
            << c.name;
    }
    // What such a document sends carries the opaque origin "null", which no route accepts.
    auto from_sandbox = rpc(daemon, {{"type", "read"}, {"path", "/files/notes.txt"}},
                            {{"Origin", "null"}, {"Authorization", "Bearer " + session}});
    // The session token is the one the raw reads above succeeded with, so the refusal comes from
    // the Origin and not from a missing login.
    EXPECT_EQ(from_sandbox.status, 403);
}

}  // namespace
}  // namespace kel::testing
