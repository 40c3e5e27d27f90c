#pragma once

// What the store takes from the outside world: the clocks, the random source and the maker of
// toolkit scroll handles. Tests pass fixed ones so that labels, cooldowns and generated values
// are exact.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "runtime/ui_handles.hpp"

namespace runtime {

// Monotonic instants: cooldowns, progress labels, armed confirmations.
using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Fills the buffer from a secure source, or says why it could not.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

struct ScrollPosition {
    float x = 0, y = 0;
    bool operator==(const ScrollPosition&) const = default;
};

struct StoreEnv {
    std::function<Instant()> now;
    std::function<WallTime()> wall_now;
    RandomSource random;
    // The toolkit's scroll handles are made by the UI; without a maker the store holds empty
    // handles until the window installs one.
    std::function<ui::ScrollHandleRef()> new_scroll_handle;
    // Where a scroll container stands, and a move of it that waits for the next layout to know
    // its content: the store keeps the page's offset with each back-history entry, shows a new
    // page at its top and a page gone back to where it was left.
    std::function<ScrollPosition(const ui::ScrollHandleRef&)> scroll_position;
    std::function<void(const ui::ScrollHandleRef&, ScrollPosition)> scroll_to;

    // The real clocks and the operating system's entropy source.
    static StoreEnv system();
};

// The operating system's entropy source; fails rather than handing back unfilled bytes.
std::expected<void, std::string> os_random_bytes(std::span<std::uint8_t> out);

}  // namespace runtime
