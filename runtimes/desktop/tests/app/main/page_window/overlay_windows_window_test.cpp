// Overlay windows and islands of a page window on the X server: each open overlay gets a window
// of its kind's size and title, Escape and the close request close it, a click inside acts on the
// parent's page, closing the page window closes its overlays without writing into it, and island
// web views sit at their elements' bounds.

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

#include <cstdlib>

#include "app/main/page_window/native_overlay_window.hpp"
#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/native.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"
#include "voice/voice_settings.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

// The three overlays start closed, so each test opens just those it needs. The Go button sits in
// "dlg" but writes to "log" outside it, which shows that a click in the overlay reaches the
// parent's page. The web view is 200 px high with a red block filling its top 150 px, which the
// island test looks for on the screen.
constexpr const char* kOverlayPage = R"({"id":"home","type":"view","props":{"direction":"column"},
    "children":[
      {"id":"log","type":"text","props":{"content":"log"}},
      {"id":"doc","type":"webview","props":{"html":"<div style='background:#ff0000;height:150px'>island</div>","height":"200px"}},
      {"id":"dlg","type":"overlay","props":{"open":false,"title":"Settings"},"children":[
        {"id":"go","type":"action","props":{"label":"Go"},
         "events":{"click":{"target":"log","set":{"state":{"clicked":"yes"}}}}},
        {"id":"vi","type":"voice-input"}]},
      {"id":"photos","type":"overlay","props":{"mode":"lightbox","open":false}},
      {"id":"find","type":"overlay","props":{"mode":"spotlight","open":false}}]})";

class OverlayWindowsOnScreen : public PageWindowFixture {
protected:
    // Guarded pointers, because a test may close the window and destroy both objects; they then
    // read as null instead of dangling.
    QPointer<ui::Window> window;
    QPointer<NativeVopIrWindow> page;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        write_app({{"home", kOverlayPage}, {"about", R"({"id":"about","type":"view"})"}});
        std::tie(window, page) =
            open_real_window("vop-ir:vop-app:overlays", 0, WindowBounds{100, 100, 900, 640});
        ASSERT_TRUE(window && page);
        ASSERT_TRUE(wait([&] { return page->store() != nullptr; }));
    }
    void TearDown() override {
        // The window goes before the base fixture is torn down. If a test has already had it
        // deleted, the pointer is null and the delete does nothing.
        delete window.data();
        PageWindowFixture::TearDown();
    }

    // Waits for `done` with the executor's work and the windows' events running (bounded).
    bool wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                // Overlay windows are opened and closed by steps queued on the executor, which
                // Qt's event loop alone doesn't run, so each poll runs them before it asks `done`.
                executor.run_pending();
                return done();
            },
            10000);
    }
    // Gives null when the page is gone, the overlay has no entry, its window has been deleted or
    // the window isn't visible yet, so one null check covers them all.
    ui::Window* overlay(const std::string& id) {
        if (!page) return nullptr;
        auto it = page->overlay_windows().find(id);
        if (it == page->overlay_windows().end()) return nullptr;
        auto* w = qobject_cast<ui::Window*>(it->second.data());
        return w && w->isVisible() ? w : nullptr;
    }
    // Opens the overlay by writing its node state, then waits for the frame and the executor step
    // that follow from it. Null means no visible window came in time.
    ui::Window* open_overlay(const std::string& id) {
        page->vop_set_node_state(id, "open", core::JsonValue(true));
        if (!wait([&] { return overlay(id) != nullptr; })) return nullptr;
        return overlay(id);
    }
    // The pointer leads into the page's store, so tests fetch it afresh on each poll instead of
    // keeping it. A node without any state gives null.
    const core::JsonValue* state(const std::string& node, const std::string& key) {
        const auto& states = page->store()->node_states().states();
        auto it = states.find(node);
        return it == states.end() ? nullptr : it->second.find(key);
    }
    // Window tests share the X server: the window comes to the front and takes the keyboard.
    bool to_front(QWidget* w) {
        // xdotool sends real input to the X server, so a window that is covered or not active
        // could miss the key or click.
        w->raise();
        w->activateWindow();
        return wait([&] { return QApplication::activeWindow() == w; });
    }
};

TEST_F(OverlayWindowsOnScreen, EachKindOpensAtItsSizeWithItsTitle) {
    struct Case {
        const char* id;
        QSize size;
        const char* title;
        ui::WindowKind kind;
        bool frameless;
        const char* kind_name;
    };
    for (const Case& c :
         {Case{"dlg", {500, 360}, "Settings", ui::WindowKind::Dialog, false, "dialog"},
          Case{"photos", {1080, 720}, "Photo Viewer", ui::WindowKind::Dialog, false, "lightbox"},
          Case{"find", {640, 420}, "Spotlight", ui::WindowKind::Floating, true, "spotlight"}}) {
        ui::Window* w = open_overlay(c.id);
        ASSERT_TRUE(w) << c.id;
        EXPECT_EQ(w->size(), c.size) << c.id;
        EXPECT_EQ(w->windowTitle().toStdString(), c.title);
        EXPECT_EQ(w->kind(), c.kind);
        EXPECT_EQ(bool(w->windowFlags() & Qt::FramelessWindowHint), c.frameless) << c.id;
        EXPECT_EQ(w->parentWidget(), window.data()) << "transient for the page window";
        // The root element's name joins kind and node id, as in
        // "native-overlay-win-lightbox-photos". The lightbox and the dialog share a window kind,
        // so this name is what tells them apart.
        const std::string root = std::string("native-overlay-win-") + c.kind_name + "-" + c.id;
        EXPECT_TRUE(wait([&] { return ui::find(w->surface().root(), root).has_value(); })) << root;
        if (c.kind == ui::WindowKind::Dialog) {
            EXPECT_EQ(w->windowModality(), Qt::WindowModal) << c.id;
        }
        // Closing destroys the window, so `w` can't be used to watch for it; the guarded pointer
        // turns null instead. Each overlay is gone before the next case opens.
        QPointer<ui::Window> gone(w);
        page->vop_set_node_state(c.id, "open", core::JsonValue(false));
        ASSERT_TRUE(wait([&] { return gone.isNull(); })) << c.id;
    }
}

TEST_F(OverlayWindowsOnScreen, EscapeClosesItAtTheNextFrame) {
    ui::Window* w = open_overlay("dlg");
    ASSERT_TRUE(w);
    QPointer<ui::Window> watched(w);
    ASSERT_TRUE(to_front(w));
    // A zero result means xdotool ran and reported success, so a missing tool fails here and not
    // as a timeout below.
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    ASSERT_TRUE(wait([&] { return watched.isNull(); }));
    // The window's going isn't enough: the node's state must say closed too, or a later frame
    // would open the overlay again.
    ASSERT_TRUE(state("dlg", "open"));
    EXPECT_EQ(*state("dlg", "open"), core::JsonValue(false));
}

TEST_F(OverlayWindowsOnScreen, ItsCloseRequestWritesOpenFalseAndItStaysClosed) {
    ui::Window* w = open_overlay("dlg");
    ASSERT_TRUE(w);
    QPointer<ui::Window> watched(w);
    // What the title bar's close button sends (Xvfb runs no window manager to draw one).
    EXPECT_TRUE(w->close());
    // Checked without a wait: the entry is dropped and the state written during close() itself,
    // while the window object is released later.
    EXPECT_FALSE(page->overlay_windows().contains("dlg"));
    ASSERT_TRUE(state("dlg", "open"));
    EXPECT_EQ(*state("dlg", "open"), core::JsonValue(false));
    ASSERT_TRUE(wait([&] { return watched.isNull(); })) << "a closed overlay window is released";
    // Several frames are drawn and the queued steps run, so an overlay still marked open would get
    // a new window here.
    for (int i = 0; i < 3; ++i) window->rebuild_now();
    executor.run_pending();
    EXPECT_TRUE(page->overlay_windows().empty()) << "not opened again";
}

TEST_F(OverlayWindowsOnScreen, AClickInsideActsOnTheParentsPage) {
    ui::Window* w = open_overlay("dlg");
    ASSERT_TRUE(w);
    ASSERT_TRUE(wait([&] { return ui::find(w->surface().root(), "vop-action-go").has_value(); }));
    ASSERT_TRUE(to_front(w));
    const ui::Rect b = ui::find(w->surface().root(), "vop-action-go")->bounds;
    // The bounds are relative to the overlay's surface and xdotool needs screen coordinates. The
    // click goes to the middle: a button at x 20 that is 80 wide is pressed at 60, plus the
    // window's own offset.
    const QPoint at = w->mapToGlobal(QPoint(int(b.x + b.width / 2), int(b.y + b.height / 2)));
    const std::string click =
        "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    ASSERT_TRUE(wait([&] {
        const core::JsonValue* clicked = state("log", "clicked");
        return clicked && *clicked == core::JsonValue("yes");
    }));
    EXPECT_TRUE(overlay("dlg")) << "the overlay stays open";
}

TEST_F(OverlayWindowsOnScreen, AVoiceButtonInsideReachesThePageWindowsController) {
    ui::Window* w = open_overlay("dlg");
    ASSERT_TRUE(w);
    ASSERT_TRUE(wait([&] { return ui::find(w->surface().root(), "vop-vi-mic-vi").has_value(); }));
    // This page window talks to no daemon: its controller refuses the run and says so on the
    // field's voice state, which only the page window's controller writes.
    testing::internal::CaptureStderr();
    // The click is dispatched straight to the surface, with no pointer or focus needed. The
    // message is read back directly afterwards, so the refusal has to be written while the click
    // is handled.
    ASSERT_TRUE(ui::dispatch_click(w->surface(), "vop-vi-mic-vi"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "kel-desktop: voice capture refused on embedded/peer view (vop-ir:vop-app:overlays)\n");
    // The voice state is filed under the node's id with a "node:" prefix, here "node:vi".
    auto it = page->store()->text_fields().voice_ui().find("node:vi");
    ASSERT_TRUE(it != page->store()->text_fields().voice_ui().end() && it->second &&
                it->second->status);
    EXPECT_EQ(it->second->status->text, "Unable to access microphone");
}

TEST_F(OverlayWindowsOnScreen, ClosingThePageWindowClosesItsOverlaysAndWritesNothingIntoIt) {
    ASSERT_TRUE(open_overlay("dlg"));
    ASSERT_TRUE(open_overlay("find"));
    // Guarded pointers to both overlays, taken while they are open, since the page that lists them
    // is about to go away.
    QPointer<ui::Window> dialog(overlay("dlg")), spotlight(overlay("find"));
    int writes = 0;
    // Counting starts after both overlays are open, so the changes made by opening them aren't
    // included.
    QObject::connect(page.data(), &NativeVopIrWindow::changed, [&writes] { ++writes; });
    // With this attribute close() also deletes the window, which the wait below relies on to see
    // the page and the overlays go.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->close();
    ASSERT_TRUE(wait([&] { return page.isNull() && dialog.isNull() && spotlight.isNull(); }));
    EXPECT_EQ(writes, 0) << "no overlay wrote its state into the page window going away";
}

TEST_F(OverlayWindowsOnScreen, IslandWebViewsSitAtTheirElementsBounds) {
    std::string key;
    // Follows the island from its wrapper element to the native child's key, and by that key to
    // the web view's widget. It returns null until the widget exists and is visible, so it serves
    // as both wait condition and lookup.
    auto placed = [&]() -> QWidget* {
        auto island = ui::find(window->surface().root(), "vop-island-doc");
        if (!island || island->element->children.empty()) return nullptr;
        key = island->element->children[0].native()->key;
        auto it = page->islands().web_views().find(key);
        if (it == page->islands().web_views().end() || !it->second.view) return nullptr;
        QWidget* widget = it->second.view->widget();
        return widget && widget->isVisible() ? widget : nullptr;
    };
    ASSERT_TRUE(wait([&] { return placed() != nullptr; }));
    const ui::Rect b = ui::find(window->surface().root(), "vop-island-doc")->bounds;
    // The view fills the wrapper inside its 1 px border.
    EXPECT_EQ(placed()->geometry(),
              QRect(int(std::lround(b.x)) + 1, int(std::lround(b.y)) + 1,
                    int(std::lround(b.width)) - 2, int(std::lround(b.height)) - 2));
    // With the height of 200 and the border taken off both sides, the view checked above is 198 px
    // high.
    EXPECT_EQ(b.height, 200.f);
    EXPECT_GE(b.x, 210.f) << "right of the page rail";
    // The document paints across the island: its red block reaches the island's right half. (A
    // first frame can still be laid out at the view's initial size; the wait is bounded.)
    QImage shot;
    // Three quarters across lies in the right half, and 60 px down is well inside the 150 px red
    // block.
    const int probe_x = int(b.x + b.width * 0.75f), probe_y = int(b.y) + 60;
    const bool painted = QTest::qWaitFor(
        [&] {
            executor.run_pending();
            // The shot is taken from the screen, so it shows what was really painted there, web
            // view included.
            shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
            // The limits leave room for small colour differences, yet white fails them, since its
            // green and blue are far above 60.
            const QColor c = shot.pixelColor(probe_x, probe_y);
            return c.red() > 200 && c.green() < 60 && c.blue() < 60;
        },
        30000);
    // The picture is saved only when the variable names a path, whether or not the paint check
    // passed.
    if (const char* out = std::getenv("KEL_PAGE_WINDOW_SHOT")) shot.save(QString::fromUtf8(out));
    EXPECT_TRUE(painted) << "colour at the island's right half: "
                         << shot.pixelColor(probe_x, probe_y).name().toStdString();
    // A page without the island hides and drops its view.
    QPointer<QWidget> view(placed());
    page->vop_switch_page("about");
    // The widget may be deleted or just hidden, and either will do, but the page's list of web
    // views must be empty by then.
    ASSERT_TRUE(wait([&] { return view.isNull() || !view->isVisible(); }));
    EXPECT_TRUE(page->islands().web_views().empty());
}

}  // namespace
}  // namespace page_window_tests
