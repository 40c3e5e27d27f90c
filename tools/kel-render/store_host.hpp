/*
 * Answers the renderer's host interface on top of a store that it borrows. Control comes in
 * through the vop_ calls: those declared without a body write to the store and raise changed_,
 * while those with an empty body drop their arguments and leave both alone. After passing on
 * input, a caller asks take_changed whether to draw again; asking also clears the flag, so one
 * reader should own that question.
 */
#pragma once

// A host that lands a click in the page's own store, as a window does for what needs no daemon:
// node states and props, event steps, tabs, selections, list modes, the new-folder row and the
// first press of a two-step button. Everything that would reach the daemon, a peer, the
// browser or another window does nothing, so what a page opens by itself can be drawn and
// checked offscreen.

#include "render/renderer/vop_host.hpp"
#include "runtime/store.hpp"

namespace kel_render {

class StoreHost final : public renderer::VopHost {
public:
    // The store is held by reference and not owned, so it must outlive this host.
    explicit StoreHost(VopRuntimeStore& store) : store_(store) {}

    // Whether a call changed the store since the last `take_changed`.
    bool take_changed() { return std::exchange(changed_, false); }

    // clang-format off
    void vop_open_href(std::string) override {}
    // Requests for another page, locale, theme or login end here without raising changed_, so the
    // store still describes the page it was given.
    void vop_switch_page(std::string) override {}
    void vop_navigate_back() override {}
    void vop_set_locale(std::string) override {}
    void vop_toggle_theme() override {}
    void vop_open_login() override {}
    void vop_close_login() override {}
    void vop_start_browser_login(std::string) override {}
    void vop_logout() override {}
    void vop_user_menu_item(std::shared_ptr<const renderer::UserMenuTarget>) override {}
    void vop_open_daemon_page(std::string) override {}
    void vop_close_daemon_page() override {}
    void vop_set_node_state(std::string node_id, std::string key, core::JsonValue value) override;
    void vop_set_node_prop(std::string node_id, std::string prop, core::JsonValue value) override;
    void vop_dispatch_events(std::string origin, renderer::EventSteps steps, core::JsonObject args) override;
    // Focus leaves no trace in the store, so a check of the drawn page cannot tell that it was
    // asked for.
    void vop_focus_input(std::string, ui::Window*) override {}
    void vop_select_tab(std::string node_id, std::uint64_t index) override;
    void vop_select_item(std::string list_id, std::string item_path, renderer::EventSteps steps, core::JsonObject args) override;
    // Unlike vop_select_item, this runs neither of its step lists, and the selection stays as it
    // was.
    void vop_toggle_select_template_item(std::string, std::string, renderer::EventSteps, renderer::EventSteps, core::JsonObject) override {}
    void vop_set_reader_pref(std::string, std::string) override {}
    void vop_set_ambient_preset(std::string, std::string) override {}
    // The action is not started, and neither step list is dispatched in its place.
    void vop_exec_action(std::string, core::JsonValue, renderer::EventSteps, std::vector<std::string>, renderer::EventSteps, core::JsonObject) override {}
    // The confirm key is the one argument used; it tells the arming state which button was
    // pressed.
    void vop_arm_or_confirm_action(std::string confirm_key, std::string, core::JsonValue, renderer::EventSteps, std::vector<std::string>, renderer::EventSteps, core::JsonObject) override;
    void vop_run_service_call(std::string) override {}
    void vop_navigate_list(std::string, std::string, renderer::EventSteps) override {}
    void vop_set_list_mode(std::string node_id, std::string mode) override;
    void vop_retry_stat(std::string) override {}
    void vop_retry_listing_page(std::string) override {}
    void vop_retry_media(std::string) override {}
    void vop_open_file_externally(std::string) override {}
    void vop_cancel_reads() override {}
    // Paging, filtering and clearing a search write nothing, while vop_set_list_mode does reach
    // the store's list controls.
    void vop_set_list_page(std::string, std::string, std::uint64_t) override {}
    void vop_set_list_filter(std::string, std::string, std::string, std::string) override {}
    void vop_clear_list_search(std::string, ui::Window*) override {}
    // Sets the open state of the row. The cancel and submit calls below are empty, so neither of
    // them closes it again.
    void vop_explorer_open_mkdir(std::string node_id, ui::Window*) override;
    void vop_explorer_cancel_mkdir(std::string, ui::Window*) override {}
    void vop_explorer_submit_mkdir(std::string, std::string, ui::Window*) override {}
    void vop_explorer_upload_files(std::string, std::string) override {}
    void vop_explorer_upload_folder(std::string, std::string) override {}
    // The shared drag state is released as soon as the call returns; no drag is remembered between
    // the begin, update and end calls.
    void vop_begin_swipe_drag(std::shared_ptr<SwipeDragState>) override {}
    void vop_end_swipe_drag(std::optional<float>) override {}
    void vop_update_swipe_drag(bool, float) override {}
    void vop_set_globe_mode(std::string, std::uint8_t, double, double) override {}
    void vop_set_globe_shell(std::string, std::string, std::uint8_t, double, double) override {}
    void vop_begin_globe_drag(std::shared_ptr<const GlobeDrag>) override {}
    void vop_update_globe_drag(bool, float, float) override {}
    void vop_submit_chat_composer(std::string, std::string, bool, ui::Window*) override {}
    void vop_toggle_context_chat() override {}
    void vop_select_context_chat_channel(std::string) override {}
    void vop_toggle_context_chat_pick_block() override {}
    void vop_update_context_chat_drag(float, float, float, float) override {}
    void vop_end_context_chat_drag() override {}
    void vop_toggle_context_chat_channel_menu() override {}
    void vop_toggle_context_chat_mode_menu() override {}
    void vop_set_context_chat_mode(std::uint8_t) override {}
    void vop_toggle_context_chat_page_context() override {}
    void vop_begin_context_chat_drag(std::uint8_t, float, float, float, float) override {}
    void vop_voice(std::shared_ptr<const renderer::VoiceTarget>, std::shared_ptr<const renderer::VoiceAction>, ui::Window*) override {}
    // clang-format on

private:
    VopRuntimeStore& store_;
    // A plain bool without locking, so the vop_ calls and take_changed must run on one thread or
    // be synchronised by the caller.
    bool changed_ = false;
};

}  // namespace kel_render
