// Peer frames: the embedded page window over a peer's bundle, drawn inside its parent's page when
// the islands part finds the peer's app drawable natively.

#include "app/main/page_window/native_vop_ir_window.hpp"
#include "runtime/store.hpp"

namespace page_window {

// Defined where the window's class is complete, so that `delete` runs its destructor.
void EmbeddedWindowDelete::operator()(NativeVopIrWindow* window) const {
    delete window;
}

}  // namespace page_window

// The window has no Qt parent, so its owning handle must delete it. The key is built from `target`
// in the initialiser list, before the body moves it. Port 0 marks a window that asks no daemon.
NativeVopIrWindow::NativeVopIrWindow(EmbeddedPeer, PeerTarget target,
                                     std::unique_ptr<VopRuntimeStore> store,
                                     NativeVopIrWindow* parent_window)
    : PageObject(nullptr), window_key_("peer:" + target.url()), daemon_port_(0) {
    counted_ = false;
    peer_target_ = std::move(target);
    embed_parent_ = parent_window;
    // The window is its own host, and the deleter does nothing because the window is owned
    // elsewhere. A copy of this pointer does not keep the window alive.
    host_ = std::shared_ptr<renderer::VopHost>(this, [](renderer::VopHost*) {});
    voice_.start();
    stores_.show_loaded_store(page_window::StoreSwaps::adopt_store(std::move(store)));
}

page_window::EmbeddedWindow NativeVopIrWindow::embed_peer(PeerTarget target,
                                                          std::unique_ptr<VopRuntimeStore> store) {
    // The paths are collected before `store` is moved away, but fetched only once the embedded
    // window shows that store, since the results land there.
    std::vector<std::string> paths = store->collect_uncached_hox_paths();
    page_window::EmbeddedWindow embedded(
        new NativeVopIrWindow(EmbeddedPeer{}, target, std::move(store), this));
    embedded->fetches_.fetch_hox_paths(std::move(paths));
    embedded->fetches_.fetch_prop_binds();
    embedded->fetches_.fetch_uncached_assets();
    embedded->timers_.ensure_ambient_anim_loop();
    embedded->refresh_session();
    return embedded;
}

page_window::WebViewIslandsReach NativeVopIrWindow::webview_islands_reach() {
    return {
        .page = *this,
        .stores = stores_.reach(),
        .peer = [this]() -> const std::optional<PeerTarget>& { return peer_target_; },
        .embed =
            [this](PeerTarget target, std::unique_ptr<VopRuntimeStore> store) {
                return embed_peer(std::move(target), std::move(store));
            },
        .drawing_of = [](NativeVopIrWindow& window) -> std::function<ui::Element()> {
            // The drawing function may outlive the embedded window. The QPointer then reads null
            // and an empty element is drawn.
            return [nested = QPointer<NativeVopIrWindow>(&window)] {
                return nested ? nested->render() : ui::Element{};
            };
        },
        .redraw = [this] { request_render(); },
    };
}
