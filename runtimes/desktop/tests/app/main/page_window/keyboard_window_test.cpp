// The keyboard on real page windows under X, against a development daemon with its sample data:
// Tab and Enter walk the default app from its home to its Files page, through its native search
// field and out again, with the focus ring drawn only for the keyboard; Escape closes each
// closable thing of a page; the arrow keys move along a tab strip and through the photo viewer.

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <cstdlib>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/native.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

const fs::path kBuiltInApps = fs::path(KEL_REPO_ROOT) / "tinkets";

class KeyboardOnScreen : public DaemonSuite {
protected:
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    static void SetUpTestSuite() {
        ::setenv("KEL_STANDIN_SAMPLE_DATA", "1", 1);
        start_daemon();
        ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
        page_window::AppLoadEnv env = page_window::app_load_env();
        // The default app as shipped; the photos app's name stands for the app a test writes.
        env.bundled_tinket_dir = [written = app_dir()](std::string_view name) {
            return name == "my-kel-computer" ? kBuiltInApps / "my-kel-computer" / ".vop" : written;
        };
        page_window::app_load_env() = env;
    }
    void TearDown() override {
        delete window;
        DaemonSuite::TearDown();
    }

    // Opens the app in a real window, waits for its page to draw and gives it the keyboard.
    void open_on_screen(const std::string& app_id, std::string_view drawn) {
        std::tie(window, page) = open_real_window(
            "vop-ir:keyboard", port(), WindowBounds{80, 80, 1180, 760}, app_id, "keyboard");
        ASSERT_TRUE(window && page);
        ASSERT_TRUE(wait([&] { return page->store() && window->isVisible() && has(drawn); }))
            << "no " << drawn;
        window->raise();
        window->activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
        ASSERT_TRUE(wait([&] { return QApplication::activeWindow() == window; }));
    }
    bool wait(const std::function<bool()>& done) { return pump_until(executor, done); }
    std::string ids_with(std::string_view prefix) const {
        std::string out;
        auto visit = [&](auto& self, const ui::Element& e) -> void {
            if (e.id.starts_with(prefix)) out += " " + e.id;
            for (const auto& c : e.children) self(self, c);
        };
        visit(visit, window->surface().root());
        return out;
    }
    bool has(std::string_view id) const { return ui::find(window->surface().root(), id).has_value(); }
    void key(const char* name) { xdotool(executor, {"key", name}); }
    const std::string& focused() const { return window->surface().focused(); }
    // Presses Tab until the element has focus; false after `limit` presses. Each press is
    // waited for until the focus moves: xdotool returns once the X server has the key, which a
    // busy window may read later, and presses sent before it did would run past the element.
    bool tab_to(std::string_view id, int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            const std::string before = focused();
            key("Tab");
            if (!wait([&] { return !focused().empty() && focused() != before; })) return false;
            if (focused() == id) return true;
        }
        return false;
    }
    // The colour just outside the element's left edge, halfway down, as the window shows it.
    QColor left_of(std::string_view id) {
        auto found = ui::find(window->surface().root(), id);
        if (!found) return {};
        const QImage shown = window->grab().toImage();
        const qreal dpr = shown.devicePixelRatio();
        return shown.pixelColor(int((found->bounds.x - 1) * dpr),
                                int((found->bounds.y + found->bounds.height / 2) * dpr));
    }
    const core::JsonValue* state(const std::string& node, const std::string& key) const {
        const auto& states = page->store()->node_states().states();
        auto it = states.find(node);
        return it == states.end() ? nullptr : it->second.find(key);
    }
};

TEST_F(KeyboardOnScreen, TabAndEnterWalkTheDefaultAppFromHomeToFilesAndThroughItsSearchField) {
    ASSERT_NO_FATAL_FAILURE(open_on_screen("my-kel-computer", "vop-action-nav-files"));
    EXPECT_EQ(page->store()->page_session().current_page(), "home");
    const auto accent = ui::Color::rgb(renderer::page_theme(*page->store()).accent);
    const QColor ring(accent.r, accent.g, accent.b);

    // The rail comes first on the page: Home, then Files.
    key("Tab");
    ASSERT_TRUE(wait([&] { return focused() == "vop-action-nav-home"; })) << focused();
    key("Tab");
    ASSERT_TRUE(wait([&] { return focused() == "vop-action-nav-files"; })) << focused();
    ASSERT_TRUE(wait([&] { return left_of("vop-action-nav-files") == ring; }))
        << "the ring shows around the focused entry";
    EXPECT_NE(left_of("vop-action-nav-home"), ring);
    window->grab().save(QStringLiteral("keyboard_focus_ring.png"));

    key("Return");
    ASSERT_TRUE(wait([&] {
        return page->store()->page_session().current_page() == "files" &&
               has("vop-action-files-home");
    }));
    EXPECT_EQ(focused(), "vop-action-nav-files") << "the entry stays focused across the new page";

    // On to a text field, Notes' subject: Qt's keyboard focus moves into the native editor,
    // typing lands there, Tab leaves it for the next control and Shift+Tab comes back.
    ASSERT_TRUE(tab_to("vop-action-nav-notes")) << focused();
    key("Return");
    ASSERT_TRUE(wait([&] { return page->store()->page_session().current_page() == "notes"; }));
    ASSERT_TRUE(tab_to("native:notes-subject") || focused() == "notes-subject") << focused();
    ASSERT_TRUE(page->store()->text_fields().line_inputs().contains("notes-subject"));
    QWidget* editor = page->store()->text_fields().line_inputs().at("notes-subject")->widget();
    ASSERT_TRUE(wait([&] { return editor->hasFocus(); }));
    xdotool(executor, {"type", "--delay", "30", "notes"});
    ASSERT_TRUE(wait([&] {
        return page->store()->text_fields().line_inputs().at("notes-subject")->text() == "notes";
    }));
    key("Tab");
    ASSERT_TRUE(wait([&] { return !editor->hasFocus() && focused() != "native:notes-subject"; }))
        << focused();
    key("shift+Tab");
    ASSERT_TRUE(wait([&] { return editor->hasFocus(); }));

    // A click focuses without the ring.
    click_element(executor, *window, "vop-action-nav-notes");
    ASSERT_TRUE(wait([&] { return page->store()->page_session().current_page() == "notes"; }));
    EXPECT_FALSE(window->surface().focus_visible());
    EXPECT_NE(left_of("vop-action-nav-notes"), ring);
}

constexpr const char* kClosablesPage = R"({"id":"home","type":"view","props":{"direction":"column"},
    "children":[
      {"id":"h","type":"app-header","props":{"brand":{"title":"T"},
        "nav":{"groups":[{"label":"Less"},{"label":"More","columns":[{"title":"Col","items":[{"label":"Docs","href":"/docs"}]}]}]},
        "actions":[{"kind":"selector","value":"a","options":[{"value":"a","label":"A"},{"value":"b","label":"B"}]},
                   {"kind":"locale-switcher","locales":["en","zh"]}]}},
      {"id":"x","type":"hox-list","src":"/Documents","props":{"actions":["mkdir"]}},
      {"id":"tb","type":"view","props":{"mode":"tabs"},"children":[
        {"id":"t-one","type":"text","props":{"tabLabel":"One","content":"panel one"}},
        {"id":"t-two","type":"text","props":{"tabLabel":"Two","content":"panel two"}},
        {"id":"t-three","type":"text","props":{"tabLabel":"Three","content":"panel three"}}]}]})";

TEST_F(KeyboardOnScreen, EscapeClosesEachClosableThingAsItsCloseDoes) {
    write_app({{"home", kClosablesPage}});
    ASSERT_NO_FATAL_FAILURE(open_on_screen("kel-photos", "hox-act-mkdir-x"));
    struct EscapeCase {
        std::string what, opened, key;
        core::JsonValue open, closed;
    };
    for (const EscapeCase& c : std::vector<EscapeCase>{
             {"navigation group", "h-navgrp-panel-1", "__nav_group_open", core::JsonValue("grp-1"), core::JsonValue("")},
             {"selector menu", "h-sel-menu-0", "__selector_open_0", core::JsonValue(true), core::JsonValue(false)},
             {"locale popover", "h-loc-pop-1", "__hdr_loc_open_1", core::JsonValue(true), core::JsonValue(false)}}) {
        page->vop_set_node_state("h", c.key, c.open);
        ASSERT_TRUE(wait([&] { return has(c.opened); })) << c.what << ids_with("h-");
        // The opened menu holds the focus, so Tab stays in it.
        ASSERT_TRUE(wait([&] { return !focused().empty(); })) << c.what;
        key("Escape");
        ASSERT_TRUE(wait([&] { return !has(c.opened); })) << c.what;
        ASSERT_TRUE(state("h", c.key)) << c.what;
        EXPECT_EQ(*state("h", c.key), c.closed) << c.what;
    }

    // The new-folder form, from inside its native field: the field passes Escape on to the bar.
    page->vop_explorer_open_mkdir("x", window);
    ASSERT_TRUE(wait([&] {
        return has("hox-mkdir-bar-x") &&
               page->store()->text_fields().line_inputs().contains("__list_mkdir::x");
    }));
    QWidget* field = page->store()->text_fields().line_inputs().at("__list_mkdir::x")->widget();
    page->vop_focus_input("__list_mkdir::x", window);
    ASSERT_TRUE(wait([&] { return field->hasFocus(); }));
    key("Escape");
    ASSERT_TRUE(wait([&] { return !has("hox-mkdir-bar-x"); }));
    // Escape with nothing open closes nothing and leaves the page as it was.
    key("Escape");
    key("Tab");
    ASSERT_TRUE(wait([&] { return !focused().empty(); }));
    EXPECT_TRUE(has("hox-act-mkdir-x"));
}

TEST_F(KeyboardOnScreen, ArrowsMoveAlongTheTabsAndEnterOpensOne) {
    write_app({{"home", kClosablesPage}});
    ASSERT_NO_FATAL_FAILURE(open_on_screen("kel-photos", "tab-tb-0"));
    ASSERT_TRUE(tab_to("tab-tb-0")) << focused();
    key("Right");
    ASSERT_TRUE(wait([&] { return focused() == "tab-tb-1"; })) << focused();
    key("Right");
    key("Right");
    ASSERT_TRUE(wait([&] { return focused() == "tab-tb-0"; })) << "wraps: " << focused();
    key("Left");
    ASSERT_TRUE(wait([&] { return focused() == "tab-tb-2"; })) << focused();
    key("Return");
    ASSERT_TRUE(wait([&] {
        auto it = page->store()->list_controls().active_tabs().find("tb");
        return it != page->store()->list_controls().active_tabs().end() && it->second == 2;
    }));
    EXPECT_EQ(focused(), "tab-tb-2");
}

constexpr const char* kPhotosPage = R"({"id":"home","type":"view","props":{"direction":"column"},
    "children":[
      {"id":"photos","type":"hox-list","src":"/Photos","props":{"layout":"grid"}},
      {"id":"viewer","type":"overlay","props":{"mode":"lightbox","source":"photos","open":false}}]})";

TEST_F(KeyboardOnScreen, ArrowsStepThroughThePhotoViewerAndEscapeClosesIt) {
    write_app({{"home", kPhotosPage}});
    ASSERT_NO_FATAL_FAILURE(open_on_screen("kel-photos", "hox-grid-photos-2"));
    click_element(executor, *window, "hox-grid-photos-1");
    auto selected = [&] {
        auto it = page->store()->list_controls().selections().find("photos");
        return it == page->store()->list_controls().selections().end() ? std::string() : it->second;
    };
    ASSERT_TRUE(wait([&] { return !selected().empty(); }));
    const std::string first = selected();

    page->vop_set_node_state("viewer", "open", core::JsonValue(true));
    QPointer<QWidget> viewer;
    ASSERT_TRUE(wait([&] {
        auto it = page->overlay_windows().find("viewer");
        if (it != page->overlay_windows().end() && it->second && it->second->isVisible())
            viewer = it->second;
        return !viewer.isNull();
    }));
    viewer->raise();
    viewer->activateWindow();
    xdotool(executor, {"windowfocus", "--sync", QString::number(viewer->winId())});
    ASSERT_TRUE(wait([&] { return QApplication::activeWindow() == viewer; }));

    key("Right");
    ASSERT_TRUE(wait([&] { return selected() != first; }));
    const std::string second = selected();
    key("Right");
    ASSERT_TRUE(wait([&] { return selected() != second; }));
    key("Left");
    key("Left");
    ASSERT_TRUE(wait([&] { return selected() == first; })) << selected();
    key("Escape");
    ASSERT_TRUE(wait([&] { return viewer.isNull() || !viewer->isVisible(); }));
    ASSERT_TRUE(state("viewer", "open"));
    EXPECT_EQ(*state("viewer", "open"), core::JsonValue(false));
}

}  // namespace
}  // namespace page_window_tests
