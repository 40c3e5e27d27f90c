#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "runtime/worker_pool.hpp"

namespace {

using namespace std::chrono_literals;

// Which thread ran each piece, and how many ran at once at most.
struct PieceLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> ran_on;
    std::size_t running = 0;
    std::size_t most_at_once = 0;
    // A generous while for all the pieces, however loaded the machine.
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + 20s;

    explicit PieceLog(std::size_t pieces) : ran_on(pieces) {}

    // Holds the piece until `together` pieces are running, or the deadline has passed.
    void run(std::size_t i, std::size_t together) {
        std::unique_lock lock(mutex);
        ran_on[i] = std::this_thread::get_id();
        most_at_once = std::max(most_at_once, ++running);
        changed.notify_all();
        changed.wait_until(lock, deadline, [&] { return most_at_once >= together; });
        --running;
    }
};

TEST(WorkerPool, RunsEveryPieceOnceWithItsHelpersAtOnce) {
    runtime::WorkerPool pool(2);
    ASSERT_EQ(pool.width(), 3u);
    // Twice, so that the second run finds the helpers started by the first.
    for (int round = 0; round < 2; ++round) {
        PieceLog log(12);
        std::vector<int> runs(12, 0);
        pool.run(12, [&](std::size_t i) {
            ++runs[i];
            log.run(i, 3);
        });
        EXPECT_EQ(runs, std::vector<int>(12, 1));
        EXPECT_EQ(log.most_at_once, 3u) << "round " << round;
        EXPECT_EQ(std::set<std::thread::id>(log.ran_on.begin(), log.ran_on.end()).size(), 3u);
    }
}

TEST(WorkerPool, WithoutHelpersTheCallerRunsThePiecesInOrder) {
    runtime::WorkerPool pool(0);
    EXPECT_EQ(pool.width(), 1u);
    const auto caller = std::this_thread::get_id();
    std::vector<std::size_t> order;
    pool.run(5, [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// A read that finds the helpers busy runs its own pieces rather than wait for them.
TEST(WorkerPool, ARunWhileTheHelpersAreBusyRunsOnItsOwnThread) {
    runtime::WorkerPool pool(2);
    std::mutex mutex;
    std::set<std::thread::id> inner_threads;
    std::thread::id outer_thread;
    std::size_t inner_runs = 0;
    pool.run(1 + 2, [&](std::size_t i) {
        if (i != 0) return;
        outer_thread = std::this_thread::get_id();
        pool.run(4, [&](std::size_t) {
            std::lock_guard lock(mutex);
            inner_threads.insert(std::this_thread::get_id());
            ++inner_runs;
        });
    });
    EXPECT_EQ(inner_runs, 4u);
    EXPECT_EQ(inner_threads, std::set<std::thread::id>{outer_thread});
}

}  // namespace
