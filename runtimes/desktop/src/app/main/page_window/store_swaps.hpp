#pragma once

// A page window's part that holds its stores: the one shown and the page's own set aside while a
// sign-in view or daemon page is shown, each with the identity its background results are matched
// by, and the count of stores shown that late results compare before they act.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/main/page_window/store_reach.hpp"

class VopRuntimeStore;
struct VopAppBundle;

namespace page_window {

class TextInputs;
class WindowChat;
class WindowVoice;

// A store with the identity its background results are matched by.
struct PageStore {
    std::uint64_t id = 0;
    std::unique_ptr<VopRuntimeStore> store;
    explicit operator bool() const { return store != nullptr; }
};

// What the store swaps reach of their window, handed at their construction: the native pieces
// that follow the shown store.
struct StoreSwapsReach {
    WindowVoice& voice;
    TextInputs& text_inputs;
    WindowChat& chat;
};

class StoreSwaps {
public:
    explicit StoreSwaps(StoreSwapsReach reach);
    ~StoreSwaps();
    StoreSwaps(const StoreSwaps&) = delete;
    StoreSwaps& operator=(const StoreSwaps&) = delete;

    PageStore& shown() { return store_; }
    const PageStore& shown() const { return store_; }
    PageStore& stashed() { return stashed_; }
    const PageStore& stashed() const { return stashed_; }
    std::uint64_t generation() const { return store_generation_; }
    // The shown or the stashed store with this identity; null once it is gone.
    VopRuntimeStore* store_by_id(std::uint64_t id);
    // The same, for the window's other parts.
    StoreReach reach();

    // Wraps a store built elsewhere (sign-in and daemon pages) with a new identity.
    static PageStore adopt_store(std::unique_ptr<VopRuntimeStore> store);
    // The store of a loaded app, at its start page and in the language it starts in.
    static PageStore make_page_store(VopAppBundle bundle,
                                     const std::optional<std::string>& start_page);
    // A store over a bundle built elsewhere (sign-in view, daemon page), on the window's clock.
    static std::unique_ptr<VopRuntimeStore> new_store(VopAppBundle bundle);

    // Shows `next` in place of the page; the page's own store waits in the stash (a store shown
    // over the page is replaced, the stash kept).
    void show_swapped_store(std::unique_ptr<VopRuntimeStore> next);
    // Puts the page's own store back; false when none was set aside.
    bool restore_stashed_store();
    // A sign-in view closed with no page behind it: nothing is shown.
    void drop_shown_store();
    // A loaded app's store in place of none.
    void show_loaded_store(PageStore loaded);
    // Late results for the store shown so far are dropped (a sign-in window closing).
    void count_store_change() { ++store_generation_; }
    // Both stores let go their native editors (the window is going).
    void release_native_editors();

private:
    StoreSwapsReach reach_;
    PageStore store_;
    PageStore stashed_;
    std::uint64_t store_generation_ = 0;
};

}  // namespace page_window
