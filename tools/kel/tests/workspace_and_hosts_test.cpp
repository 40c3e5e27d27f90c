/*
 * Tests what the daemon tells a desktop client about itself: the workspace configuration, the
 * instance list and the boot payload inside its web pages, and which hosts, origins and body sizes
 * it accepts. Each test starts its own daemon, with options or a fixture directory where needed,
 * and compares the answers with the port that daemon was given. Most requests go through the HTTP
 * client; the oversized body goes through a raw socket, because it announces more bytes than it
 * sends.
 */
#include <filesystem>
#include <fstream>

#include "daemon_client.hpp"
#include "raw_client.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;

TEST(WorkspaceConfig, BuiltInGroupsPointAtThisPort) {
    test_support::DevDaemon daemon;
    auto a = get(daemon, "/api/desktop-workspace/config");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body["ok"], true);
    const Json& config = a.body["config"];
    EXPECT_EQ(config["version"], 1);
    EXPECT_EQ(config["activeItemId"], "tkx-channel-chat");
    // Flattens the groups into one list, so the comparison below fixes the order of groups and
    // items as well as the addresses.
    std::vector<std::string> urls;
    for (const auto& g : config["groups"])
        for (const auto& item : g["items"]) urls.push_back(item["url"].get<std::string>());
    const std::string p = std::to_string(daemon.port());
    EXPECT_EQ(urls,
              (std::vector<std::string>{
                  "http://channel-chat.localhost:" + p + "/",
                  "http://code-agents.localhost:" + p + "/", "http://localhost:" + p + "/",
                  "http://instances.localhost:" + p + "/", "http://localhost:" + p + "/explorer"}));
}

TEST(WorkspaceConfig, FixtureFillsInThePort) {
    test_support::TempDir fixtures;
    // `{port}` stands in the fixture because the port is known only once the daemon runs; the rest
    // of the file is to come through as written.
    put(fixtures.path() / "workspace.json",
        R"({"version":7,"activeItemId":null,"groups":[{"id":"g","label":"G","items":[{"id":"i","label":"I","url":"http://localhost:{port}/x","icon":null,"tinket":null}]}]})");
    test_support::DevDaemon daemon({"--fixtures", fixtures.path().string()});
    auto a = get(daemon, "/api/desktop-workspace/config");
    EXPECT_EQ(a.body["config"]["version"], 7);
    EXPECT_EQ(a.body["config"]["groups"][0]["items"][0]["url"],
              "http://localhost:" + std::to_string(daemon.port()) + "/x");
}

TEST(WorkspaceConfig, MeshBootstrapAnswersOk) {
    test_support::DevDaemon daemon;
    auto client = client_for(daemon);
    // The origin has to name the daemon's own port, as a foreign origin is refused.
    std::string origin = "http://127.0.0.1:" + std::to_string(daemon.port());
    auto a = to_answer(client.Post("/api/desktop-workspace/ensure-primary-mesh",
                                   {{"Origin", origin}}, "{}", "application/json"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, (Json{{"ok", true}}));
}

TEST(Hosts, OnlyKnownHostNamesAndMatchingOriginsAreServed) {
    test_support::DevDaemon daemon({"--allow-host", "kel.test"});
    const std::string p = ":" + std::to_string(daemon.port());
    // An empty `origin` means that no Origin header is sent.
    struct Case {
        std::string host;
        std::string origin;
        int status;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1" + p, "", 200},
        {"localhost" + p, "http://localhost" + p, 200},
        {"notes.localhost" + p, "http://notes.localhost" + p, 200},
        // A mesh peer's Host is known, but serves only that peer's tree.
        {"0m-laptop-0123456789abcdef.localhost" + p, "", 404},
        {"kel.test" + p, "http://kel.test" + p, 200},
        {"evil.example" + p, "", 421},
        {"-bad.localhost" + p, "", 421},
        {"localhost" + p, "http://evil.example", 403},
        {"localhost" + p, "http://localhost:1", 403},
    };
    for (const auto& c : cases) {
        httplib::Headers headers{{"Host", c.host}};
        if (!c.origin.empty()) headers.emplace("Origin", c.origin);
        auto a = get(daemon, "/api/desktop-workspace/config", headers);
        EXPECT_EQ(a.status, c.status) << c.host << " " << c.origin;
        if (c.status == 421) {
            EXPECT_EQ(a.body["error"]["code"], "FORBIDDEN");
        }
    }
}

TEST(Hosts, OversizedBodiesAreRefusedWithoutEffect) {
    // The announced length alone decides: the daemon answers before reading a body it will refuse,
    // so the test sends the head and a little of the body, never racing a 48 MiB upload against
    // the daemon's close.
    test_support::DevDaemon daemon;
    // A raw socket lets the test announce a length and then send less than that.
    RawClient client(daemon.port());
    ASSERT_TRUE(client.connected());
    // The start of a valid write request, so that a daemon that acted on it would leave big.bin
    // behind.
    const std::string body_start =
        R"({"type":"write","path":"/big.bin","encoding":"base64","content":"YWFh)";
    // The announced length is 50,331,649 bytes, one more than 48 MiB.
    ASSERT_TRUE(client.send_text(
        "POST /api/hox/rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(daemon.port()) +
        "\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string((48u << 20) + 1) + "\r\n\r\n" + body_start));
    // Waiting for the close also collects the answer in `received`, which is read next.
    EXPECT_TRUE(client.closed_by_peer_within(std::chrono::seconds(20)));
    EXPECT_TRUE(client.received.starts_with("HTTP/1.1 413")) << client.received.substr(0, 200);
    EXPECT_FALSE(fs::exists(daemon.root() / "big.bin"));
}

TEST(Instances, DefaultEntryAndFixture) {
    test_support::TempDir fixtures;
    {
        // The fixture directory is still empty, so the built-in entry is listed. The inner scope
        // ends this daemon before instances.json is written and a second one starts.
        test_support::DevDaemon daemon({"--fixtures", fixtures.path().string()});
        auto a = rpc(daemon, {{"type", "list"}, {"path", "/dev/instances"}});
        ASSERT_EQ(a.body["data"].size(), 1u);
        EXPECT_EQ(a.body["data"][0]["meta"]["scope"], "local");
        EXPECT_EQ(a.body["data"][0]["meta"]["port"], daemon.port());
    }
    // Every field differs from the built-in local entry, so the comparison at the end shows that
    // the fixture replaces the default list instead of adding to it.
    Json lan = Json::array({{{"id", "studio"},
                             {"path", "/dev/instances/studio"},
                             {"meta",
                              {{"scope", "lan"},
                               {"lanHost", "studio.local"},
                               {"port", 4900},
                               {"didTls", false},
                               {"role", "primary"}}}}});
    put(fixtures.path() / "instances.json", dump_json(lan));
    test_support::DevDaemon daemon({"--fixtures", fixtures.path().string()});
    EXPECT_EQ(rpc(daemon, {{"type", "list"}, {"path", "/dev/instances"}}).body["data"], lan);
}

}  // namespace
}  // namespace kel::testing

namespace kel::testing {
namespace {

TEST(WebPages, CarryABootPayloadForTheirApp) {
    test_support::DevDaemon daemon({test_support::DevDaemon::kControlApi});
    const std::string p = ":" + std::to_string(daemon.port());
    // The query decodes to "</script>", which would close the payload's script element early if it
    // were written out unescaped.
    auto chat = get(daemon, "/?x=%3C%2Fscript%3E", {{"Host", "channel-chat.localhost" + p}});
    ASSERT_EQ(chat.status, 200);
    Json boot = boot_payload(chat.raw);
    EXPECT_EQ(boot["page"], "index");
    EXPECT_EQ(boot["tinketName"], "channel-chat");
    EXPECT_EQ(boot["bindingId"], "channel-chat-main");
    EXPECT_EQ(boot["hoxPath"], "/");
    EXPECT_EQ(boot["urlParams"]["x"], "</script>")
        << "a payload holding \"</\" survives the element";
    EXPECT_EQ(boot["bootToken"].get<std::string>().size(), 43u);
    // A second page load must get a token of its own, not the one handed out before.
    EXPECT_NE(boot_payload(get(daemon, "/").raw)["bootToken"], boot["bootToken"]);

    // The app is picked by the host name above, by the path here and by the `tinket` parameter
    // below.
    EXPECT_EQ(boot_payload(get(daemon, "/explorer").raw)["tinketName"], "explorer");
    EXPECT_EQ(boot_payload(get(daemon, "/?tinket=vaultrin").raw)["tinketName"], "vaultrin");

    auto client = client_for(daemon);
    // Drops the name from the payload by script; the same page carried it a moment ago.
    client.Post("/_standin/script", {{"x-standin-control", daemon.control_token()}},
                R"({"web":{"bootTinketName":false}})", "application/json");
    EXPECT_FALSE(boot_payload(get(daemon, "/explorer").raw).contains("tinketName"));
}

// Only the pages go away: the workspace API keeps answering, so a 404 here does not mean that the
// daemon is down.
TEST(WebPages, NoWebTurnsThemOff) {
    test_support::DevDaemon daemon({"--no-web"});
    EXPECT_EQ(get(daemon, "/").status, 404);
    EXPECT_EQ(get(daemon, "/explorer").status, 404);
    EXPECT_EQ(get(daemon, "/api/desktop-workspace/config").status, 200);
}

}  // namespace
}  // namespace kel::testing
