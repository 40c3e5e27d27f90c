// The showcase's window-manager page as shipped, in a real page window on the X server: a person
// drags a floating window by its title bar, closes one and brings it back from the taskbar, and
// switches the surfaces to tabs and picks one. Pointer input goes through xdotool; what is checked
// is the drawn element tree, the window manager's node state and the window's pixels.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>

#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

const fs::path kShowcaseApp = fs::path(KEL_REPO_ROOT) / "tinkets" / "showcase-dsl" / ".vop";

std::string drawn_words(const ui::Element& e) {
    std::string out = e.has_text() ? e.text() + " " : std::string();
    for (const auto& c : e.children) out += drawn_words(c);
    return out;
}

// The ids of the tree in drawing order.
std::vector<std::string> ids_in_order(const ui::Element& e) {
    std::vector<std::string> out;
    if (!e.id.empty()) out.push_back(e.id);
    for (const auto& c : e.children)
        for (auto& id : ids_in_order(c)) out.push_back(std::move(id));
    return out;
}

class ShowcaseWindowManager : public PageWindowFixture {
protected:
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        page_window::AppLoadEnv env = page_window::app_load_env();
        env.showcase_dir = [] { return std::optional(kShowcaseApp); };
        page_window::app_load_env() = env;
        std::tie(window, page) = open_real_window("vop-ir:showcase-wm", 0,
                                                  WindowBounds{40, 40, 1440, 900}, "showcase-dsl",
                                                  "showcase-dsl");
        ASSERT_TRUE(window && page);
        ASSERT_TRUE(pump_until(executor, [&] { return page->store() != nullptr; }));
        click("vop-action-nav-wm");
        ASSERT_TRUE(pump_until(executor, [&] { return drawn(kEditorBar).has_value(); }))
            << drawn_words(window->surface().root());
    }
    void TearDown() override {
        delete window;
        PageWindowFixture::TearDown();
    }

    static constexpr std::string_view kEditorBar = "wm-title-wm-demo-editor-0";

    std::optional<ui::Found> drawn(std::string_view id) const {
        return ui::find(window->surface().root(), id);
    }
    void click(std::string_view id) {
        ASSERT_TRUE(pump_until(executor, [&] { return drawn(id).has_value(); })) << id;
        click_element(executor, *window, id);
    }
    const core::JsonValue* wm_state(const std::string& key) const {
        const auto& states = page->store()->node_states().states();
        auto it = states.find("wm-demo");
        return it == states.end() ? nullptr : it->second.find(key);
    }
    bool dragging() const {
        return page->store()->view_tables().wm_drag().with(
            [](const auto& d) { return d != nullptr; });
    }
    QPoint on_screen(float x, float y) const { return window->mapToGlobal(QPoint(int(x), int(y))); }
    void pointer(const char* what, QPoint at) {
        xdotool(executor, {"mousemove", QString::number(at.x()), QString::number(at.y()), what, "1"});
    }
    QImage picture() const {
        return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    }
};

TEST_F(ShowcaseWindowManager, ATitleBarDragMovesTheWindowAndItStaysWhereItWasDropped) {
    const ui::Rect bar = drawn(kEditorBar)->bounds;
    const ui::Rect body = drawn("wm-body-wm-demo-editor-0")->bounds;
    // The middle of the bar: right of the controls and the title, left of the nudge arrows.
    const QPoint press = on_screen(bar.x + bar.width / 2, bar.y + bar.height / 2);
    window->raise();
    window->activateWindow();
    xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
    pointer("mousedown", press);
    ASSERT_TRUE(pump_until(executor, [&] { return dragging(); }));
    // The frame follows the pointer once it has drawn with the drag.
    ASSERT_TRUE(pump_until(executor, [&] {
        return window->surface().root().handlers &&
               !window->surface().root().handlers->move_anywhere.empty();
    }));
    xdotool(executor, {"mousemove", QString::number(press.x() + 60),
                       QString::number(press.y() + 30)});
    xdotool(executor, {"mousemove", QString::number(press.x() + 120),
                       QString::number(press.y() + 60)});
    ASSERT_TRUE(pump_until(executor, [&] {
        const auto* x = wm_state("__wm_x_editor-0");
        const auto* y = wm_state("__wm_y_editor-0");
        return x && y && x->as_f64() == 24 + 120 && y->as_f64() == 20 + 60;
    }));
    pointer("mouseup", press + QPoint(120, 60));
    ASSERT_TRUE(pump_until(executor, [&] { return !dragging(); }));

    // The whole window moved with its bar, and the dragged window is the focused one.
    ASSERT_TRUE(pump_until(executor, [&] {
        auto moved = drawn(kEditorBar);
        return moved && moved->bounds.x == bar.x + 120 && moved->bounds.y == bar.y + 60;
    }));
    const ui::Rect moved_body = drawn("wm-body-wm-demo-editor-0")->bounds;
    EXPECT_EQ(moved_body.x, body.x + 120);
    EXPECT_EQ(moved_body.y, body.y + 60);
    EXPECT_EQ(*wm_state("__wm_active"), core::JsonValue(std::string("editor-0")));
    // Its text is drawn where the window now is.
    const ui::Element* line = element_with_text(*drawn("wm-body-wm-demo-editor-0")->element,
                                                "Line two of the editor");
    ASSERT_NE(line, nullptr);
    EXPECT_GE(line->layout.bounds.x, moved_body.x);
    EXPECT_GT(ink_in(picture(), line->layout.bounds), 30);

    // Moving the pointer afterwards, without a button, moves nothing.
    xdotool(executor, {"mousemove", QString::number(press.x() + 300),
                       QString::number(press.y() + 200)});
    click("vop-action-wm-show-floating");  // an ordering barrier: a later event that must land
    executor.run_pending();
    EXPECT_EQ(wm_state("__wm_x_editor-0")->as_f64(), 144.0);
    EXPECT_EQ(wm_state("__wm_y_editor-0")->as_f64(), 80.0);
}

TEST_F(ShowcaseWindowManager, ClosingAWindowTakesItAwayAndItsTaskbarItemBringsItBack) {
    ASSERT_TRUE(drawn("wm-title-wm-demo-notes-1"));
    ASSERT_TRUE(drawn("wm-close-wm-demo-notes-1"));
    // The status surface is a system window: it has no close button.
    EXPECT_TRUE(drawn("wm-title-wm-demo-status-3"));
    EXPECT_FALSE(drawn("wm-close-wm-demo-status-3"));

    // Notes lies partly under the windows after it: its taskbar item brings it to the front.
    click("wm-dock-wm-demo-notes-1");
    ASSERT_TRUE(pump_until(executor, [&] {
        const auto* active = wm_state("__wm_active");
        return active && *active == core::JsonValue(std::string("notes-1"));
    }));
    ASSERT_TRUE(pump_until(executor, [&] {
        // Drawn after the status window it overlaps, so on top of it.
        const auto order = ids_in_order(window->surface().root());
        auto at = [&](std::string_view id) { return std::ranges::find(order, id) - order.begin(); };
        return at("wm-title-wm-demo-notes-1") > at("wm-title-wm-demo-status-3") &&
               at("wm-title-wm-demo-notes-1") < std::ptrdiff_t(order.size());
    }));
    click("wm-close-wm-demo-notes-1");
    ASSERT_TRUE(pump_until(executor, [&] { return !drawn("wm-title-wm-demo-notes-1"); }));
    EXPECT_EQ(*wm_state("__wm_closed_notes-1"), core::JsonValue(true));
    EXPECT_EQ(element_with_text(window->surface().root(), "Buy milk"), nullptr);
    const auto item = drawn("wm-dock-wm-demo-notes-1");
    ASSERT_TRUE(item);
    EXPECT_EQ(drawn_words(*item->element), "\uFF0B Notes ");

    click("wm-dock-wm-demo-notes-1");
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("wm-title-wm-demo-notes-1").has_value(); }));
    EXPECT_EQ(*wm_state("__wm_closed_notes-1"), core::JsonValue(false));
    EXPECT_EQ(*wm_state("__wm_active"), core::JsonValue(std::string("notes-1")));
    EXPECT_EQ(drawn_words(*drawn("wm-dock-wm-demo-notes-1")->element), "Notes ");
}

TEST_F(ShowcaseWindowManager, TabsShowOneSurfaceAtATimeAndAClickedTabShowsItsOwn) {
    click("vop-action-wm-show-single");
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("wm-single-wm-demo-log-2").has_value(); }));
    EXPECT_FALSE(drawn(kEditorBar)) << "no floating windows under tabs";
    // The first surface is shown at first.
    std::string shown = drawn_words(window->surface().root());
    EXPECT_NE(shown.find("Line two of the editor"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("12:01 ready"), std::string::npos) << shown;

    click("wm-single-wm-demo-log-2");
    ASSERT_TRUE(pump_until(executor, [&] {
        return element_with_text(window->surface().root(), "12:01 ready") != nullptr;
    }));
    shown = drawn_words(window->surface().root());
    EXPECT_EQ(shown.find("Line two of the editor"), std::string::npos) << shown;
    EXPECT_EQ(*wm_state("__wm_active"), core::JsonValue(std::string("log-2")));
    // The log's lines are drawn below the tab strip, in ink.
    const ui::Rect tab = drawn("wm-single-wm-demo-log-2")->bounds;
    const ui::Element* line = element_with_text(window->surface().root(), "12:01 ready");
    EXPECT_GT(line->layout.bounds.y, tab.y + tab.height);
    ASSERT_TRUE(pump_until(executor, [&] { return ink_in(picture(), line->layout.bounds) > 30; }));

    // Back to floating windows: the switcher above the stage and the page's own button agree.
    click("vop-action-wm-show-floating");
    ASSERT_TRUE(pump_until(executor, [&] { return drawn(kEditorBar).has_value(); }));
    EXPECT_TRUE(drawn("wm-strat-wm-demo-floating"));
}

}  // namespace
}  // namespace page_window_tests
