/*
 * Runs complete service calls against a local HTTP server and checks both what was sent and what
 * comes back. A test registers fixed answers, makes the call, then reads the server's request log,
 * where order shows which call went first. Credentials found in answers go to a shared store,
 * which the fixture resets before each test.
 */
#include <gtest/gtest.h>

#include "net/auth/credentials.hpp"
#include "net/auth/secret_backend.hpp"
#include "support/loopback_server.hpp"
#include "net/auth_caps/service_call.hpp"
#include "support/json_text.hpp"

namespace {

using test_support::json;

// The test framework builds a new fixture for every test, so each one has its own server and an
// empty request log.
class ServiceCallWire : public ::testing::Test {
protected:
    // The store is reached through a global accessor and outlives the fixture. Without this reset
    // a token captured by one test would still be there in the next.
    void SetUp() override { auth::auth_store().reset(std::make_shared<auth::MemoryBackend>()); }
    // Captured credentials are looked up under this exact text, including the port.
    std::string origin() const { return "http://localhost:" + std::to_string(server.port()); }
    void answer(const std::string& method, const std::string& path, int status, std::string body,
                httplib::Headers headers = {}) {
        // The handler runs after this function has returned, so it must hold copies of the
        // arguments; references would dangle.
        server.on(method, path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            for (auto& [k, v] : headers) res.set_header(k, v);
            res.set_content(body, "application/json");
        });
    }
    test_support::LoopbackServer server;
};

TEST_F(ServiceCallWire, ChainedCallSeesTheFirstAnswerAndMergesBoth) {
    answer("POST", "/.well-known/service/api/email/sendCode", 200, R"({"ok":true,"code":"A1","step":1})");
    answer("POST", "/.well-known/service/api/email/login", 200, R"({"ok":true,"step":2,"user":"ann"})");
    // $input.email is filled from the context before the first request, but $result.code can only
    // be filled once the first answer has supplied A1.
    auto result = auth_caps::run_service_call(
        server.port(),
        json(R"({"path":"/.well-known/service/api/email/sendCode","args":{"email":"$input.email"},
                 "afterSuccess":{"path":"/.well-known/service/api/email/login","args":{"code":"$result.code"}}})"),
        {}, {*json(R"({"email":"a@b"})").if_object(), {}});
    ASSERT_TRUE(result) << result.error().message;
    // The second answer is merged over the first: step changes from 1 to 2 in place, code survives
    // and user is added at the end.
    EXPECT_EQ(result->to_string(), R"({"ok":true,"code":"A1","step":2,"user":"ann"})");
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body, R"({"email":"a@b"})");
    EXPECT_EQ(log[0].header("Accept"), "application/json");
    EXPECT_EQ(log[1].body, R"({"code":"A1"})");
}

TEST_F(ServiceCallWire, FailedFirstCallRunsNoChainButTokensAreCaptured) {
    // Status 200 with ok false is still a failure, yet this body also carries a token.
    answer("POST", "/.well-known/service/api/email/login", 200,
           R"({"ok":false,"sessionToken":"sess-1","error":{"message":"Half done","code":"PARTIAL"}})");
    auto result = auth_caps::run_service_call(
        server.port(), json(R"({"path":"/.well-known/service/api/email/login","afterSuccess":"/.well-known/service/api/did/session"})"),
        {}, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Half done");
    EXPECT_EQ(result.error().code, "PARTIAL");
    // The token is taken out of the body handed to the caller, although the lookup below finds it
    // in the store. Capture therefore has to come before stripping.
    EXPECT_EQ(result.error().body.to_string(), R"({"ok":false,"error":{"message":"Half done","code":"PARTIAL"}})");
    // A single logged request proves that the afterSuccess call was not made.
    EXPECT_EQ(server.requests().size(), 1u);
    auto stored = auth::credentials(origin());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->token, "sess-1");
}

TEST_F(ServiceCallWire, RefusalsSendNothingAndRetryAfterComesThrough) {
    // The path is refused before any connection is used, so the error has neither code nor status
    // and the log stays empty.
    auto refused = auth_caps::run_service_call(server.port(), json(R"("/.well-known/service/oauth/token")"), {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(core::JsonValue(refused.error().error_payload()).to_string(),
              R"({"error":"Disallowed serviceCall path","message":"Disallowed serviceCall path"})");
    EXPECT_TRUE(server.requests().empty());

    answer("GET", "/.well-known/service/api/did/login/status", 429, R"({"message":"Slow down"})", {{"Retry-After", "7"}});
    auto slow = auth_caps::run_service_call(
        server.port(), json(R"({"path":"/.well-known/service/api/did/login/status","method":"get","args":{"id":"$urlParams.id"}})"),
        {}, {{}, *json(R"({"id":"x y"})").if_object()});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().retry_after_seconds, 7u);
    // The refused call left no entry, so index 0 is this GET. Its id comes from the URL parameters
    // and is encoded in the query.
    EXPECT_EQ(server.requests().at(0).path, "/.well-known/service/api/did/login/status?id=x%20y");
}

TEST_F(ServiceCallWire, HydratedLoginRender) {
    answer("GET", "/.well-known/service/login", 200, R"({"bootToken":""})");
    answer("POST", "/api/vop/join", 200, R"({"messages":[{"type":"vop","action":"render","page":"login"}]})");
    // The locale contains a space to show its two forms: encoded as pt%20BR in the first request's
    // query, and unencoded in the JSON body of the second.
    auto frame = auth_caps::fetch_hydrated_login_render(server.port(), "pt BR");
    ASSERT_TRUE(frame) << frame.error();
    // The returned frame is the render entry taken out of messages, not the whole join answer.
    EXPECT_EQ(frame->find("page")->as_string(), "login");
    auto log = server.requests();
    EXPECT_EQ(log.at(0).path, "/.well-known/service/login?locale=pt%20BR");
    EXPECT_EQ(log.at(0).header("x-vop-boot-refresh"), "1");
    EXPECT_EQ(log.at(1).body, R"({"bootToken":"","page":"login","locale":"pt BR"})");

    // Registering the same method and path again replaces the earlier answer. A bootToken that is
    // not a string is reported as if none had been returned.
    answer("GET", "/.well-known/service/login", 200, R"({"bootToken":5})");
    EXPECT_EQ(auth_caps::fetch_hydrated_login_render(server.port(), "en").error(), "login boot returned no bootToken");
    // For an HTTP failure the error text carries both the status and the body, here 503 and down.
    answer("GET", "/.well-known/service/login", 503, "down");
    EXPECT_EQ(auth_caps::fetch_hydrated_login_render(server.port(), "en").error(), "login boot answered HTTP 503 down");
}

}  // namespace
