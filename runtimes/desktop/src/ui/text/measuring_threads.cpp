#include "ui/text/measuring_threads.hpp"

#include <sched.h>

#include <algorithm>

namespace ui {

MeasuringThreads::MeasuringThreads(std::size_t helpers, std::chrono::milliseconds idle)
    : helpers_(helpers), idle_(idle) {}

MeasuringThreads::~MeasuringThreads() { stop(); }

std::size_t MeasuringThreads::running() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

void MeasuringThreads::run(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::unique_lock batch(batch_, std::try_to_lock);
    if (!batch.owns_lock() || helpers_ == 0 || count < 2) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::unique_lock lock(mutex_);
    // Helpers that ended while idle are joined (they have returned or are returning) and
    // started again, all of them at once, so a batch finds either every helper or none.
    if (alive_ == 0) {
        std::vector<std::thread> ended = std::move(threads_);
        threads_.clear();
        lock.unlock();
        for (std::thread& t : ended) t.join();
        lock.lock();
        for (std::size_t i = 0; i < helpers_; ++i)
            threads_.emplace_back([this, seen = generation_] { serve(seen); });
        alive_ = helpers_;
    }
    work_ = &work;
    count_ = count;
    next_ = 0;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    take_from(count, work);
    lock.lock();
    work_ = nullptr;  // no helper joins the batch now
    done_.wait(lock, [this] { return busy_ == 0; });
}

void MeasuringThreads::take_from(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::unique_lock lock(mutex_);
    while (next_ < count) {
        const std::size_t i = next_++;
        lock.unlock();
        work(i);
        lock.lock();
    }
}

void MeasuringThreads::serve(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!wake_.wait_for(lock, idle_, [&] { return stopping_ || generation_ != seen; }))
            break;  // idle long enough: its caches go with it
        if (stopping_) break;
        seen = generation_;
        if (!work_) continue;  // woken after that batch was done
        ++busy_;
        const std::function<void(std::size_t)>& work = *work_;
        while (next_ < count_) {
            const std::size_t i = next_++;
            lock.unlock();
            work(i);
            lock.lock();
        }
        if (--busy_ == 0) done_.notify_all();
    }
    --alive_;
}

void MeasuringThreads::stop() {
    std::lock_guard batch(batch_);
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

std::size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

MeasuringThreads& measuring_threads() {
    // Shaping scales with the cores up to about four threads; past that the batches a window
    // lays out between frames are too small to share further. Each helper keeps fonts of its
    // own while it lives, some megabytes.
    static MeasuringThreads threads(std::clamp<std::size_t>(usable_cores(), 1, 4) - 1);
    return threads;
}

}  // namespace ui
