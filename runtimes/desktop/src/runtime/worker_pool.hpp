#pragma once

// The few threads that read the pieces of long compiled records (core/piece_runner.hpp). They
// start with the first long record, wait idle between reads, and end with the program. One read
// uses them at a time; a read that finds them busy runs its pieces on its own thread.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/piece_runner.hpp"

namespace runtime {

class WorkerPool final : public core::PieceRunner {
public:
    // `helpers` threads beside the calling one.
    explicit WorkerPool(std::size_t helpers);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t width() const override { return helpers_ + 1; }
    void run(std::size_t count, const std::function<void(std::size_t)>& piece) override;

private:
    void help();
    void run_pieces();

    const std::size_t helpers_;
    std::mutex use_;  // held by the read using the helpers
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void(std::size_t)>* piece_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t generation_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
};

// The program's pool: up to three helpers, fewer on a machine of fewer cores, none on one core.
WorkerPool& record_read_pool();

}  // namespace runtime
