/*
 * Opens real windows through the program's openers and finds them again among the application's
 * top-level widgets by their key. The window registry is checked alongside, since a key must be
 * held while its window lives and be free once it is gone. Tests that open windows close them and
 * wait for their destruction, so that no key or widget is left over for the next test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include "support/engine_view.hpp"

#include "app/main/native_chat_window.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/main/standalone_app_window.hpp"
#include "app/main/window_openers.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace {

using namespace std::chrono_literals;

// Returns plain pointers that the windows do not keep alive, so a list must be fetched again after
// one of its windows has closed.
std::vector<app::StandaloneAppWindow*> app_windows(const std::string& key) {
    std::vector<app::StandaloneAppWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<app::StandaloneAppWindow*>(w);
        if (window != nullptr && window->window_key() == key) found.push_back(window);
    }
    return found;
}

void close_and_wait(QWidget* window) {
    // The QPointer turns null when the widget is destroyed, not when it is hidden. qWaitFor runs
    // the event loop meanwhile, which a deferred deletion needs; a window that close() only hid
    // would fail here after five seconds.
    QPointer<QWidget> alive(window);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
}

TEST(WebWindowOpener, AKeyOpenedTwiceGivesOneWindowAndClosingFreesIt) {
    const WindowBounds bounds = app::centred_bounds(400, 300);
    app::open_or_focus_app_window_with_bounds("app:twice", 4900, " /explorer ", bounds, "Explorer");
    app::open_or_focus_app_window_with_bounds("app:twice", 4900, "/explorer", bounds, "Explorer");
    auto windows = app_windows("app:twice");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(test_support::engine_view(windows[0]->web_view())->url().toString(), "http://localhost:4900/explorer");
    EXPECT_EQ(windows[0]->windowTitle(), "Explorer");
    EXPECT_EQ(windows[0]->size(), QSize(400, 300));
    EXPECT_TRUE(window_registry::is_registered("app:twice"));

    close_and_wait(windows[0]);
    EXPECT_FALSE(window_registry::is_registered("app:twice"));
    // Opening the key again must build a new window, which a registration left behind by the first
    // one would prevent.
    app::open_or_focus_app_window_with_bounds("app:twice", 4900, "/explorer", bounds);
    windows = app_windows("app:twice");
    ASSERT_EQ(windows.size(), 1u);
    close_and_wait(windows[0]);
}

TEST(WebWindowOpener, RefusedUrlOpensNothingAndFocusesNothing) {
    const WindowBounds bounds = app::bounds_at(10, 20, 300, 200);
    // The three forms are an address without a scheme that names another host, a full URL on a
    // foreign host, and a path with one backslash, written double in the source.
    for (const char* url : {"//evil.example/x", "http://example.com/", "/a\\b"}) {
        app::open_or_focus_app_window_with_bounds("app:refused", 4900, url, bounds);
        EXPECT_TRUE(app_windows("app:refused").empty()) << url;
        EXPECT_FALSE(window_registry::is_registered("app:refused")) << url;
    }
}

TEST(WebWindowOpener, PageStepsOpenThroughTheInstalledOpener) {
    // The opener is process-wide. It is installed here so that the call below goes through
    // app_window_opener(), and it is taken out again at the end of the test.
    app::install_window_openers();
    app_window_opener().open_or_focus_app_window_with_bounds(
        "app:notes", 4900, "http://notes.localhost:4900/", app::bounds_at(30, 40, 320, 240));
    const auto windows = app_windows("app:notes");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->pos(), QPoint(30, 40));
    close_and_wait(windows[0]);
    install_app_window_opener(nullptr);
}

TEST(ChatTwin, OpensTheNativeChatWindowBesideItsWebSideAndClosingFreesTheKey) {
    test_support::TempDir home;
    // HOME points at an empty directory, so the chat window cannot pick up the identity of whoever
    // runs the test.
    test_support::ScopedEnv home_env("HOME", home.path().string());
    app::open_twin_compare_windows(std::nullopt, 4900, true);
    app::NativeChatWindow* native = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* chat = qobject_cast<app::NativeChatWindow*>(w);
            chat && chat->key() == "twin:native:chat")
            native = chat;
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(window_registry::is_registered("twin:native:chat"));
    EXPECT_TRUE(native->dark());
    EXPECT_FALSE(native->has_identity()) << "no identity file under this home";
    const auto windows = app_windows("twin:web:chat");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(test_support::engine_view(windows[0]->web_view())->url().toString(), "http://127.0.0.1:4995/");
    // Asked again, the open key is only brought forward.
    app::open_native_chat_window(app::ChatWindowRequest{"twin:native:chat", 4995, true, {}});
    // Counts native chat windows under any key, so a second one would be noticed even if it were
    // registered differently.
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<app::NativeChatWindow*>(w)) ++count;
    EXPECT_EQ(count, 1);
    close_and_wait(native);
    EXPECT_FALSE(window_registry::is_registered("twin:native:chat"));
    // Closing the native side does not close its web twin, so that one is closed separately.
    close_and_wait(windows[0]);
}

}  // namespace
