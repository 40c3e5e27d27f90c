/*
 * Runs the whole browser sign-in against a development daemon and then uses the result. The daemon
 * page is refused at first; sso::sign_in opens the authorize address through FakeBrowser, stores
 * the credentials under the daemon's login origin, and the later page, session and service calls
 * rely on them. The order of steps in the test therefore matters.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include "net/auth/credentials.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/secret_backend.hpp"
#include "net/auth/session.hpp"
#include "net/sso/sso.hpp"
#include "support/dev_daemon.hpp"
#include "support/oauth_consent.hpp"
#include "net/auth_caps/service_call.hpp"
#include "net/daemon_page/daemon_page.hpp"

namespace {

// Stands in for the web view: the owner's browser approves on a thread of its own.
class FakeBrowser : public sso::WebAuthSession {
public:
    FakeBrowser(std::uint16_t port, std::string access_key)
        : port_(port), access_key_(std::move(access_key)) {}
    // Destroying a thread that is still joinable ends the process, so the destructor waits for the
    // approval to finish.
    ~FakeBrowser() override {
        if (worker_.joinable()) worker_.join();
    }
    // Returns at once and calls done from the worker thread. The scheme is copied into a string
    // because the view may not outlive this call. Start it once per object: assigning over a
    // running thread would end the process.
    void start(const std::string& url, std::string_view scheme, Done done) override {
        opened = url;
        worker_ = std::thread([this, url, scheme = std::string(scheme), done] {
            auto callback = test_support::approve_authorize(port_, url, scheme, access_key_);
            if (!callback) return done({sso::BrowserOutcome::Kind::Error, callback.error()});
            done({sso::BrowserOutcome::Kind::Callback, *callback});
        });
    }
    // Does nothing, so an approval already under way runs to its end and the destructor waits for
    // it.
    void cancel() override {}
    // Set before the worker starts, and read by the test after sign_in to inspect the authorize
    // address.
    std::string opened;

private:
    std::uint16_t port_;
    std::string access_key_;
    std::thread worker_;
};

std::string access_key_of(const test_support::DevDaemon& daemon) {
    return test_support::daemon_access_key(daemon.home());
}

TEST(SignInIntegration, BrowserSignInThenDaemonPageAndServiceCall) {
    // The store is shared by the whole process, so it is replaced with a fresh one in memory
    // before anything signs in.
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
    test_support::DevDaemon daemon({}, test_support::DevDaemon::Access::SignedIn);
    const std::uint16_t port = daemon.port();

    auto blocked = daemon_page::fetch_daemon_page(port, "/my", "en");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "sign-in required: /my?locale=en");

    // Declared after the daemon and so destroyed before it, which means the worker is joined while
    // the daemon still runs.
    FakeBrowser browser(port, access_key_of(daemon));
    auto signed_in = sso::sign_in(port, browser);
    ASSERT_TRUE(signed_in) << signed_in.error().text;
    EXPECT_NE(browser.opened.find("code_challenge_method=S256"), std::string::npos);
    auto credentials = auth::credentials(auth::login_origin(port));
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->kind, auth::CredentialKind::OAuth);
    const std::string client_id = auth::oauth_client_id(auth::login_origin(port)).value_or("");
    EXPECT_FALSE(client_id.empty());

    auto session = auth::fetch_session_ctx(port);
    ASSERT_TRUE(session);
    // find returns a pointer, so its presence is asserted before the next line reads through it.
    ASSERT_NE(session->find("authenticated"), nullptr);
    EXPECT_EQ(*session->find("authenticated"), core::JsonValue(true)) << session->to_string();

    // A second sign-in reuses the registered client after its preflight.
    FakeBrowser again(port, access_key_of(daemon));
    ASSERT_TRUE(sso::sign_in(port, again));
    // The raw id is searched for in the address, which works as long as the id has no characters
    // that need escaping.
    EXPECT_NE(again.opened.find("client_id=" + client_id), std::string::npos);

    auto page = daemon_page::fetch_daemon_page(port, "/my", "en");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->path, "/my?locale=en");
    EXPECT_EQ(page->frame.find("type")->as_string(), "vop");
    EXPECT_TRUE(page->session_id.has_value());

    // "$input.code" is filled in from the context's input, so the service receives "abc-1" and
    // answers with the id "inv-abc-1".
    auto resolved = auth_caps::run_service_call(
        port,
        *core::JsonValue::parse(
            R"({"path":"/.well-known/service/api/invitations/resolve-code","args":{"code":"$input.code"}})"),
        {},
        auth_caps::ServiceCallContext{*core::JsonValue::parse(R"({"code":"abc-1"})")->if_object(),
                                      {}});
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved->find("data")->find("id")->as_string(), "inv-abc-1");

    // Here the code is a literal and no input is given. The service's refusal must arrive as a
    // code and a status, not as a successful value.
    auto unknown = auth_caps::run_service_call(
        port,
        *core::JsonValue::parse(
            R"({"path":"/.well-known/service/api/invitations/resolve-code","args":{"code":"bad code"}})"),
        {}, {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, "NOT_FOUND");
    EXPECT_EQ(unknown.error().status, 404u);
}

}  // namespace
