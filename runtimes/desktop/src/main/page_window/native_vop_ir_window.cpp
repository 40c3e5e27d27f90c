/*
 * Keeps a page window's shown store and the page store set aside beneath it, and turns the shown
 * one into a frame. A background load yields a bundle; its result becomes the shown store on
 * success or an error line on failure, and then the fetches start. Sign-in views and daemon pages
 * are swapped in over the page and later replaced by the stashed store. Each swap cancels voice
 * work first, moves the generation on and drops input subscriptions, so nothing stays wired to the
 * store that left the screen.
 */
#include "main/page_window/native_vop_ir_window.hpp"

#include <atomic>

#include "main/page_window/app_load.hpp"
#include "main/page_window/background.hpp"
#include "main/page_window/window_registry.hpp"
#include "ui/native.hpp"
#include "ui/scroll.hpp"
#include "ui/window.hpp"
#include "vop_engine/renderer/page_frame.hpp"
#include "vop_engine/runtime/store.hpp"

namespace {

// The counter is shared by all windows, so an id is not reused between them. The first call
// returns 1, the next 2; 0 stays the id of an empty PageStore.
std::uint64_t next_store_id() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

// The store's clock is the executor's, so tests that move a manual clock move the store's too.
runtime::StoreEnv window_store_env() {
    runtime::StoreEnv env = runtime::StoreEnv::system();
    env.now = [] { return ui::Executor::current().now(); };
    env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
    env.scroll_to_top = [](const ui::ScrollHandleRef& handle) {
        if (handle) handle->set_offset({0, 0});
    };
    return env;
}

ui::Element status_line(std::string_view id, std::string_view text) {
    return ui::text(text).with_id(id).p(24).text_size(14);
}

}  // namespace

NativeVopIrWindow::NativeVopIrWindow(std::string window_key, std::uint16_t daemon_port,
                                     std::string app_id, std::string app_name, QObject* parent)
    : QObject(parent), window_key_(std::move(window_key)), daemon_port_(daemon_port) {
    ++window_registry::OPEN_WINDOWS;
    // The pointer owns nothing: a real deleter would destroy the window a second time, since its
    // owner already does.
    host_ = std::shared_ptr<renderer::VopHost>(this, [](renderer::VopHost*) {});
    compile_and_load(std::move(app_id), std::move(app_name));
}

NativeVopIrWindow::~NativeVopIrWindow() {
    host_.reset();
    close_overlay_windows();
    voice_cancel_all();
    // Both slots are emptied, as a page waiting in the stash can hold chat inputs that the swap
    // left in place.
    for (PageStore* slot : {&store_, &stashed_}) {
        if (!*slot) continue;
        slot->store->field_inputs.clear();
        slot->store->line_inputs.clear();
        slot->store->chat_inputs.clear();
    }
    clear_input_subscriptions();
    // Balances the increment in the public constructor. Peer and sign-in windows are not counted,
    // so they must not lower the total.
    if (counted_ && !peer_target_ && !login_opener_) {
        --window_registry::OPEN_WINDOWS;
        window_registry::unregister(window_key_, parent());
        window_registry::unregister(window_key_, this);
    }
}

// An embedded window passes the request up to the window it is drawn in. The counter rises even
// when there is no ui::Window to notify.
void NativeVopIrWindow::request_render() {
    ++render_requests_;
    if (embed_parent_) embed_parent_->request_render();
    if (auto* window = qobject_cast<ui::Window*>(parent())) window->notify();
}

ui::Element NativeVopIrWindow::render() {
    if (closed_) return ui::Element{};
    // The native pieces beside the page follow the store before it is drawn.
    auto* window = qobject_cast<ui::Window*>(parent());
    if (window) sync_text_inputs(*window);
    apply_pending_composer_clears();
    sync_chat_surfaces(window);
    sync_overlay_windows();
    if (!store_) {
        if (load_error_) return status_line("vop-load-error", "VOP IR load error: " + *load_error_);
        return status_line("vop-compiling", "Compiling canonical .vop DSL \u2192 JSON IR\u2026");
    }
    return renderer::render_vop_page(*store_.store, ui_cx());
}

// An id moves with its store: page 1 is still found here after a swap puts it in the stash. Null
// tells the caller that the store is gone.
VopRuntimeStore* NativeVopIrWindow::store_by_id(std::uint64_t id) {
    if (store_ && store_.id == id) return store_.store.get();
    if (stashed_ && stashed_.id == id) return stashed_.store.get();
    return nullptr;
}

NativeVopIrWindow::PageStore NativeVopIrWindow::adopt_store(
    std::unique_ptr<VopRuntimeStore> store) {
    return PageStore{next_store_id(), std::move(store)};
}

NativeVopIrWindow::PageStore NativeVopIrWindow::make_page_store(
    VopAppBundle bundle, const std::optional<std::string>& start_page) {
    std::optional<std::string_view> page;
    if (start_page) page = *start_page;
    return adopt_store(
        std::make_unique<VopRuntimeStore>(std::move(bundle), page, window_store_env()));
}

std::unique_ptr<VopRuntimeStore> NativeVopIrWindow::new_store(VopAppBundle bundle) {
    return std::make_unique<VopRuntimeStore>(std::move(bundle), std::nullopt, window_store_env());
}

void NativeVopIrWindow::show_swapped_store(std::unique_ptr<VopRuntimeStore> next) {
    voice_cancel_all();
    // A sign-in view or daemon page shown over the page is replaced; the page's own store (or
    // its absence) is set aside without its native inputs.
    const bool over_page =
        stashed_ || (store_ && (store_.store->is_login_view || store_.store->daemon_session ||
                                store_.store->is_daemon_page));
    // With page 1 shown, sign-in view 2 moves 1 to the stash; daemon page 3 then replaces 2 and
    // leaves 1 there. If no page had loaded, the stash stays empty and a later restore returns
    // false.
    if (!over_page) {
        if (store_) {
            store_.store->field_inputs.clear();
            store_.store->line_inputs.clear();
        }
        stashed_ = std::move(store_);
    }
    store_ = adopt_store(std::move(next));
    ++store_generation_;
    clear_input_subscriptions();
    chat_input_subscriptions_.clear();
    voice_sync_vaults();
}

bool NativeVopIrWindow::restore_stashed_store() {
    if (!stashed_) return false;
    voice_cancel_all();
    store_ = std::move(stashed_);
    // Moving empties the pointer but leaves the old id behind, so the slot is reset whole.
    stashed_ = PageStore{};
    // The generation rises here too: 0 for the page, 1 for the view, 2 back on the page, although
    // the store's id is the same as before.
    ++store_generation_;
    clear_input_subscriptions();
    chat_input_subscriptions_.clear();
    voice_sync_vaults();
    return true;
}

void NativeVopIrWindow::compile_and_load(std::string app_id, std::string app_name) {
    page_window::run_in_background(
        this,
        [app_id = std::move(app_id), app_name = std::move(app_name),
         env = page_window::app_load_env()] {
            return page_window::load_app(app_id, app_name, env);
        },
        [this](std::expected<page_window::LoadedApp, std::string> result) {
            apply_compile_result(std::move(result));
        });
}

void NativeVopIrWindow::apply_compile_result(
    std::expected<page_window::LoadedApp, std::string> result) {
    if (!result) {
        load_error_ = std::move(result.error());
        request_render();
        return;
    }
    voice_cancel_all();
    const page_window::StartPlan start = page_window::plan_start(result->start);
    PageStore loaded = make_page_store(std::move(result->bundle), start.page);
    if (start.href) loaded.store->navigate_to_href(*start.href);
    // Collected after the navigation, so the paths belong to the page the window starts on.
    std::vector<std::string> paths = loaded.store->collect_uncached_hox_paths();
    store_ = std::move(loaded);
    voice_sync_vaults();
    fetch_hox_paths(std::move(paths));
    fetch_prop_binds();
    fetch_uncached_assets();
    ensure_ambient_anim_loop();
    refresh_session();
    request_render();
}

void NativeVopIrWindow::reload_page_data() {
    voice_sync_vaults();
    if (store_) {
        VopRuntimeStore& store = *store_.store;
        // The caches go first, because the collection below returns only what is not cached. The
        // stashed store is left as it is.
        store.list_cache.clear();
        store.exec_page_headers.clear();
        store.stat_cache.clear();
        store.prop_bind_values.clear();
        std::vector<std::string> paths = store.collect_uncached_hox_paths();
        if (!paths.empty()) fetch_hox_paths(std::move(paths));
    }
    fetch_prop_binds();
    fetch_uncached_assets();
}

void NativeVopIrWindow::reconcile_voice(bool page_changed) {
    if (page_changed) {
        voice_cancel_all();
        voice_sync_vaults();
    } else {
        voice_prune_unmounted_targets();
    }
}
