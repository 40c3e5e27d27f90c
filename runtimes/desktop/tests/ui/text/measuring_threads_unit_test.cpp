// The measuring threads: a batch runs each item once, on the caller and the helpers together;
// the helpers end when stopped or idle, and a batch after that starts them again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ui/measuring_threads.hpp"

namespace {

using namespace std::chrono_literals;

// Runs a batch of `count` items whose first waits (up to a generous bound) until another thread
// has taken one, so that a batch shared with no helper shows; answers the threads that ran them.
std::set<std::thread::id> run_shared(ui::MeasuringThreads& threads, std::size_t count,
                                     std::vector<int>& runs) {
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> ids;
    runs.assign(count, 0);
    threads.run(count, [&](std::size_t i) {
        std::unique_lock lock(m);
        ++runs[i];
        ids.insert(std::this_thread::get_id());
        cv.notify_all();
        if (i == 0) cv.wait_for(lock, 10s, [&] { return ids.size() > 1; });
    });
    return ids;
}

TEST(MeasuringThreads, ABatchRunsEachItemOnceOnTheCallerAndTheHelpers) {
    ui::MeasuringThreads threads(3);
    for (std::size_t count : {2u, 7u, 500u}) {
        std::vector<int> runs;
        const auto ids = run_shared(threads, count, runs);
        EXPECT_EQ(runs, std::vector<int>(count, 1)) << count;
        EXPECT_GT(ids.size(), 1u) << count;
        EXPECT_LE(ids.size(), 4u) << count;
    }
    EXPECT_EQ(threads.running(), 3u);
}

TEST(MeasuringThreads, WithoutHelpersTheCallerRunsTheBatchAlone) {
    ui::MeasuringThreads threads(0);
    std::vector<std::thread::id> ids;
    threads.run(50, [&](std::size_t) { ids.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(ids, std::vector<std::thread::id>(50, std::this_thread::get_id()));
    EXPECT_EQ(threads.running(), 0u);
}

TEST(MeasuringThreads, StopJoinsTheHelpersAndALaterBatchStartsThemAgain) {
    ui::MeasuringThreads threads(2);
    std::vector<int> runs;
    run_shared(threads, 10, runs);
    EXPECT_EQ(threads.running(), 2u);
    threads.stop();
    EXPECT_EQ(threads.running(), 0u);
    const auto ids = run_shared(threads, 10, runs);
    EXPECT_EQ(runs, std::vector<int>(10, 1));
    EXPECT_GT(ids.size(), 1u);
    EXPECT_EQ(threads.running(), 2u);
}

TEST(MeasuringThreads, IdleHelpersEndOnTheirOwnAndComeBackForTheNextBatch) {
    ui::MeasuringThreads threads(2, 20ms);
    std::vector<int> runs;
    run_shared(threads, 10, runs);
    // Bounded generously: a loaded machine may take long to let them run out their wait.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (threads.running() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(threads.running(), 0u);
    const auto ids = run_shared(threads, 10, runs);
    EXPECT_EQ(runs, std::vector<int>(10, 1));
    EXPECT_GT(ids.size(), 1u);
}

TEST(MeasuringThreads, ABatchAskedForWhileAnotherRunsIsRunByItsCaller) {
    ui::MeasuringThreads threads(2);
    std::atomic<bool> inside = false, release = false;
    std::thread first([&] {
        threads.run(2, [&](std::size_t i) {
            if (i != 0) return;
            inside = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!inside) std::this_thread::yield();
    std::vector<std::thread::id> ids;
    threads.run(20, [&](std::size_t) { ids.push_back(std::this_thread::get_id()); });
    release = true;
    first.join();
    EXPECT_EQ(ids, std::vector<std::thread::id>(20, std::this_thread::get_id()));
}

}  // namespace
