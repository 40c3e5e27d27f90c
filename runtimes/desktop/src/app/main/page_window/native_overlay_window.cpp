#include "app/main/page_window/native_overlay_window.hpp"

#include <vector>

#include "ui/surface/window.hpp"
#include "render/renderer/forwarding_host.hpp"
#include "render/renderer/page_tree.hpp"
#include "render/renderer/surfaces.hpp"
#include "render/window_manager/wm_drag.hpp"
#include "runtime/store.hpp"

NativeOverlayWindow::NativeOverlayWindow(const page_window::OverlayPage& parent,
                                         std::string overlay_id, std::string kind,
                                         ui::Window& window)
    : QObject(&window),
      overlay_id_(std::move(overlay_id)),
      kind_(std::move(kind)),
      parent_(&parent.page),
      parent_store_(parent.store),
      parent_cx_(parent.cx()),
      window_(&window) {
    host_ = std::make_shared<renderer::ForwardingHost>(
        parent_cx_.host, [self = QPointer<NativeOverlayWindow>(this)] {
            if (self) self->redraw();
        });
    // Keys reach the root (and its Escape listener) unless a field inside holds the focus.
    window.surface().set_focus(root_id());
    window.on_close_request = [page = parent_, tearing_down = parent.tearing_down,
                               closed = parent.closed, id = overlay_id_] {
        // A close while the page window goes (or the application quits) writes nothing.
        if (page && !tearing_down()) closed(id);
        return true;
    };
    connect(&parent.page, &page_window::PageObject::changed, this, &NativeOverlayWindow::redraw);
}

// The toolkit window may be mid-destruction here (this is its child): it is not touched.
NativeOverlayWindow::~NativeOverlayWindow() {
    host_.reset();
}

std::string NativeOverlayWindow::root_id() const {
    return "native-overlay-win-" + kind_ + "-" + overlay_id_;
}

void NativeOverlayWindow::redraw() {
    if (window_) window_->notify();
}

ui::Element NativeOverlayWindow::render() {
    if (!parent_ || !parent_store_()) return ui::Element{};
    const VopRuntimeStore& store = *parent_store_();
    // The current page's tree first, then the wrapper's; the first node with the id wins.
    std::vector<const VopJsonNode*> nodes;
    if (auto page = store.bundle().pages.find(store.page_session().current_page());
        page != store.bundle().pages.end())
        renderer::collect_overlay_nodes(page->second, nodes);
    if (store.bundle().wrapper) renderer::collect_overlay_nodes(*store.bundle().wrapper, nodes);
    const VopJsonNode* node = nullptr;
    for (const VopJsonNode* candidate : nodes) {
        if (candidate->id == overlay_id_) {
            node = candidate;
            break;
        }
    }
    if (!node) return ui::Element{};
    QPointer<NativeOverlayWindow> weak(this);
    auto root = ui::div()
                    .with_id(root_id())
                    .flex_col()
                    .size_full()
                    .on_key_down([weak](const ui::KeyEvent& event, ui::EventContext& ev) {
                        if (!weak || event.key != "escape") return;
                        weak->dismiss();
                        // Closed once: the content's own closes are not run as well.
                        ev.stop_propagation();
                    })
                    .child(renderer::render_native_overlay_window_content(*node, store, ui_cx()));
    // Window drags pressed in this window follow the pointer here, in this window's coordinates.
    renderer::attach_wm_window_drag(root, store, ui_cx());
    return root;
}

void NativeOverlayWindow::dismiss() {
    if (!parent_) return;
    parent_cx_.with_host([&](renderer::VopHost& host) {
        host.vop_set_node_state(overlay_id_, "open", core::JsonValue(false));
    });
}
