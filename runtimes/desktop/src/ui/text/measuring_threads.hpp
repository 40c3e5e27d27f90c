#pragma once

// A few threads that work out texts' measurements beside the thread that asks for them: a long
// column's new rows are shaped on several cores at once, each thread with its own fonts and
// caches (Qt's text classes are reentrant, not shared across threads). The threads start with the
// first batch, end after a while without one and are joined when the pool goes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ui {

class MeasuringThreads {
public:
    // `helpers` threads beside the caller; each ends once idle for `idle`.
    explicit MeasuringThreads(std::size_t helpers,
                              std::chrono::milliseconds idle = std::chrono::seconds(2));
    ~MeasuringThreads();
    MeasuringThreads(const MeasuringThreads&) = delete;
    MeasuringThreads& operator=(const MeasuringThreads&) = delete;

    // Runs work(i) for every i below count, on the calling thread and on the helpers, and returns
    // once all have run. A call while another batch runs (from another thread) works alone.
    void run(std::size_t count, const std::function<void(std::size_t)>& work);
    std::size_t helpers() const { return helpers_; }
    // Helper threads started and not yet ended.
    std::size_t running() const;
    // Ends and joins the helpers; a later batch starts them again.
    void stop();

private:
    void serve(std::uint64_t seen);
    void take_from(std::size_t count, const std::function<void(std::size_t)>& work);

    const std::size_t helpers_;
    const std::chrono::milliseconds idle_;
    std::mutex batch_;  // one batch at a time
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::size_t alive_ = 0;  // helpers that have not ended
    bool stopping_ = false;
    // The batch helpers may join: its work, how many items, the next one to take.
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t count_ = 0, next_ = 0;
    std::size_t busy_ = 0;           // helpers inside the batch
    std::uint64_t generation_ = 0;  // batches started
};

// The cores this process may run on (a machine's own, or the share a container or `taskset`
// leaves it), which the machine's count overstates.
std::size_t usable_cores();

// The program's measuring threads: as many helpers as the machine has cores beyond the calling
// one, at most three (none on a single core).
MeasuringThreads& measuring_threads();

}  // namespace ui
