// Who is signed in, in the real windows of the built-in apps against the development daemon with
// its sign-in gate, signed in as the owner the way the program signs in at start: the header's
// user menu names the owner, Sign out there turns every window of that daemon to the sign-in
// path, and signing in again with the access key brings the data back; the menu's account pages
// are drawn, and each has its way back.

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "net/auth/credentials.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/owner_key.hpp"
#include "net/auth/secret_backend.hpp"
#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "support/oauth_consent.hpp"
#include "support/window_ink.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

const fs::path kAccountApps = fs::path(KEL_REPO_ROOT) / "tinkets";

class AccountWindows : public DaemonSuite {
protected:
    static void SetUpTestSuite() {
        ::setenv("KEL_STANDIN_SAMPLE_DATA", "1", 1);
        start_daemon({}, Access::SignedIn, true);
        ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        reset_control();
        // The daemon names the account's owner unless told; these tests name theirs.
        control("/_standin/script", R"({"identity":{"displayName":"Test Owner"}})");
        page_window::AppLoadEnv env = page_window::app_load_env();
        env.vaultrin_dir = [] { return std::optional(kAccountApps / "vaultrin" / ".vop"); };
        env.bundled_tinket_dir = [](std::string_view name) {
            return std::optional(kAccountApps / std::string(name) / ".vop");
        };
        page_window::app_load_env() = env;
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QApplication::processEvents();
        executor.run_pending();
        DaemonSuite::TearDown();
    }

    struct Shown {
        ui::Window* window = nullptr;
        NativeVopIrWindow* page = nullptr;
    };
    Shown open_app(const std::string& app, const std::string& key, int x) {
        auto [window, page] = open_real_window(key, port(), WindowBounds{x, 40, 1100, 760}, app, app);
        EXPECT_TRUE(window && page);
        if (page) { EXPECT_TRUE(pump_until(executor, [&] { return page->store() != nullptr; })); }
        return {window, page};
    }
    static std::optional<ui::Found> drawn(ui::Window& window, std::string_view id) {
        return ui::find(window.surface().root(), id);
    }
    static std::string drawn_text(ui::Window& window, std::string_view id) {
        auto found = drawn(window, id);
        return found ? test_support::element_text(*found->element) : std::string();
    }
    void click(ui::Window& window, std::string_view id) {
        ASSERT_TRUE(pump_until(executor, [&] { return drawn(window, id).has_value(); })) << id;
        click_element(executor, window, id);
    }
    // Dark pixels (text ink) inside the element's box on screen.
    static int ink(ui::Window& window, const ui::Rect& r) {
        return test_support::dark_pixels_on_screen(window, r);
    }
    // The id of the drawn user-menu row whose text is `label`.
    static std::string menu_row(ui::Window& window, std::string_view label) {
        for (int r = 0; r < 12; ++r) {
            const std::string id = "account-um-item-0-" + std::to_string(r);
            if (drawn_text(window, id) == label) return id;
        }
        return "(no row " + std::string(label) + ")";
    }
    // Presses a key combination in the window, after bringing it to the front.
    void press(ui::Window& window, const char* keys) {
        window.raise();
        window.activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(window.winId())});
        xdotool(executor, {"key", keys});
    }
    // Opens the user menu and chooses the row with this label.
    void choose_from_user_menu(ui::Window& window, std::string_view label) {
        click(window, "account-user-menu-0");
        ASSERT_TRUE(pump_until(executor, [&] { return !menu_row(window, label).starts_with("("); }))
            << label;
        click(window, menu_row(window, label));
    }
    // The daemon page shown, by its heading in ink under the back bar; "" while the app page shows.
    std::string shown_daemon_page(ui::Window& window, const NativeVopIrWindow& page) {
        const VopRuntimeStore* store = page.store();
        if (!store || !store->page_session().is_daemon_page() || !drawn(window, "vop-back-btn"))
            return "";
        return store->page_session().current_page();
    }
    // The app opened signed out, and its user menu's Login clicked.
    Shown open_and_click_login(const std::string& key) {
        Shown app = open_app("my-kel-computer", key, 20);
        EXPECT_TRUE(pump_until(executor, [&] {
            return drawn_text(*app.window, "account-user-menu-login-0") == "Login";
        }));
        click(*app.window, "account-user-menu-login-0");
        return app;
    }
    static QWidget* sign_in_widget(const NativeVopIrWindow& opener) {
        std::lock_guard lock(window_registry::REG().mutex);
        auto it = window_registry::REG().windows.find("login:" + opener.window_key());
        return it == window_registry::REG().windows.end() ? nullptr
                                                          : qobject_cast<QWidget*>(it->second.data());
    }
};

TEST_F(AccountWindows, TheUserMenuNamesTheOwnerSignsOutEveryWindowAndSigningInBringsTheDataBack) {
    // Signed in as the program signs in when it starts its daemon: with the home's access key.
    ASSERT_EQ(auth::ensure_owner_session(port(), daemon->home(), auth::Listener::OwnAccount),
              std::nullopt);
    Shown notes = open_app("my-kel-computer", "vop-ir:account-notes", 20);
    click(*notes.window, "vop-action-nav-notes");
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*notes.window, "view-notes-saved").find("Welcome.md") != std::string::npos;
    })) << drawn_text(*notes.window, "view-notes-saved");
    Shown storage = open_app("vaultrin", "vop-ir:account-storage", 700);
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*storage.window, "view-files-main").find("Photos") != std::string::npos;
    }));

    // The avatar shows the owner's initials; its menu names the owner, in ink.
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*notes.window, "account-user-menu-0").starts_with("TO");
    })) << drawn_text(*notes.window, "view-account-bar");
    click(*notes.window, "account-user-menu-0");
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*notes.window, "account-user-menu-panel-0").starts_with("Test Owner");
    })) << drawn_text(*notes.window, "account-user-menu-panel-0");
    const auto panel = drawn(*notes.window, "account-user-menu-panel-0");
    ASSERT_TRUE(panel);
    const auto avatar = drawn(*notes.window, "account-user-menu-0");
    EXPECT_LE(panel->bounds.x + panel->bounds.width, avatar->bounds.x + avatar->bounds.width + 0.5f)
        << "the panel hangs from the avatar's right edge";
    EXPECT_GT(panel->bounds.x, 0.f) << "the panel stays inside the window";
    EXPECT_GT(ink(*notes.window, panel->bounds), 80) << "the name and the rows are drawn";

    const std::string sign_out = menu_row(*notes.window, "Sign Out");
    click(*notes.window, sign_out);
    // Every window of the daemon shows the sign-in path: the header's Login button and the lists'
    // reason with a Sign in button.
    for (const Shown* shown : {&notes, &storage}) {
        ASSERT_TRUE(pump_until(executor, [&] {
            return drawn_text(*shown->window, "account-user-menu-login-0") == "Login";
        })) << drawn_text(*shown->window, "view-account-bar");
    }
    EXPECT_FALSE(auth::credentials(auth::login_origin(port())));
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*notes.window, "hox-failure-notes-list").starts_with("Not signed in") &&
               drawn(*notes.window, "hox-sign-in-notes-list").has_value();
    })) << drawn_text(*notes.window, "view-notes-saved");
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*storage.window, "hox-failure-files").starts_with("Not signed in");
    })) << drawn_text(*storage.window, "view-files-main");
    EXPECT_GT(ink(*notes.window, drawn(*notes.window, "hox-failure-notes-list")->bounds), 20);

    // Login opens the sign-in window; the access key signs in and both windows fetch again.
    click(*notes.window, "account-user-menu-login-0");
    QPointer<QWidget> sign_in;
    ASSERT_TRUE(pump_until(executor, [&] {
        sign_in = sign_in_widget(*notes.page);
        return sign_in && sign_in->isVisible();
    }));
    auto* login_page = sign_in->findChild<NativeVopIrWindow*>();
    ASSERT_NE(login_page, nullptr);
    QWidget* key_field = nullptr;
    ASSERT_TRUE(pump_until(executor, [&] {
        const VopRuntimeStore* store = login_page->store();
        if (!store) return false;
        const ui::NativeEditorRef editor = store->text_fields().line_input("login-claim-key");
        key_field = editor ? editor->widget() : nullptr;
        return key_field && key_field->isVisible();
    }));
    click_to_focus(executor, sign_in, key_field);
    xdotool(executor, {"type", "--delay", "5", "--", QString::fromStdString(
                                                   test_support::daemon_access_key(daemon->home()))});
    auto* login_window = qobject_cast<ui::Window*>(sign_in.data());
    ASSERT_NE(login_window, nullptr);
    click(*login_window, "vop-action-login-claim-regen-btn");
    ASSERT_TRUE(pump_until(executor, [&] { return sign_in.isNull() || !sign_in->isVisible(); }))
        << "signing in closes the sign-in window";
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*notes.window, "view-notes-saved").find("Welcome.md") != std::string::npos &&
               drawn_text(*storage.window, "view-files-main").find("Photos") != std::string::npos;
    })) << drawn_text(*notes.window, "view-notes-saved");
    EXPECT_TRUE(pump_until(executor, [&] {
        return drawn_text(*notes.window, "account-user-menu-0").starts_with("TO") &&
               drawn_text(*storage.window, "account-user-menu-0").starts_with("TO");
    }));
}

// The first element of the tree whose id begins with the prefix, or none.
const ui::Element* first_with_prefix(const ui::Element& e, std::string_view prefix) {
    if (e.id.starts_with(prefix)) return &e;
    for (const auto& c : e.children)
        if (const ui::Element* found = first_with_prefix(c, prefix)) return found;
    return nullptr;
}

// Unless told otherwise, the daemon names the owner after the account running it, and the user
// menu shows that name.
TEST_F(AccountWindows, TheUserMenuNamesTheAccountsOwner) {
    control("/_standin/script", R"({"identity":{"displayName":null}})");
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::string gecos = account->pw_gecos ? account->pw_gecos : "";
    std::string name = gecos.substr(0, gecos.find(','));
    if (name.empty()) name = account->pw_name;
    ASSERT_EQ(auth::ensure_owner_session(port(), daemon->home(), auth::Listener::OwnAccount),
              std::nullopt);
    Shown app = open_app("my-kel-computer", "vop-ir:account-owner-name", 20);
    click(*app.window, "account-user-menu-0");
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*app.window, "account-user-menu-panel-0").starts_with(name);
    })) << drawn_text(*app.window, "account-user-menu-panel-0") << " (the account is " << name << ")";
    EXPECT_GT(ink(*app.window, drawn(*app.window, "account-user-menu-panel-0")->bounds), 80);
}

// A page's own text naming the user is drawn again, in ink, once they sign in, though nothing
// else of the page changes.
TEST_F(AccountWindows, AGreetingNamingTheUserIsDrawnOnceTheySignIn) {
    const fs::path app_dir = apps.path() / "greeting" / ".vop";
    write_file(app_dir / "app.json", R"({"defaultPage":"home","title":"Greeting","locales":["en"],"mode":"light",
        "pages":{"home":{"tree":"pages/home.json"}}})");
    write_file(app_dir / "pages" / "home.json", R"({"id":"home","type":"view","children":[
        {"id":"greeting","type":"view","props":{"style":{"padding":"12px"}},"children":[
          {"id":"hello","type":"text","props":{"content":"Hello ${session.displayName}!"}}]}]})");
    // The window's app is this one in place of the shipped start app.
    page_window::AppLoadEnv env = page_window::app_load_env();
    env.bundled_tinket_dir = [app_dir](std::string_view) { return std::optional(app_dir); };
    page_window::app_load_env() = env;

    Shown app = open_app("my-kel-computer", "vop-ir:account-greeting", 20);
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*app.window, "view-greeting") == "Hello !";
    })) << drawn_text(*app.window, "view-greeting");
    const int ink_before = ink(*app.window, drawn(*app.window, "view-greeting")->bounds);

    ASSERT_EQ(auth::ensure_owner_session(port(), daemon->home(), auth::Listener::OwnAccount),
              std::nullopt);
    app.page->refresh_session();
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*app.window, "view-greeting") == "Hello Test Owner!";
    })) << drawn_text(*app.window, "view-greeting");
    EXPECT_TRUE(pump_until(executor, [&] {
        return ink(*app.window, drawn(*app.window, "view-greeting")->bounds) > ink_before + 20;
    })) << "the name is drawn: " << ink_before << " dark pixels before it";
}

// "My" and "Site admin" open the daemon's own pages, drawn; a link goes on to the next page, and
// Alt+Left, Escape and the back control each return to the page the person came from.
TEST_F(AccountWindows, TheAccountPagesAreDrawnAndEveryWayBackReturns) {
    ASSERT_EQ(auth::ensure_owner_session(port(), daemon->home(), auth::Listener::OwnAccount),
              std::nullopt);
    Shown app = open_app("my-kel-computer", "vop-ir:account-pages", 20);
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*app.window, "account-user-menu-0").starts_with("TO");
    }));
    EXPECT_FALSE(drawn(*app.window, "vop-back-btn")) << "the app page has its own header";

    choose_from_user_menu(*app.window, "My");
    ASSERT_TRUE(pump_until(executor, [&] { return shown_daemon_page(*app.window, *app.page) == "my"; }));
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*app.window, "view-my").starts_with("My account");
    })) << drawn_text(*app.window, "view-my");
    EXPECT_NE(drawn_text(*app.window, "view-my").find("Signed in as Test Owner (owner)"),
              std::string::npos);
    EXPECT_FALSE(first_with_prefix(app.window->surface().root(), "vop-fallback-"));
    EXPECT_GT(ink(*app.window, drawn(*app.window, "view-my")->bounds), 200) << "the page is drawn";
    EXPECT_GT(ink(*app.window, drawn(*app.window, "vop-back-btn")->bounds), 10);

    // On to Site admin through the page's own link, then Alt+Left back to My, Escape to the app.
    click(*app.window, "vop-action-my-admin");
    ASSERT_TRUE(pump_until(executor, [&] { return shown_daemon_page(*app.window, *app.page) == "admin"; }));
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text(*app.window, "view-admin").starts_with("Site admin");
    }));
    press(*app.window, "alt+Left");
    ASSERT_TRUE(pump_until(executor, [&] { return shown_daemon_page(*app.window, *app.page) == "my"; }))
        << "Alt+Left returns to the page before";
    // Backspace, with no text field focused, goes back too.
    click(*app.window, "vop-action-my-admin");
    ASSERT_TRUE(pump_until(executor, [&] { return shown_daemon_page(*app.window, *app.page) == "admin"; }));
    press(*app.window, "BackSpace");
    ASSERT_TRUE(pump_until(executor, [&] { return shown_daemon_page(*app.window, *app.page) == "my"; }))
        << "Backspace returns to the page before";
    press(*app.window, "Escape");
    ASSERT_TRUE(pump_until(executor, [&] {
        return !app.page->store()->page_session().is_daemon_page() &&
               drawn_text(*app.window, "account-user-menu-0").starts_with("TO");
    })) << "Escape returns to the app page";
    EXPECT_FALSE(drawn(*app.window, "vop-back-btn"));

    // Site admin from the menu, and the back control.
    choose_from_user_menu(*app.window, "Site admin");
    ASSERT_TRUE(pump_until(executor, [&] { return shown_daemon_page(*app.window, *app.page) == "admin"; }));
    click(*app.window, "vop-back-btn");
    ASSERT_TRUE(pump_until(executor, [&] {
        return !app.page->store()->page_session().is_daemon_page() &&
               drawn(*app.window, "account-user-menu-0");
    })) << "the back control returns to the app page";
}

// A daemon page built on a node the program does not draw says so, and the way back still works.
TEST_F(AccountWindows, ADaemonPageThatCannotBeDrawnSaysWhy) {
    write_file(daemon->root() / ".daemon/pages/my.json",
               R"({"root":{"id":"my","type":"column","props":{},"children":[]},"title":"Mine"})");
    ASSERT_EQ(auth::ensure_owner_session(port(), daemon->home(), auth::Listener::OwnAccount),
              std::nullopt);
    Shown app = open_app("my-kel-computer", "vop-ir:account-undrawable", 20);
    ASSERT_TRUE(pump_until(executor, [&] { return drawn(*app.window, "account-user-menu-0").has_value(); }));
    choose_from_user_menu(*app.window, "My");
    ASSERT_TRUE(pump_until(executor, [&] { return drawn(*app.window, "vop-undrawable-page").has_value(); }));
    const std::string said = drawn_text(*app.window, "vop-undrawable-page");
    EXPECT_NE(said.find("cannot be shown"), std::string::npos) << said;
    EXPECT_NE(said.find("\u201ccolumn\u201d node"), std::string::npos) << said;
    EXPECT_GT(ink(*app.window, drawn(*app.window, "vop-undrawable-page")->bounds), 200);
    press(*app.window, "Escape");
    ASSERT_TRUE(
        pump_until(executor, [&] { return !app.page->store()->page_session().is_daemon_page(); }));
    fs::remove(daemon->root() / ".daemon/pages/my.json");
}

// The sign-in view has the same way back: Escape closes the sign-in window it was opened in.
TEST_F(AccountWindows, EscapeLeavesTheSignInView) {
    Shown app = open_and_click_login("vop-ir:account-sign-in-back");
    QPointer<QWidget> sign_in;
    ASSERT_TRUE(pump_until(executor, [&] {
        sign_in = sign_in_widget(*app.page);
        auto* window = qobject_cast<ui::Window*>(sign_in.data());
        return window && window->isVisible() && drawn(*window, "vop-back-btn");
    }));
    auto* login_window = qobject_cast<ui::Window*>(sign_in.data());
    EXPECT_GT(ink(*login_window, drawn(*login_window, "vop-back-btn")->bounds), 10);
    press(*login_window, "Escape");
    ASSERT_TRUE(pump_until(executor, [&] { return sign_in.isNull() || !sign_in->isVisible(); }))
        << "Escape closes the sign-in window";
    EXPECT_TRUE(drawn(*app.window, "account-user-menu-login-0"));
}

// In a sign-in field Backspace edits the text and leaves the view where it is; Escape still
// leaves the view, the field focused or not.
TEST_F(AccountWindows, InASignInFieldBackspaceEditsAndEscapeLeaves) {
    Shown app = open_and_click_login("vop-ir:account-sign-in-field");
    QPointer<QWidget> sign_in;
    QLineEdit* key_field = nullptr;
    ASSERT_TRUE(pump_until(executor, [&] {
        sign_in = sign_in_widget(*app.page);
        auto* login_page = sign_in ? sign_in->findChild<NativeVopIrWindow*>() : nullptr;
        const VopRuntimeStore* store = login_page ? login_page->store() : nullptr;
        const ui::NativeEditorRef editor =
            store ? store->text_fields().line_input("login-claim-key") : nullptr;
        key_field = editor ? qobject_cast<QLineEdit*>(editor->widget()) : nullptr;
        return key_field && key_field->isVisible();
    }));
    click_to_focus(executor, sign_in, key_field);
    xdotool(executor, {"type", "--delay", "5", "--", "abc"});
    xdotool(executor, {"key", "BackSpace"});
    ASSERT_TRUE(pump_until(executor, [&] { return key_field->text() == "ab"; })) << key_field->text().toStdString();
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pump_until(executor, [&] { return std::chrono::steady_clock::now() > settle; });
    ASSERT_FALSE(sign_in.isNull());
    EXPECT_TRUE(sign_in->isVisible()) << "Backspace in the field only edits it";
    ASSERT_TRUE(key_field->hasFocus());
    xdotool(executor, {"key", "Escape"});
    ASSERT_TRUE(pump_until(executor, [&] { return sign_in.isNull() || !sign_in->isVisible(); }))
        << "Escape in the field closes the sign-in window";
}

// A first start signed in as the owner: every view of the photos app loads its lists on its first
// visit, with no Retry to click.
TEST_F(AccountWindows, EveryPhotosViewLoadsOnItsFirstVisitWithoutARetry) {
    ASSERT_EQ(auth::ensure_owner_session(port(), daemon->home(), auth::Listener::OwnAccount),
              std::nullopt);
    Shown photos = open_app("kel-photos", "vop-ir:account-photos", 40);
    for (const char* view : {"library", "places", "footprint", "passport", "cameras", "highlights",
                             "memories", "albums", "people", "privacy"}) {
        SCOPED_TRACE(view);
        click(*photos.window, std::string("vop-action-nav-") + view);
        ASSERT_TRUE(pump_until(executor, [&] {
            const auto state = photos.page->store()->node_states().states().find("ostrivel-shell");
            const auto* shown = state == photos.page->store()->node_states().states().end()
                                    ? nullptr
                                    : state->second.find("view");
            return shown && shown->is_string() && shown->as_string() == view;
        })) << "the click shows the view";
        ASSERT_TRUE(pump_until(executor, [&] {
            const VopRuntimeStore* store = photos.page->store();
            return store && store->file_cache().fetch_requested().empty() &&
                   store->collect_uncached_hox_paths().empty();
        })) << "the view's lists are fetched";
        const VopRuntimeStore& store = *photos.page->store();
        EXPECT_TRUE(store.file_cache().list_fetch_failures().empty())
            << *store.file_cache().list_fetch_failures().begin();
        pump_until(executor, [&] { return !first_with_prefix(photos.window->surface().root(), "hox-retry-"); });
        const ui::Element* retry = first_with_prefix(photos.window->surface().root(), "hox-retry-");
        EXPECT_EQ(retry, nullptr) << (retry ? retry->id : std::string());
    }
}

}  // namespace
}  // namespace page_window_tests

