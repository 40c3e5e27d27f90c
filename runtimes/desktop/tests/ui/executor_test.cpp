#include <QObject>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

#include "ui/executor.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ManualExecutor, RunsPostsAndDropsThoseWhoseWindowClosed) {
    ui::ManualExecutor ex;
    auto window = std::make_unique<QObject>();
    std::vector<std::string> log;
    ex.background([&] {
        log.push_back("fetch");
        ex.on_ui(window.get(), [&] { log.push_back("apply"); });
    });
    ex.background([&] { ex.on_ui(window.get(), [&] { log.push_back("late"); }); });
    ex.run_pending();
    EXPECT_EQ(log, (std::vector<std::string>{"fetch", "apply", "late"}));
    ex.on_ui(window.get(), [&] { log.push_back("after close"); });
    window.reset();
    ex.run_pending();
    EXPECT_EQ(log.back(), "late");
}

TEST(ManualExecutor, TimersFireInOrderOnlyWhenTimeAdvances) {
    ui::ManualExecutor ex;
    std::vector<int> fired;
    auto start = ex.now();
    ex.after(nullptr, 300ms, [&] { fired.push_back(300); });
    ex.after(nullptr, 100ms, [&] {
        fired.push_back(100);
        ex.after(nullptr, 100ms, [&] { fired.push_back(200); });
    });
    EXPECT_EQ(ex.advance(99ms), 0);
    EXPECT_EQ(ex.advance(150ms), 2);
    EXPECT_EQ(fired, (std::vector<int>{100, 200}));
    EXPECT_EQ(ex.now() - start, 249ms);
    ex.advance(1s);
    EXPECT_EQ(fired.back(), 300);
}

TEST(QtExecutor, BackgroundResultsComeBackOnTheUiThread) {
    ui::QtExecutor ex;
    auto window = std::make_unique<QObject>();
    std::atomic<bool> ran_off_thread = false;
    bool applied_on_ui = false;
    QThread* ui_thread = QThread::currentThread();
    ex.background([&, target = window.get()] {
        ran_off_thread = QThread::currentThread() != ui_thread;
        ex.on_ui(target, [&] { applied_on_ui = QThread::currentThread() == ui_thread; });
    });
    ex.wait_for_background();
    EXPECT_TRUE(QTest::qWaitFor([&] { return applied_on_ui; }, 5000));
    EXPECT_TRUE(ran_off_thread);
    EXPECT_TRUE(applied_on_ui);
}

TEST(Executor, InstalledExecutorReplacesTheDefault) {
    ui::ManualExecutor manual;
    ui::Executor::install(&manual);
    EXPECT_EQ(&ui::Executor::current(), &manual);
    ui::Executor::install(nullptr);
    EXPECT_NE(&ui::Executor::current(), &manual);
}

}  // namespace
