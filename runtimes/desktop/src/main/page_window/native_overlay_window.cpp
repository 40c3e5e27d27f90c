/*
 * Shows one overlay of a page in a toolkit window of its own, while the page window keeps the
 * store and carries out the operations. Each render looks the overlay's node up again by its id in
 * that store and draws its content with this object as the host of its events. Those events go
 * through forward() to the method of the same name on the page window, after which this window
 * redraws. The page window's changed signal causes a redraw as well. Escape writes the node's
 * "open" state, whereas a close request from the toolkit is reported to the page window.
 */
#include "main/page_window/native_overlay_window.hpp"

#include <vector>

#include "main/page_window/native_vop_ir_window.hpp"
#include "ui/window.hpp"
#include "vop_engine/renderer/page_tree.hpp"
#include "vop_engine/renderer/surfaces.hpp"
#include "vop_engine/renderer/wm_drag.hpp"
#include "vop_engine/runtime/store.hpp"

// The toolkit window is the QObject parent and therefore deletes this object with itself. The page
// window is a separate object that may go first, which is why its pointer is tested before each
// use.
NativeOverlayWindow::NativeOverlayWindow(NativeVopIrWindow& parent, std::string overlay_id,
                                         std::string kind, ui::Window& window)
    : QObject(&window),
      overlay_id_(std::move(overlay_id)),
      kind_(std::move(kind)),
      parent_(&parent),
      window_(&window) {
    // The deleter does nothing because Qt owns this object. The shared pointer only gives the
    // content a host to refer to and does not prolong the object's life.
    host_ = std::shared_ptr<renderer::VopHost>(this, [](renderer::VopHost*) {});
    // Keys reach the root (and its Escape listener) unless a field inside holds the focus.
    window.surface().set_focus(root_id());
    // Captures the page window's pointer and the id by value, not this object, so the handler does
    // not depend on the overlay object still being there.
    window.on_close_request = [parent = parent_, id = overlay_id_] {
        // A close while the page window goes (or the application quits) writes nothing.
        if (parent && !parent->tearing_down()) parent->overlay_window_closed(id);
        // The answer is the same whether or not the page window was told.
        return true;
    };
    // Qt ends the connection when either object is destroyed, so no disconnect is needed.
    connect(&parent, &NativeVopIrWindow::changed, this, &NativeOverlayWindow::redraw);
}

// The toolkit window may be mid-destruction here (this is its child): it is not touched.
NativeOverlayWindow::~NativeOverlayWindow() {
    // Gives up this object's hold on the host pointer; thanks to the empty deleter this deletes
    // nothing.
    host_.reset();
}

// With the kind "dialog" and the id "a" this is "native-overlay-win-dialog-a". The constructor
// gives the focus to this id and render() puts it on the root element, so both have to use this
// method for keys to arrive.
std::string NativeOverlayWindow::root_id() const {
    return "native-overlay-win-" + kind_ + "-" + overlay_id_;
}

void NativeOverlayWindow::redraw() {
    // May be called when the toolkit window is already gone, and then there is nothing to redraw.
    if (window_) window_->notify();
}

// Builds the content from the current store each time and keeps nothing between calls; the node
// pointers collected here point into the store's trees and serve only this call. With no page
// window, no store or no node of this id, for example after a move to another page, the result is
// an empty element.
ui::Element NativeOverlayWindow::render() {
    NativeVopIrWindow* parent = parent_.data();
    if (!parent || !parent->store()) return ui::Element{};
    const VopRuntimeStore& store = *parent->store();
    // The current page's tree first, then the wrapper's; the first node with the id wins.
    std::vector<const VopJsonNode*> nodes;
    // A current page that is not in the bundle is skipped, and the wrapper may still supply the
    // node.
    if (auto page = store.bundle.pages.find(store.current_page); page != store.bundle.pages.end())
        renderer::collect_overlay_nodes(page->second, nodes);
    if (store.bundle.wrapper) renderer::collect_overlay_nodes(*store.bundle.wrapper, nodes);
    const VopJsonNode* node = nullptr;
    for (const VopJsonNode* candidate : nodes) {
        if (candidate->id == overlay_id_) {
            node = candidate;
            break;
        }
    }
    if (!node) return ui::Element{};
    // The key handler lives in the element tree and may outlast this object, so it holds a weak
    // pointer and does nothing once that is empty.
    QPointer<NativeOverlayWindow> weak(this);
    auto root = ui::div()
                    .with_id(root_id())
                    .flex_col()
                    .size_full()
                    .on_key_down([weak](const ui::KeyEvent& event, ui::EventContext& ev) {
                        // Other keys are left alone and travel on to whoever else listens.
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

// Does not close the toolkit window itself: it writes "open" as false in the page window's store,
// the same write any other close of the node would make. Without a page window it does nothing.
void NativeOverlayWindow::dismiss() {
    if (NativeVopIrWindow* parent = parent_.data())
        parent->vop_set_node_state(overlay_id_, "open", core::JsonValue(false));
}

// Calls the given method on the page window, then redraws so that this window shows what the call
// wrote. The parameter and argument packs are deduced separately, which lets an argument convert
// to the type the method takes, such as a moved string to a string by value. Once the page window
// is gone the call is dropped.
template <class... Params, class... Args>
void NativeOverlayWindow::forward(void (NativeVopIrWindow::*operation)(Params...), Args&&... args) {
    if (NativeVopIrWindow* parent = parent_.data())
        (parent->*operation)(std::forward<Args>(args)...);
    redraw();
}

// clang-format off
void NativeOverlayWindow::vop_open_href(std::string href) { forward(&NativeVopIrWindow::vop_open_href, std::move(href)); }
void NativeOverlayWindow::vop_navigate_back() { forward(&NativeVopIrWindow::vop_navigate_back); }
void NativeOverlayWindow::vop_set_locale(std::string locale) { forward(&NativeVopIrWindow::vop_set_locale, std::move(locale)); }
void NativeOverlayWindow::vop_toggle_theme() { forward(&NativeVopIrWindow::vop_toggle_theme); }
void NativeOverlayWindow::vop_open_login() { forward(&NativeVopIrWindow::vop_open_login); }
void NativeOverlayWindow::vop_close_login() { forward(&NativeVopIrWindow::vop_close_login); }
void NativeOverlayWindow::vop_start_browser_login(std::string node_id) { forward(&NativeVopIrWindow::vop_start_browser_login, std::move(node_id)); }
void NativeOverlayWindow::vop_logout() { forward(&NativeVopIrWindow::vop_logout); }
void NativeOverlayWindow::vop_user_menu_item(std::shared_ptr<const session_header::UserMenuTarget> target) { forward(&NativeVopIrWindow::vop_user_menu_item, std::move(target)); }
void NativeOverlayWindow::vop_open_daemon_page(std::string path) { forward(&NativeVopIrWindow::vop_open_daemon_page, std::move(path)); }
void NativeOverlayWindow::vop_close_daemon_page() { forward(&NativeVopIrWindow::vop_close_daemon_page); }
// dismiss() does not come through here; it calls the page window's method directly, without the
// redraw that follows a forwarded call.
void NativeOverlayWindow::vop_set_node_state(std::string node_id, std::string key, core::JsonValue value) { forward(&NativeVopIrWindow::vop_set_node_state, std::move(node_id), std::move(key), std::move(value)); }
void NativeOverlayWindow::vop_set_node_prop(std::string node_id, std::string prop, core::JsonValue value) { forward(&NativeVopIrWindow::vop_set_node_prop, std::move(node_id), std::move(prop), std::move(value)); }
void NativeOverlayWindow::vop_dispatch_events(renderer::EventSteps steps, core::JsonObject args) { forward(&NativeVopIrWindow::vop_dispatch_events, std::move(steps), std::move(args)); }
// The window is handed on as it came with the event and is not replaced by window_.
void NativeOverlayWindow::vop_focus_input(std::string node_id, ui::Window* window) { forward(&NativeVopIrWindow::vop_focus_input, std::move(node_id), window); }
void NativeOverlayWindow::vop_select_tab(std::string node_id, std::uint64_t index) { forward(&NativeVopIrWindow::vop_select_tab, std::move(node_id), index); }
// The whole selection happens in the page window's store, file and exec steps included, so an item
// picked here changes the same selection as one picked in the page.
void NativeOverlayWindow::vop_select_item(std::string list_id, std::string item_path, renderer::EventSteps steps, core::JsonObject args) { forward(&NativeVopIrWindow::vop_select_item, std::move(list_id), std::move(item_path), std::move(steps), std::move(args)); }
// Both lists of steps go along, because only the page window's store knows whether the item is
// already selected and which list applies.
void NativeOverlayWindow::vop_toggle_select_template_item(std::string list_id, std::string item_key, renderer::EventSteps select_steps, renderer::EventSteps deselect_steps, core::JsonObject args) { forward(&NativeVopIrWindow::vop_toggle_select_template_item, std::move(list_id), std::move(item_key), std::move(select_steps), std::move(deselect_steps), std::move(args)); }
void NativeOverlayWindow::vop_set_reader_pref(std::string name, std::string value) { forward(&NativeVopIrWindow::vop_set_reader_pref, std::move(name), std::move(value)); }
void NativeOverlayWindow::vop_set_ambient_preset(std::string key, std::string preset) { forward(&NativeVopIrWindow::vop_set_ambient_preset, std::move(key), std::move(preset)); }
// The two argument sets are distinct: args belong to the exec itself, while call_context holds the
// arguments of the event that started it, as vop_select_item passes them.
void NativeOverlayWindow::vop_exec_action(std::string path, core::JsonValue args, renderer::EventSteps apply_result, std::vector<std::string> reload_targets, renderer::EventSteps before, core::JsonObject call_context) { forward(&NativeVopIrWindow::vop_exec_action, std::move(path), std::move(args), std::move(apply_result), std::move(reload_targets), std::move(before), std::move(call_context)); }
// Takes the confirm key first and then the same arguments in the same order as vop_exec_action, so
// a change to one signature has to be carried over to the other.
void NativeOverlayWindow::vop_arm_or_confirm_action(std::string confirm_key, std::string path, core::JsonValue args, renderer::EventSteps apply_result, std::vector<std::string> reload_targets, renderer::EventSteps before, core::JsonObject call_context) { forward(&NativeVopIrWindow::vop_arm_or_confirm_action, std::move(confirm_key), std::move(path), std::move(args), std::move(apply_result), std::move(reload_targets), std::move(before), std::move(call_context)); }
void NativeOverlayWindow::vop_run_service_call(std::string node_id) { forward(&NativeVopIrWindow::vop_run_service_call, std::move(node_id)); }
void NativeOverlayWindow::vop_navigate_list(std::string list_id, std::string path, renderer::EventSteps steps) { forward(&NativeVopIrWindow::vop_navigate_list, std::move(list_id), std::move(path), std::move(steps)); }
void NativeOverlayWindow::vop_set_list_mode(std::string node_id, std::string mode) { forward(&NativeVopIrWindow::vop_set_list_mode, std::move(node_id), std::move(mode)); }
// The page window forgets the stored stat of the path before it fetches the path again.
void NativeOverlayWindow::vop_retry_stat(std::string path) { forward(&NativeVopIrWindow::vop_retry_stat, std::move(path)); }
void NativeOverlayWindow::vop_retry_media(std::string url) { forward(&NativeVopIrWindow::vop_retry_media, std::move(url)); }
void NativeOverlayWindow::vop_set_list_page(std::string node_id, std::string list_key, std::uint64_t page) { forward(&NativeVopIrWindow::vop_set_list_page, std::move(node_id), std::move(list_key), page); }
void NativeOverlayWindow::vop_set_list_filter(std::string node_id, std::string list_key, std::string field, std::string value) { forward(&NativeVopIrWindow::vop_set_list_filter, std::move(node_id), std::move(list_key), std::move(field), std::move(value)); }
// The page window does not use the window argument; it finds the editor through the search key in
// its store.
void NativeOverlayWindow::vop_clear_list_search(std::string node_id, ui::Window* window) { forward(&NativeVopIrWindow::vop_clear_list_search, std::move(node_id), window); }
void NativeOverlayWindow::vop_explorer_open_mkdir(std::string node_id, ui::Window* window) { forward(&NativeVopIrWindow::vop_explorer_open_mkdir, std::move(node_id), window); }
void NativeOverlayWindow::vop_explorer_cancel_mkdir(std::string node_id, ui::Window* window) { forward(&NativeVopIrWindow::vop_explorer_cancel_mkdir, std::move(node_id), window); }
void NativeOverlayWindow::vop_explorer_submit_mkdir(std::string node_id, std::string dir, ui::Window* window) { forward(&NativeVopIrWindow::vop_explorer_submit_mkdir, std::move(node_id), std::move(dir), window); }
void NativeOverlayWindow::vop_explorer_upload_files(std::string node_id, std::string dir) { forward(&NativeVopIrWindow::vop_explorer_upload_files, std::move(node_id), std::move(dir)); }
void NativeOverlayWindow::vop_explorer_upload_folder(std::string node_id, std::string dir) { forward(&NativeVopIrWindow::vop_explorer_upload_folder, std::move(node_id), std::move(dir)); }
// The drag is put into the page window's store, which is where its update and end methods look for
// it.
void NativeOverlayWindow::vop_begin_swipe_drag(std::shared_ptr<SwipeDragState> drag) { forward(&NativeVopIrWindow::vop_begin_swipe_drag, std::move(drag)); }
// Latitude and longitude are the starting point for a globe that has no view yet; an existing view
// changes only its mode.
void NativeOverlayWindow::vop_set_globe_mode(std::string key, std::uint8_t mode, double lat, double lon) { forward(&NativeVopIrWindow::vop_set_globe_mode, std::move(key), mode, lat, lon); }
// Here the mode too is only a starting value, and an existing view changes only its shell.
void NativeOverlayWindow::vop_set_globe_shell(std::string key, std::string shell, std::uint8_t mode, double lat, double lon) { forward(&NativeVopIrWindow::vop_set_globe_shell, std::move(key), std::move(shell), mode, lat, lon); }
// The drag is shared as const: its start values stay fixed, and the page window moves the globe's
// view instead.
void NativeOverlayWindow::vop_begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) { forward(&NativeVopIrWindow::vop_begin_globe_drag, std::move(drag)); }
void NativeOverlayWindow::vop_submit_chat_composer(std::string surface_key, std::string channel, bool dock, ui::Window* window) { forward(&NativeVopIrWindow::vop_submit_chat_composer, std::move(surface_key), std::move(channel), dock, window); }
void NativeOverlayWindow::vop_voice(std::shared_ptr<const renderer::VoiceTarget> target, std::shared_ptr<const renderer::VoiceAction> action, ui::Window* window) { forward(&NativeVopIrWindow::vop_voice, std::move(target), std::move(action), window); }
// clang-format on
