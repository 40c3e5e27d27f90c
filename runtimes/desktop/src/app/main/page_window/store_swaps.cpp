/*
 * Keeps a page window's shown store and its stash, and moves stores between the two slots. A store
 * gets its id on being wrapped, and background work looks it up by that id, getting null once the
 * store has left both slots. A sign-in view or daemon page pushes the page's own store into the
 * stash; closing it either restores that store or, with an empty stash, leaves nothing shown.
 * These swaps cancel voice work first and raise the generation, so results started for an earlier
 * store can be told apart.
 */
#include "app/main/page_window/store_swaps.hpp"

#include <atomic>

#include "app/main/page_window/chat.hpp"
#include "app/main/page_window/text_inputs.hpp"
#include "app/main/page_window/voice.hpp"
#include "runtime/store.hpp"
#include "ui/executor.hpp"
#include "ui/scroll.hpp"
#include "vop/language_choice.hpp"

namespace page_window {

namespace {

// The counter is shared by all windows and starts at 1, so the id 0 of an empty PageStore never
// names a store.
std::uint64_t next_store_id() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

// The store's clock is the executor's, so tests that move a manual clock move the store's too.
runtime::StoreEnv window_store_env() {
    runtime::StoreEnv env = runtime::StoreEnv::system();
    env.now = [] { return ui::Executor::current().now(); };
    env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
    env.scroll_position = [](const ui::ScrollHandleRef& handle) {
        if (!handle) return runtime::ScrollPosition{};
        const ui::Point at = handle->offset();
        return runtime::ScrollPosition{at.x, at.y};
    };
    env.scroll_to = [](const ui::ScrollHandleRef& handle, runtime::ScrollPosition at) {
        if (handle) handle->move_after_layout({at.x, at.y});
    };
    return env;
}

}  // namespace

StoreSwaps::StoreSwaps(StoreSwapsReach reach) : reach_(reach) {}

// Defined here because the header only declares VopRuntimeStore, and destroying the unique_ptrs
// needs the whole type.
StoreSwaps::~StoreSwaps() = default;

VopRuntimeStore* StoreSwaps::store_by_id(std::uint64_t id) {
    // The id alone is not enough: moving a PageStore empties its pointer but leaves the id behind.
    if (store_ && store_.id == id) return store_.store.get();
    if (stashed_ && stashed_.id == id) return stashed_.store.get();
    return nullptr;
}

// The callbacks hold `this`, so the reach must not outlive this object.
StoreReach StoreSwaps::reach() {
    return {.shown_id = [this] { return store_ ? std::optional(store_.id) : std::nullopt; },
            .by_id = [this](std::uint64_t id) { return store_by_id(id); }};
}

PageStore StoreSwaps::adopt_store(std::unique_ptr<VopRuntimeStore> store) {
    return PageStore{next_store_id(), std::move(store)};
}

PageStore StoreSwaps::make_page_store(VopAppBundle bundle,
                                      const std::optional<std::string>& start_page) {
    std::optional<std::string_view> page;
    if (start_page) page = *start_page;
    // Read before the bundle is moved into the store below.
    const std::optional<std::string> locale = vop::start_locale(bundle.manifest.locales);
    auto store = std::make_unique<VopRuntimeStore>(std::move(bundle), page, window_store_env());
    if (locale) store->page_session().set_locale(*locale);
    return adopt_store(std::move(store));
}

std::unique_ptr<VopRuntimeStore> StoreSwaps::new_store(VopAppBundle bundle) {
    return std::make_unique<VopRuntimeStore>(std::move(bundle), std::nullopt, window_store_env());
}

void StoreSwaps::show_swapped_store(std::unique_ptr<VopRuntimeStore> next) {
    reach_.voice.cancel_all();
    // A sign-in view or daemon page shown over the page is replaced; the page's own store (or
    // its absence) is set aside without its native inputs.
    const bool over_page = stashed_ || (store_ && (store_.store->page_session().is_login_view() ||
                                                   store_.store->page_session().daemon_session() ||
                                                   store_.store->page_session().is_daemon_page()));
    // With page A shown, a sign-in view stashes A; a daemon page opened next replaces only the
    // sign-in view, and A stays stashed.
    if (!over_page) {
        // TextInputs::sync subscribes only to editors it creates, so editors kept through the
        // stash would come back unheard.
        if (store_) store_.store->text_fields().release_inputs();
        stashed_ = std::move(store_);
    }
    store_ = adopt_store(std::move(next));
    ++store_generation_;
    reach_.text_inputs.drop_subscriptions();
    reach_.chat.drop_subscriptions();
    reach_.voice.sync_vaults();
}

bool StoreSwaps::restore_stashed_store() {
    if (!stashed_) return false;
    reach_.voice.cancel_all();
    store_ = std::move(stashed_);
    // Clears the id the move left behind, which now belongs to the shown store.
    stashed_ = PageStore{};
    ++store_generation_;
    reach_.text_inputs.drop_subscriptions();
    reach_.chat.drop_subscriptions();
    reach_.voice.sync_vaults();
    return true;
}

void StoreSwaps::drop_shown_store() {
    reach_.voice.cancel_all();
    store_ = PageStore{};
    ++store_generation_;
    reach_.text_inputs.drop_subscriptions();
}

void StoreSwaps::show_loaded_store(PageStore loaded) {
    store_ = std::move(loaded);
}

void StoreSwaps::release_native_editors() {
    for (PageStore* slot : {&store_, &stashed_}) {
        if (!*slot) continue;
        slot->store->release_native_editors();
    }
}

}  // namespace page_window
