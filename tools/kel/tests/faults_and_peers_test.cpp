/*
 * Drives daemons over HTTP and checks injected faults, the request log, control tokens, peer trees
 * chosen by the Host header, and an IPv6-only listener. The two fixtures give each test a new
 * daemon, so rules, log entries and chat messages do not carry over between tests. Fault tests
 * first install rules, through the control API or a script file, and then send the requests those
 * rules should catch. Peer tests send the same kinds of request with and without the peer's
 * headers to tell its tree from the daemon's own.
 */
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

#include "daemon_client.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;


class Faults : public ::testing::Test {
protected:
    test_support::DevDaemon daemon{{test_support::DevDaemon::kControlApi}};
    // An empty wrong_token selects the daemon's real token, so this helper cannot send an empty
    // control header. A test that needs one has to build its own client.
    Answer control(const std::string& path, const Json& body, const std::string& wrong_token = "") {
        auto client = client_for(daemon);
        return to_answer(client.Post(path.c_str(), {{"x-standin-control", wrong_token.empty() ? daemon.control_token() : wrong_token}}, dump_json(body), "application/json"));
    }
    Json exec_body(const std::string& path) { return {{"type", "exec"}, {"path", path}, {"args", {{"text", "x"}}}}; }
};

TEST_F(Faults, ControlApiNeedsItsToken) {
    EXPECT_EQ(control("/_standin/faults", Json::array(), "wrong").status, 403);
    EXPECT_EQ(get(daemon, "/_standin/requests").status, 403);
    // This daemon is started without the control option. An empty header must not pass as equal to
    // a token that was not set.
    test_support::DevDaemon without_token;
    auto client = client_for(without_token);
    EXPECT_EQ(client.Post("/_standin/script", {{"x-standin-control", ""}}, "{}", "application/json")->status, 403);
}

TEST_F(Faults, RuleMatchesRpcFieldsAndRunsOutAfterItsTimes) {
    ASSERT_EQ(control("/_standin/faults",
                      Json::array({{{"match", {{"method", "POST"}, {"path", "/api/hox/rpc"}, {"rpcType", "exec"}, {"rpcPath", "/channels/*"}}},
                                    {"times", 1},
                                    {"status", 429},
                                    {"headers", {{"Retry-After", "30"}}},
                                    {"body", {{"ok", false}, {"error", {{"message", "Slow down"}}}}}}}))
                  .status,
              200);
    // Sent before the exec call on purpose: a request that does not match must not use up the
    // rule's single use, or the next call would not get 429.
    EXPECT_EQ(rpc(daemon, {{"type", "stat"}, {"path", "/"}}).status, 200) << "other RPC types are not matched";
    auto limited = rpc(daemon, exec_body("/channels/general/.actions/post"));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(header_of(limited, "Retry-After"), "30");
    EXPECT_EQ(limited.body["error"]["message"], "Slow down");
    EXPECT_EQ(rpc(daemon, exec_body("/channels/general/.actions/post")).body["ok"], true) << "times: 1 is used up";
}

TEST_F(Faults, BodiesCanBeRawPaddedOrDropped) {
    // The first rule sends cut-off JSON with status 200, the second sets only a body size, and the
    // third drops the connection. The first two share a path and are told apart by host alone.
    control("/_standin/faults", Json::array({
                                    {{"match", {{"path", "/api/desktop-workspace/config"}, {"host", "localhost"}}}, {"status", 200}, {"rawBody", "{\"ok\":tru"}},
                                    {{"match", {{"path", "/api/desktop-workspace/config"}, {"host", "*.localhost"}}}, {"bodyBytes", 1000}},
                                    {{"match", {{"path", "/api/hox/raw"}}}, {"drop", true}},
                                }));
    // The Host headers carry the port while the rules name bare hosts, so matching has to
    // disregard the port.
    const std::string p = ":" + std::to_string(daemon.port());
    EXPECT_EQ(get(daemon, "/api/desktop-workspace/config", {{"Host", "localhost" + p}}).raw, "{\"ok\":tru");
    auto padded = get(daemon, "/api/desktop-workspace/config", {{"Host", "notes.localhost" + p}});
    EXPECT_EQ(padded.raw.size(), 1000u);
    EXPECT_TRUE(padded.body.is_object()) << "padding keeps the body valid JSON";
    EXPECT_EQ(get(daemon, "/api/desktop-workspace/config").body["ok"], true) << "127.0.0.1 matches neither host rule";
    // A dropped connection may reach the client as a failed request or as an empty answer, and
    // both are accepted.
    auto dropped = get(daemon, "/api/hox/raw?path=%2Fx");
    EXPECT_TRUE(dropped.status == -1 || dropped.raw.empty()) << dropped.status;

    // Repeats the request that got the broken body above, to show that a reset removes installed
    // rules.
    control("/_standin/reset", Json::object());
    EXPECT_EQ(get(daemon, "/api/desktop-workspace/config", {{"Host", "localhost" + p}}).body["ok"], true);
}

TEST_F(Faults, ScriptFileRulesApplyAndFollowEdits) {
    put(daemon.root() / ".daemon/script.json",
        R"({"faults":[{"match":{"path":"/api/desktop-workspace/config"},"status":503,"body":{"ok":false}}]})");
    EXPECT_EQ(get(daemon, "/api/desktop-workspace/config").status, 503);
    // There is no restart or reset between the two writes, so the 200 below depends on the daemon
    // picking up the edited file by itself.
    put(daemon.root() / ".daemon/script.json", R"({"faults":[], "note": "edited"})");
    EXPECT_EQ(get(daemon, "/api/desktop-workspace/config").status, 200);
}

TEST_F(Faults, RequestLogShowsRequestsWithSecretsRedacted) {
    control("/_standin/reset", Json::object());
    control("/_standin/requests", Json{{"keep", true}});
    auto client = client_for(daemon);
    client.Post("/api/hox/rpc", {{"Authorization", "Bearer abc"}, {"Cookie", "login_token=s1; kel_owner_claim=c"}, {"Accept", "application/json"}},
                dump_json(Json{{"type", "exec"}, {"path", "/channels/a/.actions/read-messages"}, {"args", {{"limit", 1}, {"agentKey", "secret-key"}}}}),
                "application/json");
    auto log = get(daemon, "/_standin/requests", {{"x-standin-control", daemon.control_token()}});
    ASSERT_EQ(log.status, 200);
    const Json* entry = nullptr;
    // Keeps the last matching entry. The pointer refers into log.body, so log must outlive its
    // use.
    for (const auto& e : log.body["requests"])
        if (e["target"] == "/api/hox/rpc") entry = &e;
    ASSERT_NE(entry, nullptr) << log.raw;
    EXPECT_EQ((*entry)["method"], "POST");
    EXPECT_EQ((*entry)["accept"], "application/json");
    // The log names the kinds of credential and the cookie names, leaving out values such as abc
    // and s1.
    EXPECT_EQ((*entry)["credentials"], (Json{"bearer", "cookie"}));
    EXPECT_EQ((*entry)["cookies"], (Json{"login_token", "kel_owner_claim"}));
    // The body is kept as text, never as a parsed value.
    ASSERT_TRUE((*entry)["body"].is_string());
    // The number is the length of the hidden value: secret-key has 10 characters. The logged body
    // is text, so it is parsed before the field is looked up.
    EXPECT_EQ(Json::parse((*entry)["body"].get<std::string>())["args"]["agentKey"],
              "<redacted:10>");
    EXPECT_EQ((*entry)["status"], 200);
    // Searches the whole response, so a copy of the key in another field or entry would fail too.
    EXPECT_EQ(log.raw.find("secret-key"), std::string::npos);
}

// Test daemons get their control token through the environment, made at random per daemon, so
// no other account can read it off the command line.
TEST_F(Faults, TheControlTokenIsRandomAndNeverOnTheCommandLine) {
    const std::string token = daemon.control_token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(control("/_standin/reset", Json::object()).status, 200);
    // Linux separates the arguments here with NUL bytes. Reading through iterators keeps them in
    // the string, so the searches below cover every argument and not just the first.
    std::ifstream cmdline("/proc/" + std::to_string(daemon.pid()) + "/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    // If the file could not be read, args would be empty and both searches below would pass
    // without checking anything.
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.find(token), std::string::npos);
    EXPECT_EQ(args.find("--control-token"), std::string::npos);
    test_support::DevDaemon other{{test_support::DevDaemon::kControlApi}};
    EXPECT_NE(other.control_token(), token);

    // A token file serves as well, for daemons started through the tool.
    test_support::TempDir dir;
    // The file ends in a newline but the header sent below does not, so the line ending must not
    // count as part of the token.
    put(dir.path() / "token", "from-a-file\n");
    test_support::DevDaemon by_file{{"--control-token-file", (dir.path() / "token").string()}};
    auto client = client_for(by_file);
    EXPECT_EQ(client.Post("/_standin/reset", {{"x-standin-control", "from-a-file"}}, "{}", "application/json")->status, 200);
    // The token of the fixture's daemon is valid there but must be refused by this one.
    EXPECT_EQ(client.Post("/_standin/reset", {{"x-standin-control", token}}, "{}", "application/json")->status, 403);
}

// Runs a daemon with one peer, whose tree is a temporary directory. Members are destroyed in
// reverse order, so the daemon goes before the directory it serves.
class MeshPeers : public ::testing::Test {
protected:
    test_support::TempDir peer_dir;
    const std::string vhost = "0m-laptop-0123456789abcdef.localhost";
    std::unique_ptr<test_support::DevDaemon> daemon;
    httplib::Headers peer_headers;
    void SetUp() override {
        put(peer_dir.path() / "notes/.vop/app.json", R"({"name":"notes"})");
        put(peer_dir.path() / "notes/.vop/pages/home.json", "{}");
        put(peer_dir.path() / "pics/a.png", "PNG");
        daemon = std::make_unique<test_support::DevDaemon>(std::vector<std::string>{"--peer", vhost + "=" + peer_dir.path().string()});
        // The headers need the daemon's port, so they can be built only after it has started.
        const std::string authority = vhost + ":" + std::to_string(daemon->port());
        peer_headers = {{"Host", authority}, {"Origin", "http://" + authority}};
    }
};

TEST_F(MeshPeers, ServeTheBundleFilesAndRaw) {
    // With tinket set to notes, /packages/.vop stands for notes/.vop in the peer directory, while
    // the raw read of /pics/a.png further down resolves from that directory's root.
    auto list = rpc(*daemon, {{"type", "list"}, {"path", "/packages/.vop"}, {"options", {{"maxDepth", 16}}}, {"tinket", "notes"}}, peer_headers);
    ASSERT_EQ(list.body["ok"], true) << list.raw;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : list.body["data"]) files.emplace_back(e["path"], e["meta"]["kind"]);
    // The comparison depends on order: app.json comes before pages, and the directory before the
    // file inside it.
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{
                         {"/packages/.vop/app.json", "fs:file"}, {"/packages/.vop/pages", "fs:dir"}, {"/packages/.vop/pages/home.json", "fs:file"}}));
    // The text {"name":"notes"} written in SetUp is 16 bytes long.
    EXPECT_EQ(list.body["data"][0]["meta"]["size"], 16);

    auto batch = rpc(*daemon, {{"type", "batchRead"}, {"entries", Json::array({{{"path", "/packages/.vop/app.json"}}})}, {"tinket", "notes"}},
                     peer_headers);
    EXPECT_EQ(batch.body["results"][0]["data"]["content"], base64_encode(R"({"name":"notes"})"));
    EXPECT_EQ(get(*daemon, "/api/hox/raw?path=%2Fpics%2Fa.png&tinket=notes", peer_headers).raw, "PNG");
    EXPECT_EQ(get(*daemon, "/.well-known/service/api/did/session", peer_headers).body, (Json{{"authenticated", false}}));

    // The peer directory has no folder called other, so the lookup ends in a not-found code.
    auto no_app = rpc(*daemon, {{"type", "list"}, {"path", "/packages/.vop"}, {"tinket", "other"}}, peer_headers);
    EXPECT_EQ(no_app.body["code"], "HOX_NOT_FOUND");
    auto write = rpc(*daemon, {{"type", "write"}, {"path", "/x.txt"}, {"content", ""}, {"encoding", "base64"}}, peer_headers);
    EXPECT_EQ(write.body["code"], "HOX_FORBIDDEN");
    // Checks the disk as well as the answer, since a refusal code alone would not show that
    // nothing was written.
    EXPECT_FALSE(fs::exists(peer_dir.path() / "x.txt"));
}

TEST_F(MeshPeers, CredentialsAndUnknownPeersAreRefused) {
    httplib::Headers with_token = peer_headers;
    with_token.emplace("Authorization", "Bearer abc");
    auto leaked = rpc(*daemon, {{"type", "list"}, {"path", "/"}, {"tinket", "notes"}}, with_token);
    EXPECT_EQ(leaked.status, 400);
    // Besides the 400, the refusal has to leave a line in the daemon's log.
    EXPECT_NE(daemon->log_text().find("credentials sent to mesh peer"), std::string::npos);

    // This host has the same form as the configured peer's but was not passed with --peer, so it
    // must give 502 and not fall back to the daemon's own tree.
    const std::string other = "0m-desk-fedcba9876543210.localhost:" + std::to_string(daemon->port());
    auto unknown = rpc(*daemon, {{"type", "list"}, {"path", "/"}}, {{"Host", other}});
    EXPECT_EQ(unknown.status, 502);
    EXPECT_EQ(unknown.body["error"]["code"], "PEER_UNREACHABLE");
}

// A peer's Host reaches that peer's own tree and chat, never the daemon's own chat, actions,
// uploads or sign-in.
TEST_F(MeshPeers, APeerHostReachesOnlyThePeersOwnTree) {
    const Json post_to_chat = {{"type", "exec"},
                               {"path", "/tinkets/channel-chat/io/main/general/.actions/post"},
                               {"args", {{"text", "from the peer host"}}}};
    ASSERT_EQ(rpc(*daemon, post_to_chat, peer_headers).body["ok"], true);
    const Json read_chat = {{"type", "exec"},
                            {"path", "/tinkets/channel-chat/io/main/general/.actions/read-messages"},
                            {"args", {{"limit", 10}}}};
    // The same read is sent twice, differing only in headers. The one message posted above must be
    // missing from the daemon's own chat and present in the peer's.
    EXPECT_EQ(rpc(*daemon, read_chat).body["data"]["messages"].size(), 0u);
    EXPECT_EQ(rpc(*daemon, read_chat, peer_headers).body["data"]["messages"].size(), 1u);

    auto share = rpc(*daemon,
                     {{"type", "exec"},
                      {"path", "/spaces/default/.actions/manage-social-share"},
                      {"args", {{"scope", "default"}, {"op", "create-drop-box"}, {"title", "T"}}}},
                     peer_headers);
    EXPECT_EQ(share.status, 404);
    // Shows that the refused action left no spaces folder behind in the daemon's own root.
    EXPECT_FALSE(fs::exists(daemon->root() / "spaces"));
    auto view = rpc(*daemon,
                    {{"type", "exec"}, {"path", "/spaces/.actions/query-view"},
                     {"args", {{"view", "photos"}, {"spaceId", "default"}}}},
                    peer_headers);
    EXPECT_EQ(view.status, 404);
    for (const std::string path : {"/api/hox/upload", "/api/vop/join",
                                   "/.well-known/service/api/access-key/authorize"}) {
        auto refused = post(*daemon, path, Json::object(), peer_headers);
        EXPECT_EQ(refused.status, 404) << path;
    }
}

TEST(Listeners, Ipv6OnlyServesOnTheV6Loopback) {
    const uint16_t port = test_support::free_loopback_port();
    test_support::TempDir home;
    // DevDaemon probes 127.0.0.1, so this one is started by hand through the tool-facing serve command.
    pid_t pid = fork();
    // The child turns into the daemon. If execl fails, _exit ends the child at once, without
    // running the exit handlers and buffer flushes it inherited from the test process.
    if (pid == 0) {
        execl(KEL_DAEMON_BINARY, KEL_DAEMON_BINARY, "serve", "--port", std::to_string(port).c_str(), "--home", home.path().c_str(),
              "--ipv6-only", static_cast<char*>(nullptr));
        _exit(127);
    }
    httplib::Client v6("::1", port);
    int status = -1;
    // Allows for start-up time: up to 200 tries with 20 ms pauses, about 4 seconds of waiting. A
    // failed connection leaves status at -1, and the first answer of any status ends the loop.
    for (int i = 0; i < 200 && status < 0; ++i) {
        if (auto answer = v6.Get("/api/desktop-workspace/config", {{"Host", "[::1]:" + std::to_string(port)}})) status = answer->status;
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, 200);
    // Has to follow the IPv6 check: before the daemon is listening, IPv4 would give -1 as well and
    // prove nothing.
    EXPECT_EQ(test_support::loopback_get_status(port, "/api/desktop-workspace/config"), -1);
    // The checks above are EXPECT, not ASSERT, so a failure still gets here and the child is
    // stopped and reaped.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace kel::testing
