// A floating window dragged by its title bar inside an overlay window on the X server: the drag
// moves that window in the overlay, in the overlay's own coordinates, and once it ends a
// left-button drag in the page window writes nothing.

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <cstdlib>

#include "app/main/page_window/native_overlay_window.hpp"
#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/window_manager/wm_drag.hpp"

namespace page_window_tests {
namespace {

// The overlay starts closed, so its window appears only once a test sets "open". The floating
// strategy is given as node state, the same place where the drag later writes the window's
// position.
constexpr const char* kPage = R"({"id":"home","type":"view","children":[
    {"id":"log","type":"text","props":{"content":"page"}},
    {"id":"dlg","type":"overlay","props":{"open":false,"title":"Windows"},"children":[
      {"id":"ow","type":"wm","state":{"__wm_strategy":"floating"},"props":{"style":"minimal"},
       "children":[{"id":"a","type":"wm-surface","props":{"title":"Alpha"}}]}]}]})";

// Counts the mouse releases a window receives, so a test knows its drag has been handled.
class ReleaseCounter : public QObject {
public:
    int count = 0;
    // Returns false so that the watched window still handles the event itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) ++count;
        return false;
    }
};

class WmDragOnScreen : public PageWindowFixture {
protected:
    // Both pointers turn null when their windows are destroyed, so teardown can delete the window
    // even if setup failed or it has already gone.
    QPointer<ui::Window> window;
    QPointer<NativeVopIrWindow> page;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        write_app({{"home", kPage}});
        std::tie(window, page) =
            open_real_window("vop-ir:vop-app:wmdrag", 0, WindowBounds{60, 60, 900, 640});
        ASSERT_TRUE(window && page);
        ASSERT_TRUE(wait([&] { return page->store() != nullptr; }));
    }
    void TearDown() override {
        delete window.data();
        PageWindowFixture::TearDown();
    }
    // The executor runs its work only when told to, so it is pumped before each check while Qt
    // handles events. Gives false after 10 seconds.
    bool wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                executor.run_pending();
                return done();
            },
            10000);
    }
    // Looks the overlay up afresh on each call and gives null while it is absent, destroyed or
    // hidden, so it can serve as a wait condition.
    ui::Window* overlay() {
        auto it = page->overlay_windows().find("dlg");
        if (it == page->overlay_windows().end()) return nullptr;
        auto* w = qobject_cast<ui::Window*>(it->second.data());
        return w && w->isVisible() ? w : nullptr;
    }
    // Null when the node has no state yet or lacks the key. The pointer leads into the store, so
    // callers ask again and do not keep it.
    const core::JsonValue* state(const std::string& key) {
        const auto& states = page->store()->node_states().states();
        auto it = states.find("ow");
        return it == states.end() ? nullptr : it->second.find(key);
    }
    bool dragging() {
        return page->store()->view_tables().wm_drag().with(
            [](const auto& d) { return d != nullptr; });
    }
    // Blocks until the command ends, and no Qt events are handled meanwhile; the window reacts
    // only in the wait that follows.
    static void xdotool(const std::string& args) {
        ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
    }
    static std::string at(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }
};

TEST_F(WmDragOnScreen, TitleBarDragMovesTheOverlaysWindowOnly) {
    page->vop_set_node_state("dlg", "open", core::JsonValue(true));
    ASSERT_TRUE(wait([&] { return overlay() != nullptr; }));
    ui::Window* w = overlay();
    ASSERT_TRUE(wait([&] { return ui::find(w->surface().root(), "wm-title-ow-a-0").has_value(); }));
    const ui::Rect bar = ui::find(w->surface().root(), "wm-title-ow-a-0")->bounds;
    // Right of the controls and the title, inside the bar.
    const QPoint press = w->mapToGlobal(QPoint(int(bar.x + bar.width - 40), int(bar.y + 20)));
    // The button stays down until the later mouseup, so the drag can be seen to have started
    // before the pointer moves.
    xdotool("mousemove " + at(press) + " mousedown 1");
    ASSERT_TRUE(wait([&] { return dragging(); }));
    // The overlay's frame follows once it has drawn with the drag.
    ASSERT_TRUE(wait([&] {
        return w->surface().root().handlers && !w->surface().root().handlers->move_anywhere.empty();
    }));
    xdotool("mousemove " + at(press + QPoint(-100, 40)));
    // The pointer moved by (-100, 40), so -76 and 60 put the window's start at (24, 20) in the
    // overlay. A negative x is kept and not held at the edge.
    ASSERT_TRUE(wait([&] {
        const auto* x = state("__wm_x_a-0");
        const auto* y = state("__wm_y_a-0");
        return x && y && x->as_f64() == -76.0 && y->as_f64() == 60.0;
    })) << (state("__wm_x_a-0") ? state("__wm_x_a-0")->to_string() : "no x")
        << " " << (state("__wm_y_a-0") ? state("__wm_y_a-0")->to_string() : "no y");
    xdotool("mouseup 1");
    ASSERT_TRUE(wait([&] { return !dragging(); }));
    // The drawn title bar must have moved by the same amount from where it was measured before the
    // drag, so the stored position is also the one shown.
    ASSERT_TRUE(wait([&] {
        auto moved = ui::find(w->surface().root(), "wm-title-ow-a-0");
        return moved && moved->bounds.x == bar.x - 100 && moved->bounds.y == bar.y + 40;
    }));

    // A later left-button drag in the page window (the modal overlay closed) moves nothing.
    QPointer<ui::Window> gone(w);
    page->vop_set_node_state("dlg", "open", core::JsonValue(false));
    // Closing destroys the overlay's window, so w must not be used after this; the QPointer tells
    // when it has gone.
    ASSERT_TRUE(wait([&] { return gone.isNull(); }));
    ReleaseCounter releases;
    window->installEventFilter(&releases);
    const QPoint in_page = window->mapToGlobal(QPoint(40, 600));
    xdotool("mousemove " + at(in_page) + " mousedown 1");
    xdotool("mousemove " + at(in_page + QPoint(200, -300)));
    xdotool("mouseup 1");
    // The release comes last of the three inputs, so once it is counted the press and the move
    // have been handled too. Without this wait, unchanged positions could just mean that nothing
    // had arrived yet.
    ASSERT_TRUE(wait([&] { return releases.count > 0; }));
    executor.run_pending();
    EXPECT_EQ(state("__wm_x_a-0")->as_f64(), -76.0);
    EXPECT_EQ(state("__wm_y_a-0")->as_f64(), 60.0);
    EXPECT_FALSE(dragging());
}

}  // namespace
}  // namespace page_window_tests
