#pragma once

// The window of one overlay node of a page window. It keeps no page data: every frame it draws
// the node from its parent page window's store, it draws again whenever the parent changes, and
// it hands every interaction of its content to the parent, which carries it out as if it had
// happened there. It holds the parent only weakly: once the parent is gone it draws nothing and
// drops what its content reports.

#include <QObject>
#include <QPointer>

#include <string>

#include "ui/element.hpp"
#include "vop_engine/renderer/vop_host.hpp"

class NativeVopIrWindow;

namespace ui {
class Window;
}

class NativeOverlayWindow final : public QObject, public renderer::VopHost {
    Q_OBJECT
public:
    // Lives inside `window` (its QObject child): focuses the window's root, answers its close
    // request and watches the parent for changes.
    NativeOverlayWindow(NativeVopIrWindow& parent, std::string overlay_id, std::string kind,
                        ui::Window& window);
    ~NativeOverlayWindow() override;

    ui::Element render();
    // Escape: the overlay's node is closed in the parent; the parent's next frame closes this
    // window.
    void dismiss();
    renderer::UiCx ui_cx() const { return renderer::UiCx{host_}; }
    const std::string& overlay_id() const { return overlay_id_; }
    // "native-overlay-win-{kind}-{overlay id}".
    std::string root_id() const;

    // ---- renderer::VopHost: every operation overlay content reports goes to the parent ----
    void vop_open_href(std::string href) override;
    void vop_navigate_back() override;
    void vop_set_locale(std::string locale) override;
    void vop_toggle_theme() override;
    void vop_open_login() override;
    void vop_close_login() override;
    void vop_start_browser_login(std::string node_id) override;
    void vop_logout() override;
    void vop_user_menu_item(std::shared_ptr<const session_header::UserMenuTarget> target) override;
    void vop_open_daemon_page(std::string path) override;
    void vop_close_daemon_page() override;
    void vop_set_node_state(std::string node_id, std::string key, core::JsonValue value) override;
    void vop_set_node_prop(std::string node_id, std::string prop, core::JsonValue value) override;
    void vop_dispatch_events(renderer::EventSteps steps, core::JsonObject args) override;
    void vop_focus_input(std::string node_id, ui::Window* window) override;
    void vop_select_tab(std::string node_id, std::uint64_t index) override;
    void vop_select_item(std::string list_id, std::string item_path, renderer::EventSteps steps,
                         core::JsonObject args) override;
    void vop_toggle_select_template_item(std::string list_id, std::string item_key,
                                         renderer::EventSteps select_steps,
                                         renderer::EventSteps deselect_steps,
                                         core::JsonObject args) override;
    void vop_set_reader_pref(std::string name, std::string value) override;
    void vop_set_ambient_preset(std::string key, std::string preset) override;
    void vop_exec_action(std::string path, core::JsonValue args, renderer::EventSteps apply_result,
                         std::vector<std::string> reload_targets, renderer::EventSteps before,
                         core::JsonObject call_context) override;
    void vop_arm_or_confirm_action(std::string confirm_key, std::string path, core::JsonValue args,
                                   renderer::EventSteps apply_result,
                                   std::vector<std::string> reload_targets,
                                   renderer::EventSteps before,
                                   core::JsonObject call_context) override;
    void vop_run_service_call(std::string node_id) override;
    void vop_navigate_list(std::string list_id, std::string path,
                           renderer::EventSteps steps) override;
    void vop_set_list_mode(std::string node_id, std::string mode) override;
    void vop_set_list_page(std::string node_id, std::string list_key, std::uint64_t page) override;
    void vop_retry_stat(std::string path) override;
    void vop_retry_media(std::string url) override;
    void vop_set_list_filter(std::string node_id, std::string list_key, std::string field,
                             std::string value) override;
    void vop_clear_list_search(std::string node_id, ui::Window* window) override;
    void vop_explorer_open_mkdir(std::string node_id, ui::Window* window) override;
    void vop_explorer_cancel_mkdir(std::string node_id, ui::Window* window) override;
    void vop_explorer_submit_mkdir(std::string node_id, std::string dir,
                                   ui::Window* window) override;
    void vop_explorer_upload_files(std::string node_id, std::string dir) override;
    void vop_explorer_upload_folder(std::string node_id, std::string dir) override;
    void vop_begin_swipe_drag(std::shared_ptr<SwipeDragState> drag) override;
    void vop_set_globe_mode(std::string key, std::uint8_t mode, double lat, double lon) override;
    void vop_set_globe_shell(std::string key, std::string shell, std::uint8_t mode, double lat,
                             double lon) override;
    void vop_begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) override;
    void vop_submit_chat_composer(std::string surface_key, std::string channel, bool dock,
                                  ui::Window* window) override;
    void vop_voice(std::shared_ptr<const renderer::VoiceTarget> target,
                   std::shared_ptr<const renderer::VoiceAction> action,
                   ui::Window* window) override;

private:
    // Runs the parent's operation of the same name, then redraws this window; with the parent
    // gone the arguments are dropped unused.
    template <class... Params, class... Args>
    void forward(void (NativeVopIrWindow::*operation)(Params...), Args&&... args);
    void redraw();

    std::string overlay_id_;
    std::string kind_;
    QPointer<NativeVopIrWindow> parent_;
    QPointer<ui::Window> window_;
    // The renderers' handle: this window with a no-op deleter, dropped first at teardown.
    std::shared_ptr<renderer::VopHost> host_;
};
