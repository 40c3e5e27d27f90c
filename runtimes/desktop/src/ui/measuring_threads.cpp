#include "ui/measuring_threads.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ui {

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
    static MeasuringThreads threads(std::clamp<std::size_t>(usable_cores(), 1, 4) - 1,
                                    std::chrono::seconds(2));
    return threads;
}

}  // namespace ui
