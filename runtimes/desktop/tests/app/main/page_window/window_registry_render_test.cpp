// The window registry with real (offscreen) windows, and a page window drawn offscreen on the
// built-in app.

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <cstdlib>
#include <set>

#include "runtime/state_keys.hpp"
#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/page_window_opener.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/main/page_window/window_title.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;

// Counts every visible top-level widget in the process, whatever its title, so a caller must
// compare the result with a count taken beforehand and not with a fixed number.
int open_windows_titled_for_tests() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) ++count;
    }
    return count;
}

using WindowRegistry = PageWindowFixture;

TEST_F(WindowRegistry, AKeyOpenedTwiceGivesOneWindowAndClosingFreesIt) {
    write_app({{"home", R"({"id":"home","type":"view"})"}});
    // Windows left by other tests of the process would be counted too, so both counters are read
    // first and checked below only as differences from these values.
    const auto live = window_registry::OPEN_WINDOWS.load();
    const int shown = open_windows_titled_for_tests();
    open_native_vop_ir_window("vop-ir:registry", 0, "my-kel-computer", "notes", {{}, {}, 640, 480});
    // Same key as the call before: both counters may rise by one in total, not by two.
    open_native_vop_ir_window("vop-ir:registry", 0, "my-kel-computer", "notes", {{}, {}, 640, 480});
    EXPECT_EQ(open_windows_titled_for_tests(), shown + 1);
    EXPECT_EQ(window_registry::OPEN_WINDOWS.load(), live + 1);
    EXPECT_TRUE(focus_existing_window("vop-ir:registry"));
    executor.run_pending();

    QWidget* window = nullptr;
    {
        // The map is read under its mutex, and the lock ends with this block so that it is not
        // held while the window is closed and the registry asked again. A missing key makes at()
        // throw, which fails the test.
        std::lock_guard lock(window_registry::REG().mutex);
        window =
            qobject_cast<QWidget*>(window_registry::REG().windows.at("vop-ir:registry").data());
    }
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(640, 480));
    // Titled by its app; only the main window is "KEL Desktop".
    EXPECT_EQ(window->windowTitle(), "my-kel-computer");
    window->close();
    // Deferred deletions normally wait for the event loop, which this test does not run.
    // Delivering them here destroys the closed window before the registry and the counter are
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window_registry::is_registered("vop-ir:registry"));
    EXPECT_EQ(window_registry::OPEN_WINDOWS.load(), live);
    EXPECT_FALSE(focus_existing_window("vop-ir:registry"));
}

TEST(WindowPlacement, AWindowLiesWhollyOnItsScreen) {
    const QRect screen(0, 0, 1920, 1080);
    struct PlaceRow {
        const char* name;
        QRect wanted;
        QRect want;
    };
    // Moving comes before shrinking: 1000 + 960 = 1960 overruns 1920 by 40, so x becomes 960 and
    // the size stays. Only a side longer than the screen is cut: a height of 1400 becomes 1080
    // with y at 0, while x and the width, which fit, are kept.
    const PlaceRow rows[] = {
        {"fits as it is", {24, 72, 960, 760}, {24, 72, 960, 760}},
        {"twin beside it runs off the right", {1000, 72, 960, 760}, {960, 72, 960, 760}},
        {"above and left of the screen", {-50, -20, 400, 300}, {0, 0, 400, 300}},
        {"taller than the screen", {100, 500, 800, 1400}, {100, 0, 800, 1080}},
        {"wider than the screen", {300, 10, 2500, 600}, {0, 10, 1920, 600}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fit_rect_to_screen(row.wanted, screen), row.want) << row.name;
    }
    // A second screen to the right keeps windows on it.
    EXPECT_EQ(fit_rect_to_screen({3700, 50, 400, 300}, {1920, 0, 1920, 1080}),
              QRect(3440, 50, 400, 300));
}

TEST_F(WindowRegistry, AStaleEntryIsRemovedWhenFocused) {
    // A plain QObject is enough here, since the registry holds QPointer<QObject> and not a window
    // type.
    auto* gone = new QObject;
    {
        std::lock_guard lock(window_registry::REG().mutex);
        window_registry::REG().windows.insert_or_assign("stale", QPointer<QObject>(gone));
    }
    // Deleting the object sets the QPointer in the map to null but leaves its key behind, which is
    // the stale state the next call has to clear up.
    delete gone;
    EXPECT_FALSE(focus_existing_window("stale"));
    EXPECT_FALSE(window_registry::is_registered("stale"));
}

// Fixture whose app bundles come from the repository's own tinkets directory, with the real
// renderers registered, so that tests load and draw the built-in app and not one written by the
// test.
class BuiltInApp : public PageWindowFixture {
protected:
    void SetUp() override {
        PageWindowFixture::SetUp();
        // Starts from the environment as the base SetUp left it and replaces one hook, so the
        // other settings stay in force. The base SetUp therefore has to run first.
        page_window::AppLoadEnv env = page_window::app_load_env();
        // Maps a name to its .vop directory, for example my-kel-computer to
        // tinkets/my-kel-computer/.vop under the repository root. It returns a path without
        // checking that the directory exists.
        env.bundled_tinket_dir = [](std::string_view name) {
            return std::optional<fs::path>(fs::path(KEL_REPO_ROOT) / "tinkets" / std::string(name) /
                                           ".vop");
        };
        page_window::app_load_env() = env;
        // As the program does before its first window: without them every node of the app is
        // drawn as a fallback card, and whether another test of the process registered them
        // first would decide what this suite sees.
        app_modules::register_all_renderers();
    }
};

TEST_F(BuiltInApp, ItsStartPageIsDrawnThroughThePageFrame) {
    auto& window = open(0);
    ASSERT_TRUE(window.store()) << window.load_error().value_or("");
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(window.render());
    QImage image = ui::render_offscreen(surface);
    // Setting KEL_PAGE_WINDOW_PNG to a file path saves the drawn page for looking at; the checks
    // do not depend on it.
    if (const char* out = std::getenv("KEL_PAGE_WINDOW_PNG")) image.save(QString::fromUtf8(out));
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(ui::find(surface.root(), "vop-page-scroll-viewport"));
    // The shell's rail is drawn by its renderers, its first entry inked where it lies.
    EXPECT_FALSE(ui::find(surface.root(), "vop-fallback-shell"));
    const auto home = ui::find(surface.root(), "vop-action-nav-home");
    ASSERT_TRUE(home);
    // Fractional bounds are rounded outwards to whole pixels, then clipped to the image so that
    // pixel() is never asked for a point outside it.
    const QRect box =
        QRectF(home->bounds.x, home->bounds.y, home->bounds.width, home->bounds.height)
            .toAlignedRect()
            .intersected(image.rect());
    ASSERT_FALSE(box.isEmpty());
    std::set<QRgb> colours;
    // QRect's bottom() and right() are the last row and column inside the box, hence <= in both
    // loops.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) colours.insert(image.pixel(x, y));
    // A flat box has one colour and a box with a plain border two, so more than two means that
    // something is drawn in it.
    EXPECT_GT(colours.size(), 2u) << "the Home entry's box is blank";
}

TEST_F(BuiltInApp, TheWindowIsTitledByItsPageAndAppInTheWindowsLocale) {
    auto& window = open(0);
    ASSERT_TRUE(window.store()) << window.load_error().value_or("");
    struct TitleRow {
        const char* locale;
        const char* page;
        const char* want;
    };
    const TitleRow rows[] = {
        {"en", "home", "Home \u2014 My Kel Computer"},
        {"en", "files", "Files \u2014 My Kel Computer"},
        {"zh", "notes", "\u7b14\u8bb0 \u2014 \u6211\u7684 Kel \u7535\u8111"},
    };
    for (const auto& row : rows) {
        // One window goes through all the rows, so each row sets both locale and page, and the
        // executor runs the resulting work before the title is read.
        window.vop_set_locale(row.locale);
        window.vop_switch_page(row.page);
        executor.run_pending();
        EXPECT_EQ(page_window::window_title(*window.store(), "my-kel-computer"), row.want)
            << row.locale << " " << row.page;
    }
}

TEST_F(BuiltInApp, TheOpenWindowTakesItsTitleFromTheLoadedApp) {
    // The name passed in is the bare id, so the title expected below can only come from the loaded
    // app.
    open_native_vop_ir_window("vop-ir:titled", 0, "my-kel-computer", "my-kel-computer",
                              {{}, {}, 640, 480});
    executor.run_pending();
    ui::Window* window = nullptr;
    {
        std::lock_guard lock(window_registry::REG().mutex);
        window = qobject_cast<ui::Window*>(window_registry::REG().windows.at("vop-ir:titled").data());
    }
    ASSERT_NE(window, nullptr);
    auto* page = window->findChild<NativeVopIrWindow*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->store()) << page->load_error().value_or("");
    // Rebuilds at once, so the title is read after a build that has seen the loaded store.
    window->rebuild_now();
    EXPECT_EQ(window->windowTitle().toStdString(), "Home \u2014 My Kel Computer");
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A failure's toast carries its raw text under Details and stays, drawn, until it is dismissed.
TEST_F(BuiltInApp, AFailingExecsToastIsDrawnUntilItIsDismissed) {
    auto& window = open(0);
    ASSERT_TRUE(window.store()) << window.load_error().value_or("");
    window.vop_exec_action("/dev/x/.actions/y", core::JsonObject{}, {}, {}, {}, {});
    executor.run_pending();
    // Renders the page into a new surface on each call, so the answer reflects the current state
    // and not an earlier frame.
    auto toast_drawn = [&] {
        ui::Surface surface;
        surface.set_viewport({1280, 800});
        surface.set_root(window.render());
        return ui::find(surface.root(), "vop-toast").has_value();
    };
    EXPECT_TRUE(toast_drawn());
    // Moves the executor's clock on by a minute, to show that no timer takes the failure's toast
    // away.
    executor.advance(60s);
    EXPECT_TRUE(toast_drawn());
    EXPECT_TRUE(window.store()->page_chrome().toast());
    window.vop_set_node_state(std::string(kToastNodeId), std::string(runtime::state_key::kDismissed),
                              core::JsonValue(true));
    EXPECT_FALSE(toast_drawn());
    // Dismissing hides the toast from the very next drawing, while its removal from the page
    // chrome is checked only after this further time.
    executor.advance(3300ms);
    EXPECT_FALSE(window.store()->page_chrome().toast());
}

}  // namespace
}  // namespace page_window_tests
