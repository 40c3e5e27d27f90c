#pragma once

// A few threads that run the pieces of one job beside the thread that asks: the pieces of long
// compiled records (core/piece_runner.hpp) and, in the toolkit, a long column's texts measured on
// several cores at once (ui/measuring_threads.hpp). The threads start with the first job,
// wait idle between jobs, may end after a while without one (their per-thread caches going with
// them) and start again with the next. One job uses them at a time; a job that finds them busy
// runs its pieces on its own thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/piece_runner.hpp"

namespace runtime {

class WorkerPool final : public core::PieceRunner {
public:
    // Helpers that wait for the next job as long as the pool lives.
    static constexpr std::chrono::milliseconds kNeverIdle = std::chrono::milliseconds::max();

    // `helpers` threads beside the calling one; each ends once idle for `idle`.
    explicit WorkerPool(std::size_t helpers, std::chrono::milliseconds idle = kNeverIdle);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t width() const override { return helpers_ + 1; }
    // Runs piece(i) for every i below count, on the calling thread and on the helpers, and returns
    // once all have run. A call while another job runs (from another thread) works alone.
    void run(std::size_t count, const std::function<void(std::size_t)>& piece) override;
    std::size_t helpers() const { return helpers_; }
    // Helper threads started and not yet ended.
    std::size_t running() const;
    // Ends and joins the helpers; a later job starts them again.
    void stop();

private:
    void serve(std::uint64_t seen);
    // Runs the job's pieces not yet taken, with `lock` on mutex_ held between them.
    void take_pieces(std::unique_lock<std::mutex>& lock);

    const std::size_t helpers_;
    const std::chrono::milliseconds idle_;
    std::mutex job_;  // one job at a time
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::size_t alive_ = 0;  // helpers that have not ended
    bool stopping_ = false;
    // The job helpers may join: its pieces, how many, the next one to take.
    const std::function<void(std::size_t)>* piece_ = nullptr;
    std::size_t count_ = 0, next_ = 0;
    std::size_t busy_ = 0;           // helpers inside the job
    std::uint64_t generation_ = 0;  // jobs started
};

// The program's pool for long records: up to three helpers, fewer on a machine of fewer cores,
// none on one core.
WorkerPool& record_read_pool();

}  // namespace runtime
