#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include "support/engine_view.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "ui/native.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"

namespace {

QRect rounded(const ui::Rect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

TEST(Window, PlacesEditorAndWebViewChildrenAtTheirElementBounds) {
    int rebuild_calls = 0;
    bool wide = false;
    ui::Window w([&](ui::Cx&) {
        ++rebuild_calls;
        return ui::div().flex_col().p(20).gap(10)
            .child(ui::div().with_id("editor").h(30).native_child(ui::NativeKind::LineEditor, "composer"))
            .child(ui::div().with_id("web").w(wide ? 400 : 300).h(200).native_child(ui::NativeKind::WebView, "island"));
    });
    w.resize(640, 480);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.rebuild_now();
    auto editor = w.editor("composer");
    auto web = w.web_view("island");
    ASSERT_NE(editor->line(), nullptr);
    ASSERT_NE(test_support::engine_view(web->widget()), nullptr);
    EXPECT_TRUE(editor->widget()->isVisible());
    // A web view the window never showed is placed and shown once the window's frame is out:
    // its first GL frame would hold that frame back.
    EXPECT_FALSE(web->widget()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->widget()->isVisible(); }, 5000));
    EXPECT_EQ(editor->widget()->geometry(), rounded(ui::find(w.surface().root(), "editor")->bounds));
    EXPECT_EQ(editor->widget()->geometry(), QRect(20, 20, 600, 30));
    EXPECT_EQ(web->widget()->geometry(), QRect(20, 60, 300, 200));
    web->set_html("<p>island</p>");

    // Typing reaches the native editor and survives a rebuild.
    editor->widget()->setFocus();
    QTest::keyClicks(editor->widget(), "hello");
    EXPECT_EQ(editor->text(), "hello");
    wide = true;
    int before = rebuild_calls;
    w.notify();
    w.notify();
    // A loaded machine may take a while to deliver the posted rebuild; wait for it, then give a
    // second one the chance to show up before counting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rebuild_calls > before; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(rebuild_calls, before + 1);  // two notifications, one rebuild
    EXPECT_EQ(web->widget()->geometry(), QRect(20, 60, 400, 200));
    EXPECT_EQ(w.editor("composer")->text(), "hello");
}

// A field far down a long list, scrolled to the list's lower edge by the touchpad: the widget
// stands at its element and shows only the part the list does not cut off.
TEST(Window, AnEditorDeepInALongScrolledListIsPlacedAndMaskedByTheList) {
    ui::Window w([&](ui::Cx&) {
        auto list = ui::div().with_id("list").flex_col().h(300).overflow_y_scroll();
        for (int i = 0; i < 200; ++i) {
            ui::Element row = ui::div().h(30).flex_none();
            if (i == 120) row.with_id("deep").native_child(ui::NativeKind::LineEditor, "deep");
            list.child(std::move(row));
        }
        return ui::div().flex_col().child(std::move(list));
    });
    w.resize(200, 400);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.rebuild_now();
    QWidget* field = w.native_widget("deep");
    ASSERT_NE(field, nullptr);
    // Row 120 starts 3,600 px down; 3,315 px of scrolling leave its top 15 px in the list.
    QWheelEvent wheel(QPointF(100, 150), QPointF(w.mapToGlobal(QPoint(100, 150))), QPoint(0, -3315),
                      QPoint(0, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &wheel);
    const auto deep = ui::find(w.surface().root(), "deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ(rounded(deep->bounds), QRect(0, 285, 200, 30));
    EXPECT_EQ(field->geometry(), QRect(0, 285, 200, 30));
    EXPECT_EQ(field->mask(), QRegion(0, 0, 200, 15));
    // Back up by a screenful: wholly out of the list, shown under an empty mask.
    QWheelEvent back(QPointF(100, 150), QPointF(w.mapToGlobal(QPoint(100, 150))), QPoint(0, 300),
                     QPoint(0, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &back);
    EXPECT_EQ(field->geometry(), QRect(0, 585, 200, 30));
    EXPECT_FALSE(field->mask().intersects(QRect(0, 0, 200, 30)));
}

// The arrow waits for the first frame, so loading it holds no frame back; it is set once that
// frame is painted, and a cursor the page asks for earlier is set at once.
TEST(Window, TheArrowIsSetOnceTheFirstFrameIsPaintedAndAnAskedCursorAtOnce) {
    ui::Window w([&](ui::Cx&) {
        return ui::div().flex_col().child(ui::div().with_id("link").size(50).cursor_pointer());
    });
    w.resize(200, 120);
    w.rebuild_now();
    EXPECT_FALSE(w.testAttribute(Qt::WA_SetCursor));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.testAttribute(Qt::WA_SetCursor); }, 5000));
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(&w, QPoint(25, 25));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.cursor().shape() == Qt::PointingHandCursor; }, 5000));

    ui::Window hovered([&](ui::Cx&) { return ui::div().with_id("all").size(100).cursor_pointer(); });
    hovered.resize(100, 100);
    hovered.rebuild_now();
    ASSERT_TRUE(ui::dispatch_move(hovered.surface(), "all"));
    EXPECT_TRUE(hovered.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(hovered.cursor().shape(), Qt::PointingHandCursor);
}

#if defined(__linux__)
long main_thread_page_faults() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return use.ru_minflt + use.ru_majflt;
}

// Whether this kernel maps pages ahead on request (Linux 5.14 on), which the window asks of it.
bool kernel_maps_pages_ahead() {
#if defined(MADV_POPULATE_WRITE)
    const long page = sysconf(_SC_PAGESIZE);
    void* probe = mmap(nullptr, std::size_t(page), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool maps = madvise(probe, std::size_t(page), MADV_POPULATE_WRITE) == 0;
    munmap(probe, std::size_t(page));
    return maps;
#else
    return false;
#endif
}

// A large window's first frame finds its backing store's pages mapped: the thread that paints
// it does not fault each of them in (a 1440 by 900 store has about 1,270).
TEST(Window, TheFirstFrameOfALargeWindowFindsItsBackingStoreMapped) {
    if (!kernel_maps_pages_ahead()) GTEST_SKIP() << "this kernel does not map pages ahead";
    ui::Window w([](ui::Cx&) {
        return ui::div().with_id("all").w(1440).h(900).bg(ui::Color::rgb(0x204060));
    });
    w.resize(1440, 900);
    w.rebuild_now();
    const long before = main_thread_page_faults();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    bool framed = false;
    w.after_next_frame([&] { framed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return framed; }, 5000));
    EXPECT_LT(main_thread_page_faults() - before, 400);
    EXPECT_EQ(w.grab().toImage().pixelColor(720, 450), QColor(0x20, 0x40, 0x60));
}
#endif

// Activation leaves the keyboard with the window whether or not the page's editors already
// exist, and Tab then walks from the first element.
TEST(Window, ActivationLeavesTheKeyboardWithTheWindowNotItsFirstEditor) {
    ui::Window w([&](ui::Cx&) {
        return ui::div().flex_col().p(20).child(
            ui::div().with_id("editor").h(30).native_child(ui::NativeKind::LineEditor, "name"));
    });
    w.resize(400, 200);
    w.rebuild_now();
    auto editor = w.editor("name");
    ASSERT_TRUE(editor && editor->widget());
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.rebuild_now();
    EXPECT_FALSE(editor->widget()->hasFocus());
    EXPECT_EQ(w.surface().focused(), "");
    QTest::keyClick(&w, Qt::Key_Tab);
    EXPECT_EQ(w.surface().focused(), "editor");
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->widget()->hasFocus(); }, 5000));
}

TEST(Window, CloseRequestCanBeRefusedAndClicksReachElements) {
    int clicks = 0;
    ui::Window w([&](ui::Cx&) {
        return ui::div().child(ui::div().with_id("btn").size(50).on_click([&](auto&, auto&) { ++clicks; }));
    }, ui::WindowKind::Dialog);
    bool allow = false;
    w.on_close_request = [&] { return allow; };
    w.resize(200, 200);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.rebuild_now();
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(clicks, 1);
    w.close();
    EXPECT_TRUE(w.isVisible());
    allow = true;
    w.close();
    EXPECT_FALSE(w.isVisible());
}

// Qt reports the second press of a double click as a double and its release as a plain one: the
// click that release ends is a double all the same, so handlers that leave doubles alone do.
TEST(Window, TheClickEndingADoubleClickCountsTwo) {
    std::vector<int> presses, clicks;
    ui::Window w([&](ui::Cx&) {
        return ui::div().child(ui::div()
                                   .with_id("tile")
                                   .size(50)
                                   .on_mouse_down(ui::MouseButton::Left,
                                                  [&](const ui::MouseEvent& e, auto&) {
                                                      presses.push_back(e.click_count);
                                                  })
                                   .on_click([&](const ui::MouseEvent& e, auto&) {
                                       clicks.push_back(e.click_count);
                                   }));
    });
    w.resize(200, 200);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.rebuild_now();
    // What the X server's double click reaches the window as, then one more click.
    const QPointF at(25, 25);
    for (const auto& [type, held] :
         {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
          std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)},
          std::pair{QEvent::MouseButtonDblClick, Qt::MouseButtons(Qt::LeftButton)},
          std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)},
          std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
          std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
        QMouseEvent event(type, at, w.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&w, &event);
    }
    EXPECT_EQ(presses, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(clicks, (std::vector<int>{1, 2, 1})) << "a later single click counts one again";
}


// A page with one field over a coloured row, its editor told its look as a page window tells it,
// holding `text` from the start.
ui::Window::View field_page(std::string text = {}) {
    return [text, told = false](ui::Cx& cx) mutable {
        auto editor = cx.window().editor("name");
        if (!std::exchange(told, true)) editor->set_text(text);
        editor->set_placeholder("Your name");
        editor->set_style({ui::rgb(0x202020), ui::rgb(0x8a8a8a), ui::rgb(0xf4f4f4),
                           ui::rgb(0xc8c8c8), ui::rgb(0x9cc3ff), ui::rgb(0x202020)});
        return ui::div().flex_col().p(20).gap(8).bg(ui::rgb(0xe8eef6)).child(
            ui::div().with_id("name").h(26).native_child(ui::NativeKind::LineEditor, "name"));
    };
}

// Pictures of the field page's editor as a first window drew it.
std::vector<ui::EditorPicture> field_pictures(std::string text = {}) {
    ui::editor_pictures() = ui::EditorPictures();
    ui::Window first(field_page(std::move(text)));
    first.resize(360, 120);
    first.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&first));
    EXPECT_TRUE(QTest::qWaitFor([] { return !ui::editor_pictures().kept().empty(); }, 5000));
    return ui::editor_pictures().kept();
}

// A first frame shows the picture of an editor the last start drew until something asks for its
// widget, and the frame is the one the widget draws.
TEST(Window, AnEditorsPictureStandsInForItPixelForPixelUntilItIsMade) {
    const auto pictures = field_pictures();
    ASSERT_EQ(pictures.size(), 1u);
    ui::editor_pictures().set_ahead(pictures);
    ui::Window w(field_page());
    w.resize(360, 120);
    w.rebuild_now();
    auto editor = w.editor("name");
    const QImage standing_in = w.grab().toImage();
    EXPECT_FALSE(editor->made()) << "drawing the frame makes no widget";
    ASSERT_NE(editor->widget(), nullptr);
    EXPECT_FALSE(editor->widget()->isHidden()) << "an editor made on demand is placed and shown";
    EXPECT_EQ(editor->widget()->geometry(), QRect(20, 20, 320, 26));
    EXPECT_EQ(w.grab().toImage(), standing_in);

    // Another look (a typed name) has no picture: its editor is made for the frame.
    ui::Window other(field_page("Ada"));
    other.resize(360, 120);
    other.rebuild_now();
    EXPECT_TRUE(other.editor("name")->made());

    // A start whose first frame drew the picture keeps it for the next start as it was.
    ui::editor_pictures() = ui::EditorPictures();
    ui::editor_pictures().set_ahead(pictures);
    ui::Window shown(field_page());
    shown.resize(360, 120);
    shown.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return !ui::editor_pictures().kept().empty(); }, 5000));
    EXPECT_TRUE(shown.editor("name")->made());
    EXPECT_EQ(ui::editor_pictures().kept().front().look, pictures.front().look);
    EXPECT_EQ(ui::editor_pictures().kept().front().under, pictures.front().under);
    EXPECT_EQ(ui::editor_pictures().kept().front().pixels, pictures.front().pixels);
    ui::editor_pictures() = ui::EditorPictures();
}

// A masked field holding text keeps no picture for the next start: its look, the picture's key,
// holds the text as written. The same window's empty field is kept, in the same pass.
TEST(Window, AMaskedFieldHoldingTextKeepsNoPictureForTheNextStart) {
    ui::editor_pictures() = ui::EditorPictures();
    ui::Window w([told = false](ui::Cx& cx) mutable {
        auto name = cx.window().editor("name");
        auto pass = cx.window().editor("pass");
        if (!std::exchange(told, true)) {
            pass->set_masked(true);
            pass->set_text("hunter2");
        }
        for (const auto& editor : {name, pass}) editor->set_placeholder("Your name");
        auto field = [](const char* key) {
            return ui::div().with_id(key).h(26).native_child(ui::NativeKind::LineEditor, key);
        };
        return ui::div().flex_col().p(20).gap(8).bg(ui::rgb(0xe8eef6)).child(field("name")).child(
            field("pass"));
    });
    w.resize(360, 140);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(QTest::qWaitFor([] { return !ui::editor_pictures().kept().empty(); }, 5000));
    ASSERT_EQ(ui::editor_pictures().kept().size(), 1u);
    EXPECT_EQ(ui::editor_pictures().kept().front().look.find("hunter2"), std::string::npos);
    EXPECT_EQ(ui::editor_pictures().kept().front().look.find("masked"), std::string::npos);
    ui::editor_pictures() = ui::EditorPictures();
}

// A window's editors are kept in one pass, so the next start's list is written once for them.
TEST(Window, AWindowsEditorsAreKeptForTheNextStartTogether) {
    ui::editor_pictures() = ui::EditorPictures();
    int written = 0;
    ui::editor_pictures().on_kept = [&written] { ++written; };
    ui::Window w([](ui::Cx& cx) {
        auto field = [&cx](const char* key, const char* placeholder) {
            cx.window().editor(key)->set_placeholder(placeholder);
            return ui::div().with_id(key).h(26).native_child(ui::NativeKind::LineEditor, key);
        };
        return ui::div().flex_col().p(20).gap(8).child(field("name", "Your name")).child(
            field("town", "Your town"));
    });
    w.resize(360, 140);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(QTest::qWaitFor([] { return !ui::editor_pictures().kept().empty(); }, 5000));
    EXPECT_EQ(ui::editor_pictures().kept().size(), 2u);
    EXPECT_EQ(written, 1);
    ui::editor_pictures() = ui::EditorPictures();
}

// Input reaching a window whose editor still stands in finds the editor made first: a click
// places its caret where it falls and takes the keys, Tab walks into it with the caret at the end,
// and every key lands in order.
TEST(Window, InputAtOnceOnAStandingInEditorLandsInItInOrder) {
    const auto pictures = field_pictures("Ada");
    ASSERT_EQ(pictures.size(), 1u);
    for (const bool by_tab : {false, true}) {
        SCOPED_TRACE(by_tab ? "Tab" : "click");
        ui::editor_pictures().set_ahead(pictures);
        ui::Window w(field_page("Ada"));
        w.resize(360, 120);
        w.show();
        auto editor = w.editor("name");
        // Nothing has run since the show: the first frame is drawn and the editor not made.
        ASSERT_FALSE(editor->made());
        QWindow* handle = w.windowHandle();
        ASSERT_NE(handle, nullptr);
        if (by_tab)
            QTest::keyClick(handle, Qt::Key_Tab);
        else
            QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(22, 33));  // before the "A"
        for (const char c : std::string("Lo ")) QTest::keyClick(handle, c);
        ASSERT_TRUE(editor->made());
        // The window need not be active yet: the keys go to its focus widget all the same.
        EXPECT_EQ(w.focusWidget(), editor->widget());
        EXPECT_EQ(editor->text(), by_tab ? "AdaLo " : "Lo Ada");
        EXPECT_EQ(editor->line()->cursorPosition(), by_tab ? 6 : 3);
        if (by_tab) {
            EXPECT_EQ(w.surface().focused(), "name");
        }
    }
    ui::editor_pictures() = ui::EditorPictures();
}

}  // namespace
