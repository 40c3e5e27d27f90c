#include "runtime/worker_pool.hpp"

#include <algorithm>
#include <system_error>

namespace runtime {

WorkerPool::WorkerPool(std::size_t helpers) : helpers_(helpers) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

// Pieces are handed out one at a time under the lock: a long record has a few dozen, each
// thousands of nodes long, so the lock is never what a read waits for.
void WorkerPool::run_pieces() {
    std::unique_lock lock(mutex_);
    while (piece_ != nullptr && next_ < count_) {
        const std::size_t i = next_++;
        const auto* piece = piece_;
        lock.unlock();
        (*piece)(i);
        lock.lock();
    }
}

void WorkerPool::help() {
    std::unique_lock lock(mutex_);
    std::size_t seen = 0;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (piece_ != nullptr && generation_ != seen); });
        if (stopping_) return;
        seen = generation_;
        ++busy_;
        lock.unlock();
        run_pieces();
        lock.lock();
        if (--busy_ == 0) done_.notify_all();
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& piece) {
    std::unique_lock use(use_, std::try_to_lock);
    if (helpers_ == 0 || count <= 1 || !use.owns_lock()) {
        for (std::size_t i = 0; i < count; ++i) piece(i);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Started with the first long read: a program that never reads one starts none.
        try {
            while (threads_.size() < helpers_) threads_.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: the calling thread reads what they leave.
        }
        piece_ = &piece;
        count_ = count;
        next_ = 0;
        ++generation_;
    }
    wake_.notify_all();
    run_pieces();
    std::unique_lock lock(mutex_);
    // Every piece has been handed out; wait for those still running elsewhere.
    done_.wait(lock, [&] { return busy_ == 0; });
    piece_ = nullptr;
}

WorkerPool& record_read_pool() {
    static WorkerPool pool(std::min<std::size_t>(3, std::max(1u, std::thread::hardware_concurrency()) - 1));
    return pool;
}

}  // namespace runtime
