// Sign-in in real windows: a page that needs sign-in opens its sign-in window showing the
// daemon's login view, and signing in there closes it; the browser sign-in runs through the
// Linux web-authentication window against the development daemon.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWebEngineView>

#include <fstream>
#include <set>

#include "app/main/page_window/app_load.hpp"
#include "app/main/page_window/native_vop_ir_window.hpp"
#include "app/main/page_window/page_window_opener.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/platform/web_auth_window.hpp"
#include "app/system_browser/system_browser.hpp"
#include "net/auth/credentials.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/owner_key.hpp"
#include "net/auth/secret_backend.hpp"
#include "render/app_modules/app_modules.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "support/dev_daemon.hpp"
#include "support/oauth_consent.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"

namespace {

namespace fs = std::filesystem;


// The callback scheme must be known to the web engine before the application object exists.
const bool scheme_registered = [] {
    platform::register_web_auth_scheme();
    // The value only gives the initializer something to store. SetUp asserts it, so a test stops
    // early if the registration did not run.
    return true;
}();

// Creates missing parent folders first, since opening a stream does not. An existing file is
// replaced, which lets a test write `app.json` over the one from SetUp. The temporary stream
// closes at the end of its statement, so the text is on disk before the function returns.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own daemon, an empty credential store and a one-page app, then lets it open
// windows through the same call the program uses. Windows are found again by registry key: a page
// window under its own key, its sign-in window under the same key with "login:" in front.
class SignInWindows : public ::testing::Test {
protected:
    test_support::TempDir apps;
    // Copy of the process-wide load settings that SetUp changes; TearDown puts it back so the next
    // test does not load from this one's folder.
    page_window::AppLoadEnv saved_env;
    std::unique_ptr<test_support::DevDaemon> daemon;

    void SetUp() override {
        ASSERT_TRUE(scheme_registered);
        app_modules::register_all_renderers();
        // A new backend for each test, so credentials stored by one test cannot sign in the next.
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        daemon = std::make_unique<test_support::DevDaemon>(
            std::vector<std::string>{test_support::DevDaemon::kControlApi},
            test_support::DevDaemon::Access::SignedIn);
        const fs::path dir = apps.path() / "app" / ".vop";
        // `requireLogin` sits on the default page, so a window opened on this app meets the
        // sign-in gate without switching pages.
        write_file(dir / "app.json", R"({"defaultPage":"home","title":"Test","locales":["en"],
            "pages":{"home":{"tree":"pages/home.json","requireLogin":true}}})");
        write_file(dir / "pages" / "home.json", R"({"id":"home","type":"view"})");
        saved_env = page_window::app_load_env();
        page_window::AppLoadEnv env = saved_env;
        // The requested name is ignored, so "notes" and "home" in the tests both load the app
        // written above. `dir` is captured by value because the function outlives this local.
        env.bundled_tinket_dir = [dir](std::string_view) { return dir; };
        page_window::app_load_env() = env;
    }
    void TearDown() override {
        // Windows close first, then the event loop runs briefly so their deferred work ends while
        // the daemon and the test's load settings still exist. The daemon is a member and goes
        // only after TearDown.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QTest::qWait(50);
        page_window::app_load_env() = saved_env;
    }
    // Sets the daemon's scripted behaviour through its control route, which takes the control
    // token in a header. A failed assertion here returns from this helper only: the test is marked
    // as failed but carries on.
    void script(const std::string& body) {
        httplib::Client client("127.0.0.1", daemon->port());
        auto res = client.Post("/_standin/script", {{"x-standin-control", daemon->control_token()}}, body,
                               "application/json");
        ASSERT_TRUE(res && res->status == 200);
    }
    // Gives null both for an unknown key and for an entry whose pointer is null, so tests can poll
    // it for a window appearing. The lock covers the lookup, not the use of the result: keep the
    // pointer in a QPointer if the window may close meanwhile.
    static QWidget* registered(const std::string& key) {
        std::lock_guard lock(window_registry::REG().mutex);
        auto it = window_registry::REG().windows.find(key);
        return it == window_registry::REG().windows.end()
                   ? nullptr
                   : qobject_cast<QWidget*>(it->second.data());
    }
    // Accepts null so that it can wrap `registered` directly; the caller then checks one pointer.
    static NativeVopIrWindow* page_of(QWidget* window) {
        return window ? window->findChild<NativeVopIrWindow*>() : nullptr;
    }
};

TEST_F(SignInWindows, APageThatNeedsSignInOpensTheSignInWindowAndSigningInClosesIt) {
    // Must come before the send and submit calls below: it fixes the code and the one address the
    // daemon accepts, and the same two values are entered into the form.
    script(R"({"email":{"code":"135790","allowed":{"owner@example.org":{"role":"owner"}}}})");
    open_native_vop_ir_window("vop-ir:guarded", daemon->port(), "my-kel-computer", "notes",
                              WindowBounds{std::nullopt, std::nullopt, 900, 700});
    // The page window is expected in the registry as soon as the open call returns. Its sign-in
    // window comes later from the event loop, so that one is waited for.
    NativeVopIrWindow* page = page_of(registered("vop-ir:guarded"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return registered("login:vop-ir:guarded") != nullptr; }, 20000));
    // The QPointer turns null when the window is destroyed, which is how the end of the test sees
    // that signing in closed it.
    QPointer<QWidget> login_window = registered("login:vop-ir:guarded");
    EXPECT_EQ(login_window->windowTitle(), "Sign In");
    EXPECT_EQ(login_window->size(), QSize(480, 680));
    EXPECT_EQ(login_window->geometry().center(),
              QGuiApplication::primaryScreen()->availableGeometry().center());
    EXPECT_TRUE(login_window->isVisible());
    NativeVopIrWindow* login = page_of(login_window);
    ASSERT_NE(login, nullptr);
    ASSERT_NE(login->store(), nullptr);
    EXPECT_NE(login->store()->find_node_by_id("login-submit"), nullptr);
    // The window draws the daemon's view.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login_window));
    QTest::qWait(100);
    const QImage shot = login_window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Below the back bar across its top, its fields and buttons stand out from the background
    // down the left side, inside a margin of the background's own colour.
    auto* login_surface = qobject_cast<ui::Window*>(login_window.data());
    ASSERT_NE(login_surface, nullptr);
    const auto bar = ui::find(login_surface->surface().root(), "vop-back-bar");
    ASSERT_TRUE(bar) << "the sign-in view has its way back";
    std::set<QRgb> colours, margin;
    // Reads every fourth row from two pixels below the bar. Column 32 crosses the form and must
    // show more than two colours, the background and at least two others; column 12 lies in the
    // margin and must show exactly one.
    for (int y = int(bar->bounds.bottom()) + 2; y < shot.height(); y += 4) {
        colours.insert(shot.pixel(32, y));
        margin.insert(shot.pixel(12, y));
    }
    EXPECT_GT(colours.size(), 2u);
    EXPECT_EQ(margin.size(), 1u) << "nothing touches the window's left edge";

    login->vop_set_node_state("login-email", "value", core::JsonValue("owner@example.org"));
    login->vop_run_service_call("login-send-code");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The send has ended once its id leaves the busy set. Submitting earlier could reach
            // the daemon before it has handled the request for a code.
            return !login->store()->action_states().service_calls_busy().contains(
                "login-send-code");
        },
        10000));
    login->vop_set_node_state("login-code", "value", core::JsonValue("135790"));
    login->vop_run_service_call("login-submit");
    // From here on `login` and `login_surface` point into a destroyed window; only `page` may
    // still be used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return login_window.isNull(); }, 10000));
    EXPECT_FALSE(window_registry::is_registered("login:vop-ir:guarded"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // `to_string` gives JSON text, so a boolean compares as `true` without quotes. The
            // opener learns of the sign-in separately from the window closing, hence a second
            // wait.
            const auto* auth = page->store()->page_session().session().find("authenticated");
            return auth && auth->to_string() == "true";
        },
        10000));
    EXPECT_FALSE(page->store()->page_blocked_by_access());
}

// An access key that cannot sign the owner in (readable by others, or not this daemon's) leaves
// a page that needs no sign-in signed out: the sign-in view opens by itself, once, and says why.
TEST_F(SignInWindows, AKeyThatCannotSignInOpensTheSignInViewSayingWhy) {
    // Replaces the app with one whose page has no `requireLogin`, so a sign-in view that opens
    // here comes from the failed key and not from the page's own rule.
    const fs::path dir = apps.path() / "app" / ".vop";
    write_file(dir / "app.json", R"({"defaultPage":"home","title":"Test","locales":["en"],
        "pages":{"home":{"tree":"pages/home.json"}}})");
    const fs::path key_file = auth::access_key_file(daemon->home());
    // Kept because the second case overwrites the file; the end of the test writes it back.
    const std::string key = test_support::daemon_access_key(daemon->home());
    struct KeyCase {
        std::string what;
        std::function<void()> spoil;
        std::string reason;
    } cases[] = {
        {"readable by others", [&] { fs::permissions(key_file, fs::perms(0644)); }, "readable by other accounts"},
        {"another daemon's key",
         [&] {
             std::ofstream(key_file, std::ios::trunc) << std::string(43, 'A');
             // Truncating keeps the file's mode, and the first case left it at 0644. Without this
             // the second case could fail for being readable by others instead of for the wrong
             // key.
             fs::permissions(key_file, fs::perms(0600));
         },
         "That is not this daemon's access key"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        // The result holds a problem text when no session could be made. The sign-in window must
        // later show this exact text as its notice.
        auto problem = auth::ensure_owner_session(daemon->port(), daemon->home(), auth::Listener::OwnAccount);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;

        // Each case gets fresh keys: the first uses "vop-ir:key-1" and waits for
        // "login:vop-ir:key-1", the second uses "vop-ir:key-2".
        const std::string window_key = "vop-ir:key-" + std::to_string(++n);
        open_native_vop_ir_window(window_key, daemon->port(), "my-kel-computer", "home",
                                  WindowBounds{std::nullopt, std::nullopt, 900, 700});
        ASSERT_TRUE(QTest::qWaitFor([&] { return registered("login:" + window_key) != nullptr; }, 20000))
            << "the sign-in view opens without a click";
        auto* login_window = dynamic_cast<ui::Window*>(registered("login:" + window_key));
        ASSERT_NE(login_window, nullptr);
        NativeVopIrWindow* login = page_of(login_window);
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->login_notice(), *problem);
        // A sign-in window's Cancel ends its own reads and draws again, as its opener's does.
        const std::uint64_t renders = login->render_requests();
        login->vop_cancel_reads();
        EXPECT_GT(login->render_requests(), renders);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(login_window));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ui::find(login_window->surface().root(), "sign-in-notice").has_value(); }, 5000));
        const auto notice = *ui::find(login_window->surface().root(), "sign-in-notice");
        EXPECT_GT(notice.bounds.width, 100.f);
        EXPECT_GT(notice.bounds.height, 10.f);
        EXPECT_LT(notice.bounds.y, 100.f) << "at the top of the view";
        // The notice's text lies in its child elements, so the pieces are joined before searching
        // for the reason.
        std::string drawn;
        for (const auto& child : notice.element->children)
            if (child.has_text()) drawn += child.text();
        EXPECT_NE(drawn.find(c.reason), std::string::npos) << drawn;

        // Runs for the first case only, because the Chinese text expected below is the one for a
        // key that other accounts can read.
        if (n == 1) {
            // Chinese chosen in the page window reaches its sign-in window: its title, the
            // daemon's view and the reason, drawn with ink, in Chinese.
            NativeVopIrWindow* opener = page_of(registered(window_key));
            ASSERT_NE(opener, nullptr);
            opener->vop_set_locale("zh");
            // Looks the notice up again on each call, since a redraw may replace the elements. It
            // returns an empty string while there is no notice, so the wait simply goes on.
            auto notice_text = [&] {
                const auto found = ui::find(login_window->surface().root(), "sign-in-notice");
                std::string text;
                if (found)
                    for (const auto& child : found->element->children)
                        if (child.has_text()) text += child.text();
                return text;
            };
            // Reads the store afresh each time because a new locale brings a new sign-in store; a
            // pointer kept from before could be stale.
            auto submit_label = [&] {
                const VopJsonNode* node =
                    login->store() ? login->store()->find_node_by_id("login-submit") : nullptr;
                return node ? std::string(runtime::PropReader(*node).raw_text("label").value_or(""))
                            : std::string();
            };
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return login_window->windowTitle() == QStringLiteral("登录") &&
                           submit_label() == "登录" &&
                           notice_text().find("其他账户也能读取") != std::string::npos;
                },
                10000))
                << login_window->windowTitle().toStdString() << " / " << submit_label() << " / "
                << notice_text();
            QTest::qWait(100);
            const auto zh_notice = ui::find(login_window->surface().root(), "sign-in-notice");
            ASSERT_TRUE(zh_notice);
            const QImage shown = login_window->grab().toImage();
            // Element bounds are in logical units but the grabbed image is in device pixels. At a
            // ratio of 2, a notice starting at y 40 begins in row 80 of the image.
            const qreal scale = shown.devicePixelRatio();
            int ink = 0;
            for (int y = int(zh_notice->bounds.y * scale); y < int(zh_notice->bounds.bottom() * scale); ++y)
                for (int x = int(zh_notice->bounds.x * scale); x < int(zh_notice->bounds.right() * scale); ++x)
                    if (y < shown.height() && x < shown.width() && qGray(shown.pixel(x, y)) < 110) ++ink;
            EXPECT_GT(ink, 50) << "the Chinese reason is drawn";
            opener->vop_set_locale("en");
        }

        // A second window of the same daemon does not ask again for the same failure.
        delete login_window;
        // Deleting the window also destroyed the page inside it, so neither `login_window` nor
        // `login` may be used after this point.
        const std::string second = window_key + "-again";
        open_native_vop_ir_window(second, daemon->port(), "my-kel-computer", "home",
                                  WindowBounds{std::nullopt, std::nullopt, 900, 700});
        NativeVopIrWindow* again = page_of(registered(second));
        ASSERT_NE(again, nullptr);
        // Waits for the session answer first; before it, a missing sign-in window would prove
        // nothing. The fixed pause that follows leaves time for an unwanted window to open, as
        // absence cannot be polled for.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return again->store() &&
                       again->store()->page_session().session().find("authenticated") != nullptr;
            },
            20000));
        QTest::qWait(200);
        EXPECT_EQ(registered("login:" + second), nullptr);
    }
    std::ofstream(key_file, std::ios::trunc) << key;
    fs::permissions(key_file, fs::perms(0600));
}

// The sign-in web view window on screen, if one is open.
QWebEngineView* auth_view() {
    // A hidden view does not count, so waiting for null succeeds whether the window was hidden or
    // destroyed.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<QWebEngineView*>(w); view && view->isVisible()) return view;
    }
    return nullptr;
}

TEST_F(SignInWindows, BrowserSignInThroughTheWebViewStoresCredentials) {
    script(R"({"oauth":{"autoApprove":true}})");
    open_native_vop_ir_window("vop-ir:browser", daemon->port(), "my-kel-computer", "notes",
                              WindowBounds{std::nullopt, std::nullopt, 900, 700});
    NativeVopIrWindow* page = page_of(registered("vop-ir:browser"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->store() != nullptr; }, 20000));
    page->vop_start_browser_login("oauth");
    // The authorize page approves at once and redirects to the callback scheme.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->browser_login_in_flight(); }, 30000));
    // Checked once the sign-in is no longer in flight; the credentials are filed under the login
    // origin for this daemon's port. The web window may close a little later, so it has its own
    // wait.
    EXPECT_TRUE(auth::credentials(auth::login_origin(daemon->port())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth_view() == nullptr; }, 5000));
}

// No automatic approval is scripted here, so the consent page stays open until the test closes it.
TEST_F(SignInWindows, ClosingTheBrowserWindowIsASilentCancel) {
    open_native_vop_ir_window("vop-ir:cancel", daemon->port(), "my-kel-computer", "notes",
                              WindowBounds{std::nullopt, std::nullopt, 900, 700});
    NativeVopIrWindow* page = page_of(registered("vop-ir:cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->store() != nullptr; }, 20000));
    // Capture starts before the sign-in and ends after it is no longer in flight, so a failure
    // message printed in between is caught.
    testing::internal::CaptureStderr();
    page->vop_start_browser_login("oauth");
    ASSERT_TRUE(QTest::qWaitFor([] { return auth_view() != nullptr; }, 20000));
    // The consent page waits for the owner; the user closes the window instead.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return auth_view()->url().path().toStdString().find("/.well-known/service/") == 0; },
        20000));
    auth_view()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->browser_login_in_flight(); }, 10000));
    const std::string err = testing::internal::GetCapturedStderr();
    // Closing the window is a choice and not an error: the failure line must be absent, and no
    // credentials may be stored.
    EXPECT_EQ(err.find("kel-desktop: system-browser sign-in failed"), std::string::npos) << err;
    EXPECT_FALSE(auth::credentials(auth::login_origin(daemon->port())));
}

}  // namespace
