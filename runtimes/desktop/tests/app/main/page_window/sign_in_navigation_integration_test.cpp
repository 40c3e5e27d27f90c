// Navigation that reaches the sign-in view (a locale change inside it, a switch to a page that
// needs a signed-in user), and the session of a page window drawn for a mesh peer, against the
// development daemon with its real sign-in gate.

#include "app/main/page_window/mesh_peer_env.hpp"
#include "app/main/page_window/sign_in_fixture.hpp"

namespace page_window_tests {
namespace {

TEST_F(SignInDaemon, ANewLocaleFetchesTheViewAgainInPlaceTheSameLocaleDoesNot) {
    auto& window = open_plain();
    NativeVopIrWindow* login = open_sign_in(window);
    ASSERT_NE(login, nullptr);
    QWidget* widget = login_widget(window);
    const std::uint64_t generation = login->store_generation();
    login->vop_set_locale("en");
    executor.run_pending();
    EXPECT_EQ(requests("GET", kLoginBoot), 1);
    EXPECT_EQ(login->store_generation(), generation);

    login->vop_set_locale("zh");
    executor.run_pending();
    EXPECT_EQ(requests("GET", kLoginBoot, 2), 2);
    // The same window shows a new sign-in store in the new locale.
    EXPECT_EQ(login_widget(window), widget);
    EXPECT_EQ(login_window(window), login);
    ASSERT_NE(login->store(), nullptr);
    EXPECT_EQ(login->store()->page_session().locale(), "zh");
    EXPECT_TRUE(login->store()->page_session().is_login_view());
    EXPECT_EQ(login->store()->page_session().url_params().find("locale")->as_string(), "zh");
    EXPECT_GT(login->store_generation(), generation);
    // The opener keeps its page and locale.
    EXPECT_FALSE(window.store()->page_session().is_login_view());
    EXPECT_EQ(window.store()->page_session().locale(), "en");
}

TEST_F(SignInDaemon, ASwitchToAPageThatNeedsSignInOpensTheViewOnce) {
    write_app_with_access({{"home", R"({"id":"home","type":"view"})"},
                           {"private", R"({"id":"private","type":"view"})"}},
                          {"private"});
    auto& window = open(port());
    EXPECT_EQ(login_widget(window), nullptr);
    EXPECT_EQ(requests("GET", kLoginBoot), 0);

    window.vop_switch_page("private");
    window.vop_switch_page("private");
    executor.run_pending();
    EXPECT_EQ(requests("GET", kLoginBoot, 1), 1);
    NativeVopIrWindow* login = login_window(window);
    ASSERT_NE(login, nullptr);
    // Switching again while it is open brings it to the front: no second fetch or window.
    window.vop_switch_page("home");
    window.vop_switch_page("private");
    executor.run_pending();
    EXPECT_EQ(requests("GET", kLoginBoot), 1);
    EXPECT_EQ(login_window(window), login);
    EXPECT_FALSE(window.store()->page_session().is_login_view());
}

TEST_F(SignInDaemon, ASwitchToAPageThatNeedsSignInOpensNothingWhenSignedIn) {
    sign_in();
    write_app_with_access({{"home", R"({"id":"home","type":"view"})"},
                           {"private", R"({"id":"private","type":"view"})"}},
                          {"private"});
    auto& window = open(port());
    ASSERT_EQ(window.store()->page_session().session().find("authenticated")->to_string(), "true");
    window.vop_switch_page("private");
    executor.run_pending();
    EXPECT_EQ(requests("GET", kLoginBoot), 0);
    EXPECT_EQ(login_widget(window), nullptr);
}

// The same daemon relaying a fixture mesh peer, whose apps a page window draws embedded.
class PeerSessions : public SignInDaemon {
protected:
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::TempDir peer_apps;
    test_support::ScopedEnv peer_dir_env{"KEL_DESKTOP_PEER_APPS_DIR", peer_apps.path().string()};

    // A peer Host passes the same credential check as any other and no credential goes to a
    // peer, so the stand-in serves peers only under the development switch; the local login
    // works as before.
    static void SetUpTestSuite() {
        start_daemon(
            {"--peer", std::string(kPeerHost) + "=" + test_support::fixture("mesh_peer").string()},
            Access::Open, true);
    }

    // A signed-in window showing the peer's "notes" app embedded, once its first session
    // answer has come.
    NativeVopIrWindow& embedded_notes(NativeVopIrWindow& host) {
        host.islands().track_peer_frame("island", PeerTarget{kPeerHost, port(), "notes"}, 1);
        executor.run_pending();
        const auto& frame = host.islands().peer_frames().at("island");
        EXPECT_EQ(frame.state, page_window::PeerFrameState::Native);
        return *frame.window;
    }
    // Session requests sent to the peer, and how many of them carried credentials.
    static int peer_session_requests(bool with_credentials, int at_least = 0) {
        return count_logged(
            [&](const core::JsonValue& entry) {
                const auto* target = entry.find("target");
                const auto* host = entry.find("host");
                const auto* credentials = entry.find("credentials");
                if (!target || !target->is_string()) return false;
                const std::string_view path = target->as_string();
                return host && credentials && host->is_string() &&
                       path.substr(0, path.find('?')) == kSession &&
                       host->as_string().starts_with(kPeerHost) &&
                       credentials->as_array().empty() != with_credentials;
            },
            at_least);
    }
    static std::string authenticated(const NativeVopIrWindow& window) {
        const auto* value = window.store()->page_session().session().find("authenticated");
        return value ? value->to_string() : "(none)";
    }
};

TEST_F(PeerSessions, APeerWindowAsksThePeerForItsSessionWithoutTheLocalLogin) {
    sign_in();
    auto& window = open_plain();
    ASSERT_EQ(authenticated(window), "true");
    NativeVopIrWindow& embedded = embedded_notes(window);

    // The peer knows nobody: the local login neither travels to it nor shows in its window.
    EXPECT_EQ(peer_session_requests(false, 1), 1);
    EXPECT_EQ(peer_session_requests(true), 0);
    EXPECT_EQ(authenticated(embedded), "false");
    EXPECT_EQ(authenticated(window), "true");

    // A peer that answers signed in is shown so, in its own window only.
    faults(std::string(R"([{"match":{"host":")") + kPeerHost +
           R"(","path":"/.well-known/service/api/did/session"},
               "body":{"authenticated":true,"did":"did:key:peer-owner"},"times":1}])");
    embedded.refresh_session();
    executor.run_pending();
    EXPECT_EQ(authenticated(embedded), "true");
    EXPECT_EQ(embedded.store()->page_session().session().find("did")->as_string(),
              "did:key:peer-owner");
    EXPECT_EQ(authenticated(window), "true");
    const core::JsonValue* host_did = window.store()->page_session().session().find("did");
    EXPECT_TRUE(!host_did || host_did->to_string() != R"("did:key:peer-owner")");

    // An unreachable peer leaves the session it had.
    faults(std::string(R"([{"match":{"host":")") + kPeerHost +
           R"(","path":"/.well-known/service/api/did/session"},"status":502,"times":1}])");
    embedded.refresh_session();
    executor.run_pending();
    EXPECT_EQ(authenticated(embedded), "true");
}

TEST_F(PeerSessions, OnlyTheNewestPeerSessionRefreshApplies) {
    auto& window = open_plain();
    NativeVopIrWindow& embedded = embedded_notes(window);
    ASSERT_EQ(authenticated(embedded), "false");
    faults(std::string(R"([{"match":{"host":")") + kPeerHost +
           R"(","path":"/.well-known/service/api/did/session"},
               "body":{"authenticated":true},"times":1}])");

    ReorderingExecutor reordering(executor);
    ui::Executor::install(&reordering);
    embedded.refresh_session();  // answers signed in...
    reordering.run_background();
    embedded.refresh_session();  // ...and this one signed out
    reordering.run_background();
    reordering.run_posts_newest_first();  // the older answer arrives last
    ui::Executor::install(&executor);
    EXPECT_EQ(peer_session_requests(false, 3), 3);
    EXPECT_EQ(authenticated(embedded), "false");
}

}  // namespace
}  // namespace page_window_tests
