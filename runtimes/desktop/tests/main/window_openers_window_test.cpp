/*
 * Opens real app windows through the window openers and checks them from two sides: the Qt
 * top-level widgets that carry a key, and the window registry. Each test uses keys of its own and
 * closes the windows it opened, since widgets and registry outlive a single test in the process.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWebEngineView>

#include "main/page_window/window_registry.hpp"
#include "main/standalone_app_window.hpp"
#include "main/window_openers.hpp"

namespace {

using namespace std::chrono_literals;

// Goes through the live Qt widgets rather than the registry, so a second window under the same key
// would show up as a second entry.
std::vector<app::StandaloneAppWindow*> app_windows(const std::string& key) {
    std::vector<app::StandaloneAppWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<app::StandaloneAppWindow*>(w);
        if (window != nullptr && window->window_key() == key) found.push_back(window);
    }
    return found;
}

void close_and_wait(QWidget* window) {
    // QPointer turns null when the widget is destroyed, so this waits for the deletion and not
    // just for the window to be hidden.
    QPointer<QWidget> alive(window);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
}

TEST(WebWindowOpener, AKeyOpenedTwiceGivesOneWindowAndClosingFreesIt) {
    const WindowBounds bounds = app::centred_bounds(400, 300);
    app::open_or_focus_app_window_with_bounds("app:twice", 4900, " /explorer ", bounds, "Explorer");
    // Same key and, once the spaces around the first path are trimmed, the same address: no second
    // window may appear.
    app::open_or_focus_app_window_with_bounds("app:twice", 4900, "/explorer", bounds, "Explorer");
    auto windows = app_windows("app:twice");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->web_view()->url().toString(), "http://localhost:4900/explorer");
    EXPECT_EQ(windows[0]->windowTitle(), "Explorer");
    EXPECT_EQ(windows[0]->size(), QSize(400, 300));
    EXPECT_TRUE(window_registry::is_registered("app:twice"));

    close_and_wait(windows[0]);
    EXPECT_FALSE(window_registry::is_registered("app:twice"));
    app::open_or_focus_app_window_with_bounds("app:twice", 4900, "/explorer", bounds);
    windows = app_windows("app:twice");
    ASSERT_EQ(windows.size(), 1u);
    close_and_wait(windows[0]);
}

TEST(WebWindowOpener, RefusedUrlOpensNothingAndFocusesNothing) {
    const WindowBounds bounds = app::bounds_at(10, 20, 300, 200);
    // The last entry is /a\b with a single backslash: a leading slash alone does not make a path
    // acceptable.
    for (const char* url : {"//evil.example/x", "http://example.com/", "/a\\b"}) {
        app::open_or_focus_app_window_with_bounds("app:refused", 4900, url, bounds);
        EXPECT_TRUE(app_windows("app:refused").empty()) << url;
        EXPECT_FALSE(window_registry::is_registered("app:refused")) << url;
    }
}

TEST(WebWindowOpener, PageStepsOpenThroughTheInstalledOpener) {
    app::install_window_openers();
    app_window_opener().open_or_focus_app_window_with_bounds(
        "app:notes", 4900, "http://notes.localhost:4900/", app::bounds_at(30, 40, 320, 240));
    const auto windows = app_windows("app:notes");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->pos(), QPoint(30, 40));
    close_and_wait(windows[0]);
    // The installed opener is shared by the process, so it is taken out again for the tests that
    // follow.
    install_app_window_opener(nullptr);
}

TEST(ChatTwin, OpensItsWebSideOnlyWithOneLine) {
    testing::internal::CaptureStderr();
    app::open_twin_compare_windows(std::nullopt, 4900, false);
    const std::string err = testing::internal::GetCapturedStderr();
    // One line (the web engine may add its own start-up notes after it).
    const std::string line =
        "kel-desktop: the native channel-chat window is not available; twin:native:chat opens its "
        "web side only\n";
    EXPECT_TRUE(err.starts_with(line)) << err;
    // The search starts at index 1 to skip the prefix of the expected line; a hit would be a
    // second message from the program.
    EXPECT_EQ(err.find("kel-desktop:", 1), std::string::npos) << err;
    const auto windows = app_windows("twin:web:chat");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->web_view()->url().toString(), "http://127.0.0.1:4995/");
    EXPECT_FALSE(window_registry::is_registered("twin:native:chat"));
    close_and_wait(windows[0]);
}

}  // namespace
