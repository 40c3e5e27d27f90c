/*
 * Passes user actions raised in one window on to the host of another. Each override names its
 * operation as a member pointer and gives it, with the arguments, to forward, which locks the
 * target, makes the call and then runs the follow-up. The call is synchronous, so the follow-up
 * sees whatever state the operation had left when it returned. The object holds nothing but the
 * weak target and the follow-up.
 */
#pragma once

// A host that hands every operation to another window's host and then runs a follow-up. An
// overlay window's renderers report to one onto its page window's host: what happens in the
// overlay happens in the page, and the overlay draws again. The other host is held weakly: once
// it is gone the operations' arguments are dropped unused (the follow-up still runs).

#include <functional>
#include <memory>
#include <utility>

#include "render/renderer/vop_host.hpp"

namespace renderer {

// An operation added to VopHost needs a line here too. Without one it would either leave this
// class abstract or run the base's own body, and the target would not hear of it. The override
// keyword makes a changed signature fail to compile.
class ForwardingHost final : public VopHost {
public:
    // The target may already be gone and the follow-up may be empty; both are checked at each
    // call, not here.
    ForwardingHost(std::weak_ptr<VopHost> target, std::function<void()> after_each)
        : target_(std::move(target)), after_each_(std::move(after_each)) {}

    // clang-format off
    void vop_open_href(std::string href) override { forward(&VopHost::vop_open_href, std::move(href)); }
    // The member pointer names the base's function, but calling through it is still virtual, so
    // the target's override runs. If the target is itself a ForwardingHost, its follow-up runs
    // before this one's.
    void vop_switch_page(std::string page_id) override { forward(&VopHost::vop_switch_page, std::move(page_id)); }
    void vop_navigate_back() override { forward(&VopHost::vop_navigate_back); }
    void vop_set_locale(std::string locale) override { forward(&VopHost::vop_set_locale, std::move(locale)); }
    void vop_toggle_theme() override { forward(&VopHost::vop_toggle_theme); }
    void vop_open_login() override { forward(&VopHost::vop_open_login); }
    void vop_close_login() override { forward(&VopHost::vop_close_login); }
    void vop_start_browser_login(std::string node_id) override { forward(&VopHost::vop_start_browser_login, std::move(node_id)); }
    void vop_logout() override { forward(&VopHost::vop_logout); }
    // Moving the shared pointer hands over this call's share of the object, so the target receives
    // the same object and not a copy.
    void vop_user_menu_item(std::shared_ptr<const UserMenuTarget> target) override { forward(&VopHost::vop_user_menu_item, std::move(target)); }
    void vop_open_daemon_page(std::string path) override { forward(&VopHost::vop_open_daemon_page, std::move(path)); }
    void vop_close_daemon_page() override { forward(&VopHost::vop_close_daemon_page); }
    void vop_set_node_state(std::string node_id, std::string key, core::JsonValue value) override { forward(&VopHost::vop_set_node_state, std::move(node_id), std::move(key), std::move(value)); }
    void vop_set_node_prop(std::string node_id, std::string prop, core::JsonValue value) override { forward(&VopHost::vop_set_node_prop, std::move(node_id), std::move(prop), std::move(value)); }
    // Steps and arguments are passed on unopened. Nothing is run or resolved here, so they take
    // effect in the target's context.
    void vop_dispatch_events(std::string origin, EventSteps steps, core::JsonObject args) override { forward(&VopHost::vop_dispatch_events, std::move(origin), std::move(steps), std::move(args)); }
    // The window goes through as the caller gave it and is not swapped for one of the target's. It
    // is a plain pointer that this class neither owns nor keeps.
    void vop_focus_input(std::string node_id, ui::Window* window) override { forward(&VopHost::vop_focus_input, std::move(node_id), window); }
    void vop_select_tab(std::string node_id, std::uint64_t index) override { forward(&VopHost::vop_select_tab, std::move(node_id), index); }
    void vop_select_item(std::string list_id, std::string item_path, EventSteps steps, core::JsonObject args) override { forward(&VopHost::vop_select_item, std::move(list_id), std::move(item_path), std::move(steps), std::move(args)); }
    // Both step lists have the same type, so swapping them would still compile and would run the
    // deselect steps on select. Keep the order of the declaration.
    void vop_toggle_select_template_item(std::string list_id, std::string item_key, EventSteps select_steps, EventSteps deselect_steps, core::JsonObject args) override { forward(&VopHost::vop_toggle_select_template_item, std::move(list_id), std::move(item_key), std::move(select_steps), std::move(deselect_steps), std::move(args)); }
    void vop_set_reader_pref(std::string name, std::string value) override { forward(&VopHost::vop_set_reader_pref, std::move(name), std::move(value)); }
    void vop_set_ambient_preset(std::string key, std::string preset) override { forward(&VopHost::vop_set_ambient_preset, std::move(key), std::move(preset)); }
    // Two EventSteps travel here as well, apply_result ahead of the reload targets and before
    // after them; the compiler would not notice them exchanged.
    void vop_exec_action(std::string path, core::JsonValue args, EventSteps apply_result, std::vector<std::string> reload_targets, EventSteps before, core::JsonObject call_context) override { forward(&VopHost::vop_exec_action, std::move(path), std::move(args), std::move(apply_result), std::move(reload_targets), std::move(before), std::move(call_context)); }
    // Like vop_exec_action with a confirm key in front. Any armed state is the target's concern,
    // as none is kept here.
    void vop_arm_or_confirm_action(std::string confirm_key, std::string path, core::JsonValue args, EventSteps apply_result, std::vector<std::string> reload_targets, EventSteps before, core::JsonObject call_context) override { forward(&VopHost::vop_arm_or_confirm_action, std::move(confirm_key), std::move(path), std::move(args), std::move(apply_result), std::move(reload_targets), std::move(before), std::move(call_context)); }
    void vop_run_service_call(std::string node_id) override { forward(&VopHost::vop_run_service_call, std::move(node_id)); }
    void vop_navigate_list(std::string list_id, std::string path, EventSteps steps) override { forward(&VopHost::vop_navigate_list, std::move(list_id), std::move(path), std::move(steps)); }
    void vop_set_list_mode(std::string node_id, std::string mode) override { forward(&VopHost::vop_set_list_mode, std::move(node_id), std::move(mode)); }
    void vop_retry_stat(std::string path) override { forward(&VopHost::vop_retry_stat, std::move(path)); }
    void vop_retry_listing_page(std::string list_key) override { forward(&VopHost::vop_retry_listing_page, std::move(list_key)); }
    void vop_retry_media(std::string url) override { forward(&VopHost::vop_retry_media, std::move(url)); }
    void vop_open_file_externally(std::string path) override { forward(&VopHost::vop_open_file_externally, std::move(path)); }
    void vop_cancel_reads() override { forward(&VopHost::vop_cancel_reads); }
    void vop_set_list_page(std::string node_id, std::string list_key, std::uint64_t page) override { forward(&VopHost::vop_set_list_page, std::move(node_id), std::move(list_key), page); }
    // Four strings in a row: only their order tells node, list, field and value apart.
    void vop_set_list_filter(std::string node_id, std::string list_key, std::string field, std::string value) override { forward(&VopHost::vop_set_list_filter, std::move(node_id), std::move(list_key), std::move(field), std::move(value)); }
    void vop_clear_list_search(std::string node_id, ui::Window* window) override { forward(&VopHost::vop_clear_list_search, std::move(node_id), window); }
    void vop_explorer_open_mkdir(std::string node_id, ui::Window* window) override { forward(&VopHost::vop_explorer_open_mkdir, std::move(node_id), window); }
    void vop_explorer_cancel_mkdir(std::string node_id, ui::Window* window) override { forward(&VopHost::vop_explorer_cancel_mkdir, std::move(node_id), window); }
    void vop_explorer_submit_mkdir(std::string node_id, std::string dir, ui::Window* window) override { forward(&VopHost::vop_explorer_submit_mkdir, std::move(node_id), std::move(dir), window); }
    void vop_explorer_upload_files(std::string node_id, std::string dir) override { forward(&VopHost::vop_explorer_upload_files, std::move(node_id), std::move(dir)); }
    void vop_explorer_upload_folder(std::string node_id, std::string dir) override { forward(&VopHost::vop_explorer_upload_folder, std::move(node_id), std::move(dir)); }
    // The drag state is not const, so the caller and the target share one object and each sees the
    // other's changes to it.
    void vop_begin_swipe_drag(std::shared_ptr<SwipeDragState> drag) override { forward(&VopHost::vop_begin_swipe_drag, std::move(drag)); }
    // An empty release position is forwarded as empty; no value is put in its place.
    void vop_end_swipe_drag(std::optional<float> release_x) override { forward(&VopHost::vop_end_swipe_drag, release_x); }
    // The follow-up runs for each update, not once per drag, so it should be cheap enough to run
    // at the rate updates arrive.
    void vop_update_swipe_drag(bool held, float x) override { forward(&VopHost::vop_update_swipe_drag, held, x); }
    void vop_set_globe_mode(std::string key, std::uint8_t mode, double lat, double lon) override { forward(&VopHost::vop_set_globe_mode, std::move(key), mode, lat, lon); }
    void vop_set_globe_shell(std::string key, std::string shell, std::uint8_t mode, double lat, double lon) override { forward(&VopHost::vop_set_globe_shell, std::move(key), std::move(shell), mode, lat, lon); }
    // Unlike the swipe state this one is const, so the target cannot alter the drag through the
    // pointer it gets.
    void vop_begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) override { forward(&VopHost::vop_begin_globe_drag, std::move(drag)); }
    void vop_update_globe_drag(bool held, float x, float y) override { forward(&VopHost::vop_update_globe_drag, held, x, y); }
    void vop_submit_chat_composer(std::string surface_key, std::string channel, bool dock, ui::Window* window) override { forward(&VopHost::vop_submit_chat_composer, std::move(surface_key), std::move(channel), dock, window); }
    void vop_toggle_context_chat() override { forward(&VopHost::vop_toggle_context_chat); }
    void vop_select_context_chat_channel(std::string channel) override { forward(&VopHost::vop_select_context_chat_channel, std::move(channel)); }
    void vop_toggle_context_chat_pick_block() override { forward(&VopHost::vop_toggle_context_chat_pick_block); }
    // Position comes first and size second, all as floats, the same order
    // vop_begin_context_chat_drag uses after its kind.
    void vop_update_context_chat_drag(float x, float y, float width, float height) override { forward(&VopHost::vop_update_context_chat_drag, x, y, width, height); }
    void vop_end_context_chat_drag() override { forward(&VopHost::vop_end_context_chat_drag); }
    void vop_toggle_context_chat_channel_menu() override { forward(&VopHost::vop_toggle_context_chat_channel_menu); }
    void vop_toggle_context_chat_mode_menu() override { forward(&VopHost::vop_toggle_context_chat_mode_menu); }
    void vop_set_context_chat_mode(std::uint8_t mode) override { forward(&VopHost::vop_set_context_chat_mode, mode); }
    void vop_toggle_context_chat_page_context() override { forward(&VopHost::vop_toggle_context_chat_page_context); }
    void vop_begin_context_chat_drag(std::uint8_t kind, float x, float y, float width, float height) override { forward(&VopHost::vop_begin_context_chat_drag, kind, x, y, width, height); }
    // Target and action are both shared and read-only, and the window is passed on as given.
    void vop_voice(std::shared_ptr<const VoiceTarget> target, std::shared_ptr<const VoiceAction> action, ui::Window* window) override { forward(&VopHost::vop_voice, std::move(target), std::move(action), window); }
    // clang-format on

private:
    // Runs the target's operation of the same name, then the follow-up.
    // The operation is a member of the role that declares it, which the target is.
    template <class Role, class... Params, class... Args>
    void forward(void (Role::*operation)(Params...), Args&&... args) {
        // The locked pointer keeps the target alive until the operation returns, even if the
        // operation releases its last other owner. Params are deduced from the operation and Args
        // from the call, so a moved string can fill a by-value parameter without the two types
        // having to match.
        if (std::shared_ptr<VopHost> target = target_.lock())
            ((*target).*operation)(std::forward<Args>(args)...);
        // Comes second so that it can act on the operation's result, and is skipped if the
        // operation throws. The test matters because calling an empty std::function throws.
        if (after_each_) after_each_();
    }

    // Weak, so an overlay does not by itself keep the other window's host alive.
    std::weak_ptr<VopHost> target_;
    // Called on every operation for as long as this host lives, so whatever it captures must stay
    // valid that long.
    std::function<void()> after_each_;
};

}  // namespace renderer
