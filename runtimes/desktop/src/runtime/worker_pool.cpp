#include "runtime/worker_pool.hpp"

#include <algorithm>
#include <system_error>

namespace runtime {

WorkerPool::WorkerPool(std::size_t helpers, std::chrono::milliseconds idle)
    : helpers_(helpers), idle_(idle) {}

WorkerPool::~WorkerPool() { stop(); }

std::size_t WorkerPool::running() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& piece) {
    std::unique_lock job(job_, std::try_to_lock);
    if (!job.owns_lock() || helpers_ == 0 || count < 2) {
        for (std::size_t i = 0; i < count; ++i) piece(i);
        return;
    }
    std::unique_lock lock(mutex_);
    // Helpers that ended while idle are joined (they have returned or are returning) and
    // started again, all of them at once, so a job finds either every helper or none.
    if (alive_ == 0) {
        std::vector<std::thread> ended = std::move(threads_);
        threads_.clear();
        lock.unlock();
        for (std::thread& t : ended) t.join();
        lock.lock();
        try {
            while (threads_.size() < helpers_)
                threads_.emplace_back([this, seen = generation_] { serve(seen); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: the calling thread runs what they leave.
        }
        alive_ = threads_.size();
    }
    piece_ = &piece;
    count_ = count;
    next_ = 0;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    take_pieces(lock);
    piece_ = nullptr;  // no helper joins the job now
    done_.wait(lock, [this] { return busy_ == 0; });
}

// Pieces are handed out one at a time under the lock: a job has a few dozen, each long enough
// that the lock is never what it waits for.
void WorkerPool::take_pieces(std::unique_lock<std::mutex>& lock) {
    const std::function<void(std::size_t)>& piece = *piece_;
    while (next_ < count_) {
        const std::size_t i = next_++;
        lock.unlock();
        piece(i);
        lock.lock();
    }
}

void WorkerPool::serve(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    const auto woken = [&] { return stopping_ || generation_ != seen; };
    for (;;) {
        if (idle_ == kNeverIdle) wake_.wait(lock, woken);
        else if (!wake_.wait_for(lock, idle_, woken)) break;  // idle long enough: its caches go with it
        if (stopping_) break;
        seen = generation_;
        if (!piece_) continue;  // woken after that job was done
        ++busy_;
        take_pieces(lock);
        if (--busy_ == 0) done_.notify_all();
    }
    --alive_;
}

void WorkerPool::stop() {
    std::lock_guard job(job_);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads = std::move(threads_);
        threads_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads) t.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

WorkerPool& record_read_pool() {
    static WorkerPool pool(std::min<std::size_t>(3, std::max(1u, std::thread::hardware_concurrency()) - 1));
    return pool;
}

}  // namespace runtime
