// Sign-in views and windows, the first-owner knock poll, session refreshes and sign-out, against
// the development daemon with its real sign-in gate.

#include <QGuiApplication>
#include <QScreen>

#include "net/auth/session.hpp"
#include "app/main/page_window/sign_in_fixture.hpp"
#include "render/app_modules/app_modules.hpp"
#include "support/window_ink.hpp"
#include "ui/surface/testing.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;

// Both calls come before the executor runs, so the second finds the first load still pending and
// joins it. That is why one request and one window come out of two calls.
TEST_F(SignInDaemon, TwoOpenLoginsMakeOneRequestAndOneCentredWindow) {
    auto& window = open_plain();
    window.open_login(false);
    window.open_login(false);
    EXPECT_TRUE(window.page_load_in_flight());
    executor.run_pending();

    EXPECT_EQ(requests("GET", kLoginBoot), 1);
    QWidget* widget = login_widget(window);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->windowTitle(), "Sign In");
    EXPECT_EQ(widget->size(), QSize(480, 680));
    EXPECT_EQ(widget->geometry().center(),
              QGuiApplication::primaryScreen()->availableGeometry().center());
    NativeVopIrWindow* login = login_window(window);
    ASSERT_NE(login, nullptr);
    // The key is "login:" followed by the opener's own key. login_widget() and the registry checks
    // in the other tests look the window up by it, so each opener has at most one sign-in entry.
    EXPECT_EQ(login->window_key(), "login:vop-ir:test");
    EXPECT_EQ(login->login_opener(), &window);
    const VopRuntimeStore& store = *login->store();
    EXPECT_TRUE(store.page_session().is_login_view());
    EXPECT_TRUE(store.page_session().auth_capabilities());
    EXPECT_EQ(core::JsonValue(store.page_session().url_params()).to_string(),
              R"({"return_to":"/","locale":"en"})");
    ASSERT_NE(store.find_node_by_id("login-submit"), nullptr);
    // The opener keeps its own page; the sign-in window counts nowhere.
    EXPECT_FALSE(window.store()->page_session().is_login_view());
    EXPECT_EQ(window.stashed_store(), nullptr);

    // An open sign-in window is brought to the front instead of fetched again.
    window.open_login(false);
    // Checked before the executor runs: with a live window in the registry the call starts no load
    // at all, rather than starting one and dropping it.
    EXPECT_FALSE(window.page_load_in_flight());
    executor.run_pending();
    EXPECT_EQ(requests("GET", kLoginBoot), 1);
    EXPECT_EQ(login_window(window), login);
}

// The title is chosen from the locale in the opener's store at the time of the request. The match
// is case-sensitive and needs the whole "zh": "zh-TW" and "zh" get the Chinese title, while "ZH"
// and the too short "z" fall back to English.
TEST_F(SignInDaemon, TheTitleFollowsTheRequestedLocale) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    struct Row {
        const char* locale;
        const char* title;
    };
    for (const Row& row : {Row{"zh-TW", "\u767b\u5f55"}, Row{"zh", "\u767b\u5f55"},
                           Row{"ZH", "Sign In"}, Row{"z", "Sign In"}, Row{"en", "Sign In"}}) {
        auto& window = open(port());
        // Must be set before open_login(), which takes the locale from this store.
        window.store()->page_session().set_locale(row.locale);
        window.open_login(false);
        executor.run_pending();
        ASSERT_NE(login_widget(window), nullptr) << row.locale;
        EXPECT_EQ(login_widget(window)->windowTitle().toStdString(), row.title) << row.locale;
        // The locale reaches the sign-in page as it was given, even where the title fell back:
        // "ZH" stays "ZH".
        EXPECT_EQ(login_window(window)->store()->page_session().locale(), row.locale);
        // Clears the registry entry before the next row. A sign-in window left open under the same
        // key would be brought forward with the old row's title instead of a new one being
        // fetched.
        close_login_windows();
        close(window);
    }
}

TEST_F(SignInDaemon, AWindowStillCompilingAsksInEnglishAndStartsLight) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    // Built directly instead of through open(), so that its app has not been loaded and store() is
    // still null when sign-in is asked for.
    auto compiling =
        std::make_unique<NativeVopIrWindow>("vop-ir:compiling", port(), "my-kel-computer", "notes");
    NativeVopIrWindow& window = *compiling;
    ASSERT_EQ(window.store(), nullptr);
    window.open_login(false);
    // The request was made before the app (a dark one) was loaded.
    executor.run_pending();
    ASSERT_NE(window.store(), nullptr);
    EXPECT_TRUE(window.store()->page_chrome().dark());
    NativeVopIrWindow* login = login_window(window);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login_widget(window)->windowTitle(), "Sign In");
    EXPECT_EQ(login->store()->page_session().locale(), "en");
    // The app loaded in the same run_pending() is dark, yet the sign-in page is light: its look
    // was settled when the request was made, with no store to read, and is not taken again when
    // the answer arrives.
    EXPECT_FALSE(login->store()->page_chrome().dark());
    // Done here because `compiling` is destroyed at the end of this body, before TearDown() closes
    // sign-in windows; the sign-in window holds a pointer to its opener.
    close_login_windows();
}

TEST_F(SignInDaemon, AStaleSignInWindowEntryOpensANewWindow) {
    auto& window = open_plain();
    window.open_login(false);
    executor.run_pending();
    // The user closes the window with its close control: the entry stays, its window is gone.
    delete login_widget(window);
    // The registry keeps a guarded pointer, so after the delete the key is still present but leads
    // to null. Being registered is therefore not enough to count as open, and the next call has to
    // fetch again.
    ASSERT_TRUE(window_registry::is_registered("login:vop-ir:test"));
    window.open_login(false);
    executor.run_pending();
    EXPECT_EQ(requests("GET", kLoginBoot, 2), 2);
    EXPECT_NE(login_window(window), nullptr);
}

TEST_F(SignInDaemon, AnUnavailableLoginPageIsReportedAndCanBeAskedForAgain) {
    auto& window = open_plain();
    // "times":1 makes only the first request fail, so the second open_login() below reaches the
    // real page.
    faults(R"([{"match":{"path":"/.well-known/service/login"},"status":503,
                "rawBody":"down for maintenance","times":1}])");
    testing::internal::CaptureStderr();
    window.open_login(false);
    executor.run_pending();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kel-desktop: login page unavailable: login boot answered HTTP 503"),
              std::string::npos)
        << err;
    EXPECT_TRUE(
        window.store()->page_chrome().status().starts_with("login: login boot answered HTTP 503"))
        << window.store()->page_chrome().status();
    EXPECT_EQ(login_widget(window), nullptr);
    // The in-flight mark has to be cleared on failure too. If it stayed set, the next open_login()
    // would be taken for a repeat of a running load and send nothing.
    EXPECT_FALSE(window.page_load_in_flight());

    window.open_login(false);
    executor.run_pending();
    EXPECT_NE(login_window(window), nullptr);
}

TEST_F(SignInDaemon, APageThatNeedsSignInOpensTheSignInWindowOnce) {
    write_app_with_access({{"home", R"({"id":"home","type":"view"})"}}, {"home"});
    auto& window = open(port());  // the load refreshes the session: signed out
    ASSERT_NE(login_window(window), nullptr);
    EXPECT_EQ(requests("GET", kLoginBoot), 1);
    EXPECT_FALSE(window.store()->page_session().session().find("authenticated")->as_bool());
    // A second refresh only brings the open window to the front.
    window.refresh_session();
    executor.run_pending();
    // One session request came from the load and one from refresh_session(). Both answered signed
    // out, but only the first had to fetch the sign-in page.
    EXPECT_EQ(requests("GET", kSession, 2), 2);
    EXPECT_EQ(requests("GET", kLoginBoot), 1);
}

TEST_F(SignInDaemon, SigningInThroughTheViewClosesItsWindowAndRefreshesTheOpener) {
    control("/_standin/script",
            R"({"email":{"code":"424242","allowed":{"owner@example.org":{"role":"owner"}}}})");
    write_app_with_access({{"home", R"({"id":"home","type":"view"})"}}, {"home"});
    auto& window = open(port());
    NativeVopIrWindow* login = login_window(window);
    ASSERT_NE(login, nullptr);
    // A guarded pointer, so the test can see the widget's destruction later without touching freed
    // memory.
    QPointer<QWidget> widget = login_widget(window);

    login->vop_set_node_state("login-email", "value", core::JsonValue("owner@example.org"));
    login->vop_run_service_call("login-send-code");
    // The busy mark is set as soon as the call is made, before the executor has delivered
    // anything, and goes away with the answer.
    EXPECT_TRUE(login->store()->action_states().service_calls_busy().contains("login-send-code"));
    executor.run_pending();
    EXPECT_FALSE(login->store()->action_states().service_calls_busy().contains("login-send-code"));
    // Read against the store's own clock, which the test has not advanced since the answer, so the
    // full 30 remains.
    EXPECT_EQ(login->store()->action_states().cooldown_remaining("login-send-code",
                                                                 login->store()->env().now()),
              30u);

    // The same code the script above gave the daemon; the address typed earlier is the one it
    // allows as owner.
    login->vop_set_node_state("login-code", "value", core::JsonValue("424242"));
    login->vop_run_service_call("login-submit");
    executor.run_pending();
    // Closing marks the page window and drops its registry entry at once, but the widget is only
    // scheduled for deletion. `login` can still be read here and must not be used after
    // flush_deletes().
    EXPECT_TRUE(login->closed());
    EXPECT_FALSE(window_registry::is_registered("login:vop-ir:test"));
    flush_deletes();
    EXPECT_TRUE(widget.isNull());
    // The test never calls refresh_session() on the opener: closing the sign-in window after
    // success is what brings the new session in.
    const core::JsonObject& session = window.store()->page_session().session();
    EXPECT_EQ(session.find("authenticated")->to_string(), "true")
        << core::JsonValue(session).to_string();
}

TEST_F(SignInDaemon, TheKnockPollAppliesEachAnswerAndStopsOnceClaimed) {
    auto& window = open_plain();
    NativeVopIrWindow* login = open_sign_in(window);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(requests("GET", kKnock, 1), 1);
    // Reads the state afresh on each call. at() throws if the node has no state yet, so this
    // relies on the first knock's answer having been applied.
    auto claimed = [&] {
        return login->store()
            ->node_states()
            .states()
            .at("login-claim-regen-btn")
            .find("claimed")
            ->to_string();
    };
    EXPECT_EQ(claimed(), "false");

    // The first knock goes out when the view opens and the next 1500 ms later: at 1499 ms the
    // count is still 1, and one more millisecond makes it 2.
    executor.advance(1499ms);
    EXPECT_EQ(requests("GET", kKnock), 1);
    executor.advance(1ms);
    EXPECT_EQ(requests("GET", kKnock, 2), 2);

    control("/_standin/script", R"({"knock":{"claimed":true}})");
    executor.advance(1500ms);
    EXPECT_EQ(requests("GET", kKnock, 3), 3);
    EXPECT_EQ(claimed(), "true");  // the last answer is still applied
    // Long enough for six more polls at 1500 ms each, so an unchanged count shows that the timer
    // was not set again.
    executor.advance(10s);
    EXPECT_EQ(requests("GET", kKnock), 3);
}

TEST_F(SignInDaemon, TheKnockPollRetriesWhileTheDaemonFailsAndEndsWithTheView) {
    // Three failures cover the knock made on opening and the two made in the loop below, which is
    // why the loop counts from 2.
    faults(R"([{"match":{"path":"/_kel/security/first-owner/knock"},"status":500,"times":3}])");
    auto& window = open_plain();
    NativeVopIrWindow* login = open_sign_in(window);
    ASSERT_NE(login, nullptr);
    const std::uint64_t renders = login->render_requests();
    for (int call = 2; call <= 3; ++call) {
        executor.advance(1500ms);
        EXPECT_EQ(requests("GET", kKnock, call), call);
    }
    // Failed answers change nothing on the page.
    EXPECT_FALSE(login->store()->node_states().states().contains("login-claim-regen-btn"));
    EXPECT_EQ(login->render_requests(), renders);

    // Another knock would fall due within the next 1500 ms; closing the view has to cancel it.
    login->close_login();
    executor.advance(1500ms);
    EXPECT_EQ(requests("GET", kKnock), 3);
}

// A session answer rebuilds the window only when its page can draw what the answer changed: a
// page of plain rows stays as drawn when the user signs in, a header's user menu and a text naming
// the user are drawn again for them, and an answer the same as the last rebuilds nothing.
TEST_F(SignInDaemon, ASessionAnswerRedrawsOnlyAPageThatShowsTheSession) {
    app_modules::register_all_renderers();
    // This name gives both expected drawings below: the initials "TO" in the user menu and "Hello
    // Test Owner" in the text.
    control("/_standin/script", R"({"identity":{"displayName":"Test Owner"}})");
    struct Case {
        const char* what;
        const char* page;
        // What the frame draws once the user has signed in, in this element or anywhere; none
        // for a page that draws nothing of it.
        const char* drawn_in;
        const char* drawn;
    } cases[] = {
        {"rows of plain text",
         R"({"id":"home","type":"view","children":[{"id":"a","type":"text","props":{"content":"one"}},
             {"id":"b","type":"text","props":{"content":"two"}}]})",
         nullptr, nullptr},
        {"a header with its user menu",
         R"({"id":"home","type":"view","children":[{"id":"h","type":"app-header",
             "props":{"title":"Test","userMenu":true}}]})",
         "h-user-menu-0", "TO"},
        {"a text naming the user",
         R"({"id":"home","type":"view","children":[{"id":"who","type":"text",
             "props":{"content":"Hello ${session.displayName}"}}]})",
         nullptr, "Hello Test Owner"},
    };
    for (const Case& c : cases) {
        // Each case starts signed out. Tokens kept from the previous case's sign_in() would make
        // the first load find a user already.
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        write_app({{"home", c.page}});
        auto& window = open(port());  // the load asks who is signed in: nobody
        ASSERT_NE(window.store(), nullptr) << c.what;
        ASSERT_TRUE(window.store()->page_session().session_known()) << c.what;
        // Draws a new frame on each call. A missing `drawn_in` element gives an empty string,
        // which passes the check before sign-in and fails the one after it.
        auto drawn_text = [&] {
            const ui::Element& root = frame(window);
            const auto in = c.drawn_in ? ui::find(root, c.drawn_in) : std::nullopt;
            if (c.drawn_in && !in) return std::string();
            return test_support::element_text(in ? *in->element : root);
        };
        if (c.drawn) EXPECT_FALSE(drawn_text().contains(c.drawn)) << c.what;

        std::uint64_t renders = window.render_requests();
        window.refresh_session();
        executor.run_pending();
        EXPECT_EQ(window.render_requests(), renders) << c.what << ": the same answer again";

        sign_in();
        // Counted again after sign_in(), which only stores credentials, so that the difference
        // below belongs to the refresh alone.
        renders = window.render_requests();
        window.refresh_session();
        executor.run_pending();
        EXPECT_TRUE(window.store()->page_session().session().find("authenticated")->as_bool())
            << c.what;
        // Checks both directions: the plain rows must cause no render request, and the other two
        // pages must cause at least one.
        EXPECT_EQ(window.render_requests() > renders, c.drawn != nullptr) << c.what;
        if (c.drawn) EXPECT_TRUE(drawn_text().contains(c.drawn)) << c.what << ": " << drawn_text();
        close(window);
    }
}

}  // namespace
}  // namespace page_window_tests
