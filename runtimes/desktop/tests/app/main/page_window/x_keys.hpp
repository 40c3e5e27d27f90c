#pragma once

// Keys and clicks for window tests, sent with xdotool to the X server the tests share, while the
// window keeps handling events and the executor runs its work; and page windows opened in real
// windows for them.

#include <gtest/gtest.h>
#include <QApplication>
#include <QProcess>
#include <QWidget>

#include <chrono>
#include <functional>

#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/page_window_opener.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"

namespace page_window_tests {

// Pumps the event loop and the executor until `done` holds or 20 s pass.
inline bool pump_until(HeldExecutor& executor, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        executor.run_pending();
        if (done()) return true;
    }
    return done();
}

inline void xdotool(HeldExecutor& executor, const QStringList& args) {
    QProcess process;
    process.start("xdotool", args);
    ASSERT_TRUE(process.waitForStarted(5000));
    pump_until(executor, [&] { return process.state() == QProcess::NotRunning; });
    EXPECT_EQ(process.exitCode(), 0)
        << args.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
}

// Another test's window may hold the keyboard: bring this one to the front, click into the
// widget and wait until it has the focus before any key is sent.
inline void click_to_focus(HeldExecutor& executor, QWidget* window, QWidget* widget) {
    window->raise();
    window->activateWindow();
    xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    xdotool(executor,
            {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
    ASSERT_TRUE(pump_until(executor, [&] { return widget->hasFocus(); }))
        << "the widget never took the focus";
}

// Clicks the centre of the drawn element with this id, after bringing the window to the front;
// fails the test when the window's last frame has no such element.
inline void click_element(HeldExecutor& executor, ui::Window& window, std::string_view id) {
    const auto found = ui::find(window.surface().root(), id);
    ASSERT_TRUE(found) << "no element " << id;
    window.raise();
    window.activateWindow();
    xdotool(executor, {"windowfocus", "--sync", QString::number(window.winId())});
    const QPoint centre =
        window.mapToGlobal(QPoint(static_cast<int>(found->bounds.x + found->bounds.width / 2),
                                  static_cast<int>(found->bounds.y + found->bounds.height / 2)));
    xdotool(executor,
            {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
}

// Opens a page window on the app (by default the written one) in a real window at the bounds:
// the toolkit window and its page window, or nulls when it did not open.
inline std::pair<ui::Window*, NativeVopIrWindow*> open_real_window(
    const std::string& key, std::uint16_t port, WindowBounds bounds,
    const std::string& app_id = "my-kel-computer", const std::string& app_name = "notes") {
    open_native_vop_ir_window(key, port, app_id, app_name, bounds);
    ui::Window* window = nullptr;
    {
        std::lock_guard lock(window_registry::REG().mutex);
        auto it = window_registry::REG().windows.find(key);
        if (it != window_registry::REG().windows.end())
            window = qobject_cast<ui::Window*>(it->second.data());
    }
    return {window, window ? window->findChild<NativeVopIrWindow*>() : nullptr};
}

}  // namespace page_window_tests
