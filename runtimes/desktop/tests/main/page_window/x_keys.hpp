#pragma once

// Keys and clicks for window tests, sent with xdotool to the X server the tests share, while the
// window keeps handling events and the executor runs its work.

#include <gtest/gtest.h>
#include <QApplication>
#include <QProcess>
#include <QWidget>

#include <chrono>
#include <functional>

#include "main/page_window/page_window_fixture.hpp"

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

}  // namespace page_window_tests
