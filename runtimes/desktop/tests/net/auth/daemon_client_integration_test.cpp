// The daemon client against the development daemon: what goes over the wire, read back from the
// daemon's own request log.

#include "net/auth/credentials.hpp"
#include "net/auth/daemon_request.hpp"
#include "net/auth/http_client.hpp"
#include "net/auth/peer_egress.hpp"
#include "net/auth/session.hpp"
#include "support/dev_daemon.hpp"
#include "support/process_maps.hpp"
#include "core/json.hpp"
#include "net/daemon_page/scoped_rpc.hpp"
#include "support/json_text.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using auth::Method;


// One daemon serves the whole suite, so each test starts by resetting its state and replacing the
// credential store. A test that checks the wire makes its client calls first, then reads the
// daemon's log through wire and looks at the entries in turn.
class DaemonClient : public ::testing::Test {
protected:
    // The peer directory and its file come first, because the daemon gets the path as an argument
    // at its start.
    static void SetUpTestSuite() {
        peer_dir = new test_support::TempDir();
        std::ofstream(peer_dir->path() / "peer.txt") << "from the peer";
        daemon =
            new test_support::DevDaemon({test_support::DevDaemon::kControlApi, "--peer",
                                         std::string(test_support::kFixturePeerHost) + "=" + peer_dir->path().string()});
    }
    static void TearDownTestSuite() {
        delete daemon;
        delete peer_dir;
    }
    void SetUp() override {
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        // A fatal failure in SetUp skips the test body, so no test runs against a daemon that did
        // not reset.
        ASSERT_EQ(control("/_standin/reset", "{}").status, 200);
        ASSERT_EQ(control("/_standin/requests", R"({"keep":true})").status, 200);
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the test sends anything.
        std::ofstream(daemon->root() / "note.txt") << "hello";
    }

    static httplib::Result control_result(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", daemon->port());
        return client.Post(path, {{"x-standin-control", daemon->control_token()}}, body, "application/json");
    }
    static httplib::Response control(const std::string& path, const std::string& body) {
        auto res = control_result(path, body);
        // A call that got no answer becomes a default response, whose status is not 200, so a
        // check for 200 fails on it too.
        return res ? *res : httplib::Response();
    }
    // The daemon's request log, without the control calls and start-up probes. The daemon logs a
    // request after answering it, so wait until `expected` entries are in and then a little more
    // so that an extra request would show.
    static std::vector<core::JsonValue> wire(std::size_t expected) {
        // Polling ends after two seconds even when entries are missing; the short list is returned
        // as it is, so callers check the size before they index.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (read_wire().size() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return read_wire();
    }
    static std::vector<core::JsonValue> read_wire() {
        httplib::Client client("127.0.0.1", daemon->port());
        auto res = client.Get("/_standin/requests", {{"x-standin-control", daemon->control_token()}});
        std::vector<core::JsonValue> out;
        // An unreadable log looks like an empty one, so wire simply polls again.
        if (!res) return out;
        auto log = core::JsonValue::parse(res->body);
        if (!log) return out;
        for (const auto& entry : log->find("requests")->as_array()) {
            const std::string& target = entry.find("target")->as_string();
            // The filter also hides a test's own calls to the config path, so such calls cannot be
            // counted through wire.
            if (!target.starts_with("/_standin/") && target != "/api/desktop-workspace/config")
                out.push_back(entry);
        }
        return out;
    }
    static std::string dump(const std::vector<core::JsonValue>& log) {
        std::string all;
        for (auto& e : log) all += e.to_string() + "\n";
        return all;
    }
    // Returns JSON text, not the plain value: a host comes back inside quotes, the status 401 bare
    // and an empty list as []. The key has to be present.
    static std::string field(const core::JsonValue& entry, const char* key) {
        return entry.find(key)->to_string();
    }
    std::string origin() const { return "http://localhost:" + std::to_string(daemon->port()); }
    std::string port_text() const { return std::to_string(daemon->port()); }
    // The ASSERT ends only this helper on failure; the test that called it carries on.
    void fault(const std::string& rule) {
        ASSERT_EQ(control("/_standin/faults", "[" + rule + "]").status, 200);
    }

    // Static because gtest makes a new fixture object for every test, while the daemon lives from
    // suite set-up to tear-down.
    static inline test_support::DevDaemon* daemon = nullptr;
    static inline test_support::TempDir* peer_dir = nullptr;
};

using test_support::json;

TEST_F(DaemonClient, CredentialsAndCookiesGoOnlyWhereTheyBelong) {
    auth::set_credentials(origin(),
                          auth::Credentials::cookie_session("sess-token", "refresh-token"));
    // Goes through the control path, so it does not show up among the four requests counted below.
    auto session = control("/_standin/session", "{}");
    std::string session_id = json(session.body).find("sessionId")->as_string();

    // Without a session id the call goes to the package's own host, notes.localhost, and carries
    // the bearer but no cookie.
    auto package =
        daemon_page::scoped_hox_rpc(daemon->port(), {"notes", std::nullopt, std::nullopt},
                                    json(R"({"type":"stat","path":"/note.txt"})"));
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(package->find("ok")->to_string(), "true");
    // With a session id the same call goes to plain localhost, and the login cookie goes along.
    auto joined = daemon_page::scoped_hox_rpc(daemon->port(), {"notes", session_id, std::nullopt},
                                              json(R"({"type":"stat","path":"/note.txt"})"));
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(joined->find("ok")->to_string(), "true");
    PeerTarget peer{test_support::kFixturePeerHost, daemon->port(), "notes"};
    // The sessionId given here must not reach the peer: the body logged below has lost it and
    // gained the scope name notes under tinket.
    auto remote =
        daemon_page::scoped_hox_rpc(daemon->port(), {"notes", std::nullopt, peer},
                                    json(R"({"type":"stat","path":"/peer.txt","sessionId":"x"})"));
    ASSERT_TRUE(remote) << remote.error();
    EXPECT_EQ(remote->find("ok")->to_string(), "true") << remote->to_string();
    ASSERT_TRUE(auth::fetch_session_ctx(daemon->port()));

    auto log = wire(4);
    ASSERT_EQ(log.size(), 4u) << dump(log);
    std::string pkg = "notes.localhost:" + port_text();
    EXPECT_EQ(field(log[0], "host"), "\"" + pkg + "\"");
    EXPECT_EQ(field(log[0], "origin"), "\"http://" + pkg + "\"");
    EXPECT_EQ(field(log[0], "credentials"), R"(["bearer"])");
    EXPECT_EQ(field(log[0], "cookies"), "[]");
    EXPECT_EQ(field(log[1], "host"), "\"localhost:" + port_text() + "\"");
    EXPECT_EQ(field(log[1], "credentials"), R"(["bearer","cookie"])");
    EXPECT_EQ(field(log[1], "cookies"), R"(["login_token"])");
    std::string peer_authority = std::string(test_support::kFixturePeerHost) + ":" + port_text();
    EXPECT_EQ(field(log[2], "host"), "\"" + peer_authority + "\"");
    EXPECT_EQ(field(log[2], "origin"), "\"http://" + peer_authority + "\"");
    EXPECT_EQ(field(log[2], "credentials"), "[]");
    EXPECT_EQ(log[2].find("body")->as_string(),
              R"({"type":"stat","path":"/peer.txt","tinket":"notes"})");
    EXPECT_EQ(field(log[3], "target"), "\"/.well-known/service/api/did/session\"");
    EXPECT_EQ(field(log[3], "cookies"), R"(["login_token"])");
}

TEST_F(DaemonClient, AFailedRefreshEndsInOneAnonymousResend) {
    auth::set_credentials(origin(), auth::Credentials::cookie_session("stale", "refresh-1"));
    // The rule answers 401 once, so the first request fails and the resend at the end can get 200.
    fault(
        R"({"match":{"method":"GET","path":"/.well-known/service/api/did/session"},"times":1,"status":401})");
    auto context = auth::fetch_session_ctx(daemon->port());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->to_string(), R"({"authenticated":false})");
    auto log = wire(3);
    ASSERT_EQ(log.size(), 3u) << dump(log);
    EXPECT_EQ(field(log[0], "credentials"), R"(["bearer","cookie"])");
    EXPECT_EQ(field(log[0], "status"), "401");
    // The refresh itself carries a bearer and no cookie; the request after it carries neither.
    EXPECT_EQ(field(log[1], "target"), "\"/.well-known/service/api/did/refreshSession\"");
    EXPECT_EQ(field(log[1], "credentials"), R"(["bearer"])");
    EXPECT_EQ(field(log[1], "cookies"), "[]");
    EXPECT_EQ(field(log[2], "credentials"), "[]");
    EXPECT_EQ(field(log[2], "cookies"), "[]");
    EXPECT_EQ(field(log[2], "status"), "200");
}

TEST_F(DaemonClient, RedirectsComeBackUnfollowed) {
    fault(
        R"({"match":{"path":"/api/hox/rpc"},"times":1,"status":302,"headers":{"Location":"/api/hox/raw?path=%2Fnote.txt"}})");
    auto answer =
        auth::daemon_request_inner(daemon->port(), Method::Post, "/api/hox/rpc",
                                   std::string(R"({"type":"stat","path":"/"})"), {}, false);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->location, "/api/hox/raw?path=%2Fnote.txt");
    // Following the redirect would have put a second request, for the raw path, into the log.
    EXPECT_EQ(wire(1).size(), 1u);
}

TEST_F(DaemonClient, OversizedBodiesAreRefused) {
    // Tens of megabytes cross loopback here; on a loaded machine that can outlast the client's
    // usual deadline, and this test is about sizes, not time.
    const long usual_timeout = auth::daemon_client_timeout_ms();
    auth::set_daemon_client_timeout_ms(180'000);
    // The destructor puts the old timeout back even when an ASSERT leaves the test early.
    struct Restore {
        long ms;
        ~Restore() { auth::set_daemon_client_timeout_ms(ms); }
    } restore{usual_timeout};
    // One byte more than 64 MiB: 64 * 1024 * 1024 + 1 = 67108865.
    fault(R"({"match":{"path":"/api/hox/rpc"},"times":1,"status":200,"bodyBytes":67108865})");
    auto daemon_answer =
        daemon_page::scoped_hox_rpc(daemon->port(), {"notes", std::nullopt, std::nullopt},
                                    json(R"({"type":"stat","path":"/"})"));
    // The message is cut to 300 characters, as an accepted body would be tens of megabytes long.
    ASSERT_FALSE(daemon_answer) << daemon_answer->to_string().substr(0, 300);
    EXPECT_TRUE(daemon_answer.error().starts_with("daemon response read failed: "))
        << daemon_answer.error();

    // One byte more than 16 MiB, served twice: the first call is refused under the default limit,
    // the second passes because it raises the limit to 32 MiB.
    fault(R"({"match":{"path":"/api/hox/rpc"},"times":2,"status":200,"bodyBytes":16777217})");
    auto peer = auth::peer_egress_request(daemon->port(), test_support::kFixturePeerHost, Method::Post, "/api/hox/rpc",
                                          std::string("{}"));
    ASSERT_FALSE(peer);
    EXPECT_TRUE(peer.error().starts_with("daemon response read failed: ")) << peer.error();
    auto raised = auth::peer_egress_request(daemon->port(), test_support::kFixturePeerHost, Method::Post, "/api/hox/rpc",
                                            std::string("{}"), 32u * 1024 * 1024);
    ASSERT_TRUE(raised) << raised.error();
    EXPECT_EQ(raised->body.size(), 16777217u);
}

// The daemon's exchanges, which every start makes, go over the program's own client: libcurl and
// its TLS stack stay unloaded.
TEST_F(DaemonClient, DaemonExchangesLeaveLibcurlUnloaded) {
    auto answer = auth::daemon_request_inner(daemon->port(), Method::Get,
                                             "/api/desktop-workspace/config", std::nullopt, {}, false);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(json(answer->body).is_object()) << answer->body;
    // Looks at the maps of the test process itself, so it has to come after the exchange; a
    // libcurl still mapped from an earlier test would count too.
    EXPECT_FALSE(test_support::maps_file(::getpid(), "libcurl.so"));
}

TEST_F(DaemonClient, PortZeroSendsNothing) {
    EXPECT_EQ(auth::daemon_request_inner(0, Method::Get, "/", std::nullopt, {}, false).error(),
              "HOX daemon port is offline (0)");
    EXPECT_EQ(
        daemon_page::scoped_hox_rpc(0, {"notes", std::nullopt, std::nullopt}, core::JsonObject{})
            .error(),
        "HOX daemon port is offline (0)");
    EXPECT_FALSE(auth::fetch_session_ctx(0));
    auth::logout(0);
    // With zero entries expected, wire does not poll and waits only its fixed pause of 100 ms
    // before it reads the log.
    EXPECT_TRUE(wire(0).empty());
}

}  // namespace
