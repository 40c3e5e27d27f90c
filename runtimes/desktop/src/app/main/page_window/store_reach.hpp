#pragma once

// How a part of a page window finds the window's stores: by identity, so work started for one
// store lands in that store, or nowhere once it is gone.

#include <cstdint>
#include <functional>
#include <optional>

class VopRuntimeStore;

namespace page_window {

struct StoreReach {
    // The identity of the store shown now; none while none is.
    std::function<std::optional<std::uint64_t>()> shown_id;
    // The shown or the stashed store with this identity; null once it is gone.
    std::function<VopRuntimeStore*(std::uint64_t id)> by_id;

    VopRuntimeStore* shown() const {
        const std::optional<std::uint64_t> id = shown_id();
        return id ? by_id(*id) : nullptr;
    }
};

}  // namespace page_window
