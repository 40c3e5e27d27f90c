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

#include "ui/handles.hpp"

namespace runtime {

// Monotonic instants: cooldowns, progress labels, armed confirmations.
using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Fills the buffer from a secure source, or says why it could not.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

struct StoreEnv {
    std::function<Instant()> now;
    std::function<WallTime()> wall_now;
    RandomSource random;
    // The toolkit's scroll handles are made by the UI; without a maker the store holds empty
    // handles until the window installs one.
    std::function<ui::ScrollHandleRef()> new_scroll_handle;
    // Moves a scroll container back to offset 0; the store asks it of the page's scroll
    // handle after a navigation.
    std::function<void(const ui::ScrollHandleRef&)> scroll_to_top;

    // The real clocks and the operating system's entropy source.
    static StoreEnv system();
};

// The operating system's entropy source; fails rather than handing back unfilled bytes.
std::expected<void, std::string> os_random_bytes(std::span<std::uint8_t> out);

}  // namespace runtime
