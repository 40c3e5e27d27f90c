// Browser sign-in from a page window: the OAuth steps against the development daemon around a
// web-authentication session that the test plays, and the one-session rule of the system browser.

#include "net/auth/session.hpp"
#include "app/main/page_window/sign_in_fixture.hpp"
#include "app/system_browser/system_browser.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;
using Outcome = sso::BrowserOutcome;

// One started session as the test sees it: what it was opened on, whether it was cancelled, and
// its completion handler until the test completes or drops it.
struct FakeSessionState {
    std::string url;
    std::string scheme;
    // Empty before the start and again after completion, a cancel or a drop, so complete does
    // nothing in those states.
    sso::WebAuthSession::Done done;
    bool cancelled = false;

    // The handler is moved out and the field cleared before the call, so a handler that cancels
    // the session or completes it again finds nothing left to run. The explicit nullptr is needed
    // because a moved-from callable is not guaranteed to be empty.
    void complete(Outcome outcome) {
        auto call = std::move(done);
        done = nullptr;
        if (call) call(std::move(outcome));
    }
};

// Like the Linux sign-in window, a cancelled session ends without calling back.
class FakeSession final : public sso::WebAuthSession {
public:
    // The state is shared with the fixture, so a test can still read it after the program has
    // destroyed the session object.
    explicit FakeSession(std::shared_ptr<FakeSessionState> state) : state_(std::move(state)) {}
    void start(const std::string& url, std::string_view scheme, Done done) override {
        state_->url = url;
        state_->scheme = scheme;
        state_->done = std::move(done);
    }
    void cancel() override {
        state_->cancelled = true;
        // Letting go of the handler without calling it is what the program sees as a dropped
        // session.
        state_->done = nullptr;
    }

private:
    std::shared_ptr<FakeSessionState> state_;
};

class BrowserSignIn : public SignInDaemon {
protected:
    // In order of creation, so sessions[0] is the first one a test started.
    std::vector<std::shared_ptr<FakeSessionState>> sessions;

    void SetUp() override {
        SignInDaemon::SetUp();
        // The factory holds a bare pointer to this fixture, so TearDown must remove it before the
        // fixture goes away.
        system_browser::install_session_factory([this] {
            sessions.push_back(std::make_shared<FakeSessionState>());
            return std::make_unique<FakeSession>(sessions.back());
        });
    }
    void TearDown() override {
        // Some tests end with a session still active. Releasing it keeps the one-session rule from
        // reaching into the next test.
        if (auto id = system_browser::active_session()) system_browser::release(*id);
        system_browser::install_session_factory(nullptr);
        SignInDaemon::TearDown();
    }
    // The owner approves in the browser: the callback the session would report.
    Outcome approved(const FakeSessionState& session) {
        // Approves on the real daemon, using the URL the session was opened on, so the callback
        // carries a code the daemon issued for this very sign-in.
        auto callback =
            test_support::approve_authorize(port(), session.url, session.scheme, access_key());
        EXPECT_TRUE(callback) << callback.error();
        return {Outcome::Kind::Callback, callback.value_or("")};
    }
    NativeVopIrWindow& page_with_button() {
        // The action's id is what the tests pass to vop_start_browser_login and then look for
        // among the busy service calls.
        write_app({{"home", R"({"id":"home","type":"view","children":[
            {"id":"oauth","type":"action"}]})"}});
        return open(port());
    }
    // Compares as text, "true" or "false". The session must already have the authenticated key,
    // since the result of find is used directly.
    static std::string authenticated(const VopRuntimeStore& store) {
        return store.page_session().session().find("authenticated")->to_string();
    }
};

TEST_F(BrowserSignIn, SuccessFromAPageReloadsAndRefreshesTheSession) {
    auto& window = page_with_button();
    window.vop_start_browser_login("oauth");
    // The second call must change nothing: exactly one session exists once the executor has run.
    window.vop_start_browser_login("oauth");  // a second click while it runs
    EXPECT_TRUE(window.browser_login_in_flight());
    EXPECT_TRUE(window.store()->action_states().service_calls_busy().contains("oauth"));
    // The button is already busy before this point, but the session is expected only after the
    // queued work has run.
    executor.run_pending();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_NE(sessions[0]->url.find("code_challenge_method=S256"), std::string::npos);
    EXPECT_EQ(sessions[0]->scheme, sso::kCallbackScheme);
    EXPECT_TRUE(window.browser_login_in_flight());

    // Completing only hands over the callback. The steps that follow, up to the stored
    // credentials, finish when the executor runs.
    sessions[0]->complete(approved(*sessions[0]));
    executor.run_pending();
    EXPECT_FALSE(window.browser_login_in_flight());
    EXPECT_FALSE(window.store()->action_states().service_calls_busy().contains("oauth"));
    EXPECT_TRUE(auth::credentials(auth::login_origin(port())));
    EXPECT_EQ(authenticated(*window.store()), "true");
    EXPECT_EQ(system_browser::active_session(), std::nullopt);  // released
}

// The sign-in window starts the login, and the window that opened it must also learn of the
// result: its own store is the one checked at the end.
TEST_F(BrowserSignIn, SuccessInASignInWindowClosesIt) {
    auto& window = open_plain();
    NativeVopIrWindow* login = open_sign_in(window);
    ASSERT_NE(login, nullptr);
    login->vop_start_browser_login("login-submit");
    executor.run_pending();
    ASSERT_EQ(sessions.size(), 1u);
    sessions[0]->complete(approved(*sessions[0]));
    executor.run_pending();
    EXPECT_TRUE(login->closed());
    EXPECT_EQ(authenticated(*window.store()), "true");
}

// The login was started on a store that has since been replaced. Its success must not close the
// window that now shows a new view, but the in-flight mark must still be cleared.
TEST_F(BrowserSignIn, SuccessAfterAStoreSwapReloadsInsteadOfClosing) {
    auto& window = open_plain();
    NativeVopIrWindow* login = open_sign_in(window);
    login->vop_start_browser_login("login-submit");
    executor.run_pending();
    login->open_login(true);  // the view is fetched again in place: a new store
    executor.run_pending();
    sessions[0]->complete(approved(*sessions[0]));
    executor.run_pending();
    EXPECT_FALSE(login->closed());
    EXPECT_FALSE(login->browser_login_in_flight());
}

TEST_F(BrowserSignIn, EndingsWithoutSuccessClearTheButtonAndSayWhatTheyShould) {
    struct Row {
        const char* name;
        std::function<void(FakeSessionState&)> end;
        const char* diagnostic;  // empty: nothing printed
    };
    // A cancel by the person is the only ending that prints nothing. Every row must leave the
    // button free and no credentials stored.
    const std::vector<Row> rows{
        {"cancelled",
         [](FakeSessionState& s) {
             s.complete({Outcome::Kind::Cancelled, {}});
         },
         ""},
        {"dropped", [](FakeSessionState& s) { s.done = nullptr; },
         "kel-desktop: system-browser sign-in failed: session dropped\n"},
        {"error",
         [](FakeSessionState& s) {
             s.complete({Outcome::Kind::Error, "load failed"});
         },
         "kel-desktop: system-browser sign-in failed: load failed\n"},
        {"foreign callback",
         [](FakeSessionState& s) {
             // This code and state were made up by the test and belong to no authorize request, so
             // the callback must be refused and not exchanged.
             s.complete({Outcome::Kind::Callback, "app.kel.desktop:/auth-callback?code=x&state=y"});
         },
         "kel-desktop: system-browser sign-in failed: callback refused"},
    };
    for (const Row& row : rows) {
        // Drops the earlier row's session, so that sessions[0] is always the one this row started.
        sessions.clear();
        auto& window = page_with_button();
        window.vop_start_browser_login("oauth");
        executor.run_pending();
        ASSERT_EQ(sessions.size(), 1u) << row.name;
        // Capturing begins before the ending and lasts through the executor run, so a message
        // printed at either moment is caught.
        testing::internal::CaptureStderr();
        row.end(*sessions[0]);
        executor.run_pending();
        const std::string err = testing::internal::GetCapturedStderr();
        if (*row.diagnostic) {
            // Compared by its beginning, since a refused callback's message may go on after the
            // words in the table.
            EXPECT_TRUE(err.starts_with(row.diagnostic)) << row.name << ": " << err;
        } else {
            EXPECT_EQ(err, "") << row.name;
        }
        EXPECT_FALSE(window.browser_login_in_flight()) << row.name;
        EXPECT_TRUE(window.store()->action_states().service_calls_busy().empty()) << row.name;
        EXPECT_FALSE(auth::credentials(auth::login_origin(port()))) << row.name;
        // Each row opens its own window, so the old one is closed before the next begins.
        close(window);
    }
}

// The system browser holds one session for the whole program, so a start in one window ends the
// one running in another. The first window sees it as a dropped session and frees its button, and
// the second signs in as usual.
TEST_F(BrowserSignIn, ASecondStartCancelsTheFirst) {
    auto& first = page_with_button();
    first.vop_start_browser_login("oauth");
    executor.run_pending();
    auto second_window =
        std::make_unique<NativeVopIrWindow>("vop-ir:second", port(), "my-kel-computer", "notes");
    executor.run_pending();
    // The message captured here is the first window's, printed while the second window starts.
    testing::internal::CaptureStderr();
    second_window->vop_start_browser_login("oauth");
    executor.run_pending();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(sessions[0]->cancelled);
    EXPECT_FALSE(first.browser_login_in_flight());
    EXPECT_EQ(err, "kel-desktop: system-browser sign-in failed: session dropped\n");
    EXPECT_TRUE(second_window->browser_login_in_flight());

    sessions[1]->complete(approved(*sessions[1]));
    executor.run_pending();
    EXPECT_FALSE(second_window->browser_login_in_flight());
    EXPECT_EQ(authenticated(*second_window->store()), "true");
}

TEST_F(BrowserSignIn, ABrowserThatNeverReturnsTimesOut) {
    auto& window = page_with_button();
    window.vop_start_browser_login("oauth");
    executor.run_pending();
    ASSERT_EQ(sessions.size(), 1u);
    // The executor's clock is moved by hand: one millisecond before the limit the sign-in must
    // still be waiting, and the next millisecond ends it.
    executor.advance(sso::kSignInTimeout - 1ms);
    EXPECT_TRUE(window.browser_login_in_flight());
    testing::internal::CaptureStderr();
    executor.advance(1ms);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kel-desktop: system-browser sign-in failed: sign-in timed out\n");
    EXPECT_FALSE(window.browser_login_in_flight());
    EXPECT_TRUE(window.store()->action_states().service_calls_busy().empty());
    EXPECT_TRUE(sessions[0]->cancelled);
    // A late callback finds nobody waiting.
    sessions[0]->complete(approved(*sessions[0]));
    executor.run_pending();
    // The cancel at the timeout emptied the handler, so complete had nothing to call. The daemon's
    // approval is therefore never turned into credentials.
    EXPECT_FALSE(auth::credentials(auth::login_origin(port())));
}

TEST_F(BrowserSignIn, AClosedWindowStillStoresAFinishedSignIn) {
    auto& window = page_with_button();
    window.vop_start_browser_login("oauth");
    executor.run_pending();
    // Closed while the browser is still open. The approval that follows must not depend on the
    // window, and the credentials are kept under the daemon's login origin.
    close(window);
    sessions[0]->complete(approved(*sessions[0]));
    executor.run_pending();
    EXPECT_TRUE(auth::credentials(auth::login_origin(port())));
}

}  // namespace
}  // namespace page_window_tests
