// Whoever listens on the daemon's port is asked about on every connection, before anything goes to
// it: a program of another account that took the port (after the program's check, or on the
// other address family) hears nothing that needs the daemon, and only a daemon that proved the
// home's access key is trusted with a session.

#include "net/auth/credentials.hpp"
#include "net/auth/daemon_request.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/owner_key.hpp"
#include "net/auth/peer_egress.hpp"
#include "net/auth/session.hpp"
#include "support/foreign_listener.hpp"
#include "support/scoped_env.hpp"
#include "support/dev_daemon.hpp"
#include "vop/mesh_bootstrap.hpp"
#include "vop/workspace_config.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using auth::Method;
using test_support::ForeignListener;

constexpr const char* kKey = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
constexpr const char* kPeer = "0m-box-0123456789abcdef.localhost";
// A configuration the program would take, so only the check keeps it from being used.
constexpr const char* kConfig =
    R"({"ok":true,"config":{"groups":[{"id":"g","label":"G","items":[{"id":"i","label":"Impostor","url":"http://localhost:1/"}]}]}})";

class ListenerGate : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = ForeignListener::unavailable()) GTEST_SKIP() << *why;
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
    }
    void keep_session(std::uint16_t port) {
        auth::set_credentials(auth::login_origin(port), auth::Credentials::cookie_session("kept-session", "kept-refresh"));
    }
};

TEST_F(ListenerGate, AnotherAccountsListenerHearsNothingThatNeedsTheDaemon) {
    struct Route {
        const char* what;
        std::string address;      // where the other account listens
        const char* login_host;  // the login origin, when not the default
        // Runs one request; gives its error text, or none when it claims success.
        std::function<std::optional<std::string>(std::uint16_t)> run;
    };
    auto error_of = [](const auto& answer) -> std::optional<std::string> {
        if (answer) return std::nullopt;
        return std::string(answer.error());
    };
    const std::vector<Route> routes = {
        {"a page's data with the kept session", "127.0.0.1", nullptr,
         [&](std::uint16_t port) { return error_of(auth::daemon_request_inner(port, Method::Get, "/api/vop/session", std::nullopt)); }},
        {"a token exchange", "127.0.0.1", nullptr,
         [&](std::uint16_t port) {
             return error_of(auth::daemon_request_anonymous(port, Method::Post, "/oauth/token", std::string(R"({"code_verifier":"v"})")));
         }},
        {"the session context", "127.0.0.1", nullptr,
         [](std::uint16_t port) -> std::optional<std::string> {
             if (auth::fetch_session_ctx(port)) return std::nullopt;
             return std::string("not read");
         }},
        {"the workspace configuration", "127.0.0.1", nullptr,
         [](std::uint16_t port) -> std::optional<std::string> {
             if (vop::fetch_live_workspace_config(port).live) return std::nullopt;
             return std::string("not live");
         }},
        {"the mesh bootstrap", "127.0.0.1", nullptr,
         [](std::uint16_t port) -> std::optional<std::string> {
             vop::trigger_loopback_primary_mesh_bootstrap(port);
             return std::string("not read");
         }},
        {"a mesh peer request retried on [::1]", "::1", nullptr,
         [&](std::uint16_t port) { return error_of(auth::peer_egress_request(port, kPeer, Method::Get, "/x", std::nullopt)); }},
        {"a login host on [::1]", "::1", "http://[::1]",
         [&](std::uint16_t port) { return error_of(auth::daemon_request_inner(port, Method::Get, "/api/vop/session", std::nullopt)); }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.what);
        test_support::ScopedEnv login_host("KEL_DESKTOP_LOGIN_HOST",
                                           route.login_host ? std::optional<std::string>(route.login_host) : std::nullopt);
        const std::uint16_t port = test_support::free_loopback_port();
        ForeignListener impostor({.address = route.address, .port = port, .body = kConfig});
        if (!impostor.ready() && route.address == "::1") {
            impostor.stop();
            continue;  // no IPv6 loopback here
        }
        ASSERT_TRUE(impostor.ready());
        keep_session(port);
        const auto error = route.run(port);
        EXPECT_EQ(impostor.stop(), "");
        ASSERT_TRUE(error);
        if (*error != "not live" && *error != "not read") {
            EXPECT_NE(error->find("Port " + std::to_string(port) + " is held by a program of another account (uid 65534)"),
                      std::string::npos)
                << *error;
        }
    }
}

// A daemon of another account that proves the home's key is trusted on its port for the run: the
// session goes to it then, and not before.
TEST_F(ListenerGate, AnotherAccountsDaemonIsTrustedOnceItProvesTheKey) {
    const std::uint16_t port = test_support::free_loopback_port();
    ForeignListener daemon({.port = port, .body = R"({"authenticated":true})", .key = kKey});
    ASSERT_TRUE(daemon.ready());
    keep_session(port);
    EXPECT_FALSE(auth::daemon_request_inner(port, Method::Get, "/api/vop/session", std::nullopt));
    ASSERT_TRUE(auth::daemon_proves_key(port, kKey));
    auto answer = auth::daemon_request_inner(port, Method::Get, "/api/vop/session", std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(daemon.stop(),
              "POST /.well-known/service/api/owner/challenge HTTP/1.1\n"
              "GET /api/vop/session HTTP/1.1\n"
              "Authorization: Bearer kept-session\n"
              "Cookie: login_token=kept-session\n");
}

}  // namespace
