#include <QObject>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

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

// Whether a thread of this process still runs, as the kernel lists them.
bool thread_alive(pid_t tid) {
    return std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
}

// A burst of background work starts threads; once idle past the expiry they end, and their stacks
// go with them, rather than waiting out Qt's half a minute. The pool's own threads are followed by
// their ids, since other threads of the process (an earlier pool's, Qt's) come and go meanwhile.
TEST(QtExecutor, PoolThreadsEndSoonAfterTheirWorkDoes) {
    ui::QtExecutor ex;
    std::atomic<int> started = 0, done = 0;
    std::mutex mutex;
    std::set<pid_t> workers;
    for (int i = 0; i < 4; ++i)
        ex.background([&] {
            {
                std::lock_guard lock(mutex);
                workers.insert(gettid());
            }
            ++started;
            while (started < 4) std::this_thread::sleep_for(1ms);  // four at once: four threads
            ++done;
        });
    while (done < 4) std::this_thread::sleep_for(1ms);  // not waitForDone: that ends the threads
    std::lock_guard lock(mutex);
    ASSERT_EQ(workers.size(), 4u);
    for (pid_t tid : workers) EXPECT_TRUE(thread_alive(tid)) << tid;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(ui::QtExecutor::kIdleThreadExpiryMs) + 3s;
    const auto any_alive = [&] { return std::ranges::any_of(workers, thread_alive); };
    while (any_alive() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    for (pid_t tid : workers) EXPECT_FALSE(thread_alive(tid)) << tid;
}

TEST(Executor, InstalledExecutorReplacesTheDefault) {
    ui::ManualExecutor manual;
    ui::Executor::install(&manual);
    EXPECT_EQ(&ui::Executor::current(), &manual);
    ui::Executor::install(nullptr);
    EXPECT_NE(&ui::Executor::current(), &manual);
}

}  // namespace
