/*
 * Drives daemon_page::scoped_hox_rpc against an HTTP server inside the test process and checks
 * both ends of the exchange: the body and headers that arrive, and what the caller gets back. The
 * fixture's handler replies with the status and answer held in the fixture, so a test sets those
 * first, then goes through call(), then looks at server.requests(). Credentials are stored for the
 * plain localhost origin before a test starts, so a header check shows how a scope presents them
 * or that it withholds them. The later tests rely on the error text as well, since the runtime's
 * load-failure helpers read the cause back out of it.
 */
#include "net/auth/credentials.hpp"
#include "support/loopback_server.hpp"
#include "net/daemon_page/scoped_rpc.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "runtime/load_failure.hpp"

namespace {

using test_support::LoopbackServer;

class ScopedRpc : public ::testing::Test {
protected:
    void SetUp() override {
        // The new in-memory backend goes in before the credentials are set, so that they land in
        // it and nothing stored by an earlier test remains.
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        auth::set_credentials(origin(), auth::Credentials::cookie_session("tok", std::nullopt));
        // The handler reads status and answer when a request arrives, so changing either between
        // two calls changes the next reply without registering the handler again.
        server.on("POST", "/api/hox/rpc", [this](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(answer, "application/json");
        });
    }
    std::string origin() const { return "http://localhost:" + std::to_string(server.port()); }
    std::expected<core::JsonValue, std::string> call(const RpcScope& scope, std::string_view body) {
        // The parse result is dereferenced unchecked, so body has to be valid JSON text.
        return daemon_page::scoped_hox_rpc(server.port(), scope, *core::JsonValue::parse(body));
    }
    LoopbackServer server;
    int status = 200;
    std::string answer = R"({"ok":true})";
};

TEST_F(ScopedRpc, PackageScopeAppendsTheTinketAndSpeaksAsThePackagePage) {
    // The bodies are compared as text, so member order counts: a tinket that was not in the body
    // is added after the existing members.
    auto result = call({"notes", std::nullopt, std::nullopt}, R"({"type":"stat","path":"/a"})");
    ASSERT_TRUE(result) << result.error();
    auto req = server.requests().at(0);
    EXPECT_EQ(req.body, R"({"type":"stat","path":"/a","tinket":"notes"})");
    // The request speaks as the notes subdomain, while the credentials were stored under plain
    // localhost; the cookie session's token travels here as a bearer header.
    EXPECT_EQ(req.header("Host"), "notes.localhost:" + std::to_string(server.port()));
    EXPECT_EQ(req.header("Authorization"), "Bearer tok");
    EXPECT_FALSE(req.has("Cookie"));
    // A tinket named by the caller is overwritten where it stands: "other" turns into "notes" and
    // stays the first member.
    ASSERT_TRUE(call({"notes", std::nullopt, std::nullopt}, R"({"tinket":"other","type":"list"})"));
    EXPECT_EQ(server.requests().back().body, R"({"tinket":"notes","type":"list"})");
}

TEST_F(ScopedRpc, SessionScopeSwapsTheTinketForTheSessionIdAndForcesCookies) {
    RpcScope scope{"notes", std::string("sess-1"), std::nullopt};
    ASSERT_TRUE(call(scope, R"({"tinket":"notes","type":"stat","path":"/a"})"));
    auto req = server.requests().back();
    // Removing the tinket moves the last member into its place, so tinket, type, path becomes
    // path, type, and then sessionId is added at the end.
    EXPECT_EQ(req.body, R"({"path":"/a","type":"stat","sessionId":"sess-1"})");
    EXPECT_EQ(req.header("Host"), "localhost:" + std::to_string(server.port()));
    EXPECT_EQ(req.header("Cookie"), "login_token=tok");
    // An old sessionId is replaced in place, so the scope's session wins over the one in the body.
    ASSERT_TRUE(call(scope, R"({"sessionId":"old","type":"read"})"));
    EXPECT_EQ(server.requests().back().body, R"({"sessionId":"sess-1","type":"read"})");
}

TEST_F(ScopedRpc, NonObjectBodiesGoUnchanged) {
    // An array has no members to hold a tinket or a sessionId, so neither scope touches it.
    ASSERT_TRUE(call({"notes", std::nullopt, std::nullopt}, R"([1,2])"));
    EXPECT_EQ(server.requests().back().body, "[1,2]");
    ASSERT_TRUE(call({"notes", std::string("s"), std::nullopt}, R"([1,2])"));
    EXPECT_EQ(server.requests().back().body, "[1,2]");
}

TEST_F(ScopedRpc, AnswersAreJsonWhateverTheStatus) {
    status = 500;
    answer = R"({"ok":false,"error":"boom"})";
    auto failed = call({"notes", std::nullopt, std::nullopt}, "{}");
    // Status 500 is still a successful call, because the body is a JSON object with an ok member;
    // judging ok:false is left to the caller.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->to_string(), answer);
    EXPECT_EQ(daemon_page::scoped_hox_rpc(0, {"notes", std::nullopt, std::nullopt}, core::JsonObject{}).error(),
              "HOX daemon port is offline (0)");
}

// No file service answers with anything but a JSON object saying how it went: whatever else answers
// is another program, named as the kernel names the one listening (here this test program).
TEST_F(ScopedRpc, AnAnswerNoDaemonGivesNamesTheProgramOnThePort) {
    // On Linux this file holds the kernel's name for the process, cut to 15 characters, so it is
    // read here instead of being written out as the full program name.
    std::ifstream comm("/proc/self/comm");
    std::string self;
    std::getline(comm, self);
    // The third answer is a JSON object but has neither ok nor success, so being an object is not
    // enough to pass for the daemon.
    for (const char* foreign : {"<html>bad gateway</html>", "[1,2]", R"({"detail":"Not Found"})", "\"ok\""}) {
        SCOPED_TRACE(foreign);
        status = 502;
        answer = foreign;
        auto failed = call({"notes", std::nullopt, std::nullopt}, "{}");
        ASSERT_FALSE(failed);
        EXPECT_EQ(runtime::foreign_answer_in(failed.error()), (runtime::ForeignAnswer{server.port(), self}))
            << failed.error();
        EXPECT_EQ(runtime::load_failure_from_transport(failed.error()).kind, runtime::LoadFailure::Kind::ForeignProgram);
    }
    // The status is still 502 from the loop above; an ok or a success member is what marks these
    // answers as the daemon's.
    for (const char* own : {R"({"ok":false,"error":{"message":"gone","code":"HOX_NOT_FOUND"}})", R"({"success":true})"}) {
        answer = own;
        EXPECT_TRUE(call({"notes", std::nullopt, std::nullopt}, "{}")) << own;
    }

    // Where the daemon's liveness probe answers as the daemon's own, a garbled answer is its own.
    server.on("GET", "/api/desktop-workspace/config", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok":true,"config":{"version":1,"activeItemId":null,"groups":[]}})", "application/json");
    });
    // The text stops inside a string, so it cannot be parsed; with the probe answering, that
    // counts as unreadable and not as a foreign program.
    answer = R"({"ok":true,"data":[{"id":"a.txt","pa)";
    auto cut = call({"notes", std::nullopt, std::nullopt}, "{}");
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("Invalid HOX RPC JSON: ")) << cut.error();
    EXPECT_EQ(runtime::load_failure_from_transport(cut.error()).kind, runtime::LoadFailure::Kind::Unreadable);
    answer = "[1,2]";
    EXPECT_TRUE(call({"notes", std::nullopt, std::nullopt}, "{}")) << "the daemon's own answer, whatever its shape";
}

TEST_F(ScopedRpc, PeerScopeGoesToThePeerWithoutCredentialsOrSession) {
    // The peer's port is this same server, so the request can be inspected here. SetUp has stored
    // credentials, which gives the missing Authorization and Cookie headers their meaning.
    PeerTarget peer{"0m-box-0123456789abcdef.localhost", server.port(), "notes"};
    RpcScope scope{"notes", std::nullopt, peer};
    ASSERT_TRUE(call(scope, R"({"type":"list","path":"/"})"));
    auto req = server.requests().back();
    EXPECT_EQ(req.body, R"({"type":"list","path":"/","tinket":"notes"})");
    EXPECT_EQ(req.header("Host"), peer.host + ":" + std::to_string(server.port()));
    EXPECT_FALSE(req.has("Authorization"));
    EXPECT_FALSE(req.has("Cookie"));
}

}  // namespace
