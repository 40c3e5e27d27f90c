// The web engine's start leaves the event loop turns between its steps, so a click or key that
// comes while it runs is answered between them, not after the whole start; once it is done, views
// are made without waiting on it.

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "support/engine_view.hpp"
#include "ui/native.hpp"
#include "ui/web_engine.hpp"
#include "ui/surface/window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

TEST(WebEngineStart, TheEventLoopTurnsBetweenItsStepsAndViewsNeedNoStartAfter) {
    // Each tick of a zero-interval timer is one turn of the event loop: in one block, the whole
    // start would leave at most one of them before it is done.
    int turns = 0;
    bool ready = false;
    QTimer ticks;
    ticks.setInterval(0);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (!ready) ++turns;
    });
    ticks.start();
    int readies = 0;
    ui::prepare_web_engine([&] {
        ready = true;
        ++readies;
    });
    // A second ask while the start runs waits for the same start.
    ui::prepare_web_engine([&] { ++readies; });
    EXPECT_FALSE(ready) << "the start ran inside the call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return readies == 2; }, 60000));
    ticks.stop();
    EXPECT_GE(turns, 2) << "the event loop turned " << turns << " times during the start";

    // Done: the next ask is answered at once, and a view is made and loads.
    bool again = false;
    ui::prepare_web_engine([&] { again = true; });
    EXPECT_TRUE(again);
    ui::Window w([](ui::Cx&) {
        return ui::div().child(
            ui::div().w(300).h(200).native_child(ui::NativeKind::WebView, "view"));
    });
    w.resize(320, 240);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.rebuild_now();
    auto web = w.web_view("view");
    ASSERT_TRUE(web);
    ASSERT_NE(test_support::engine_view(web->widget()), nullptr);
    web->set_html("<title>made</title>");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return test_support::engine_view(web->widget())->title() == "made"; }, 20000));
}

}  // namespace
