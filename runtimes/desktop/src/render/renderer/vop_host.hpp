#pragma once

// The renderer's only way to change anything: every interaction a renderer wires is reported as
// one call on the host of the window that drew it. An abstract interface rather than a template
// parameter, so each renderer is compiled once into the library and both window kinds (and the
// recording host of the tests) plug in behind the same tree of elements. The operations are split
// into roles by what their callers are about, so a renderer depends only on the role it uses and a
// test fakes only that. Every operation is abstract, so a host that forwards (forwarding_host.hpp)
// cannot leave one out unnoticed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/vop_event.hpp"

struct SwipeDragState;
struct GlobeDrag;

namespace ui {
class Window;
}

namespace session_header {
struct UserMenuTarget;
}

namespace renderer {

using session_header::UserMenuTarget;

// Records owned by the subsystems that define them; the host passes them through untouched.
struct VoiceTarget;
struct VoiceAction;

using EventSteps = std::vector<VopEventStep>;

// Moving between pages, and the sign-in and daemon pages shown over them.
class NavigationHost {
public:
    virtual void vop_open_href(std::string href) = 0;
    virtual void vop_switch_page(std::string page_id) = 0;
    virtual void vop_navigate_back() = 0;
    virtual void vop_set_locale(std::string locale) = 0;
    virtual void vop_toggle_theme() = 0;

    // Sign-in and daemon pages.
    virtual void vop_open_login() = 0;
    virtual void vop_close_login() = 0;
    virtual void vop_start_browser_login(std::string node_id) = 0;
    virtual void vop_logout() = 0;
    virtual void vop_user_menu_item(std::shared_ptr<const UserMenuTarget> target) = 0;
    virtual void vop_open_daemon_page(std::string path) = 0;
    virtual void vop_close_daemon_page() = 0;

protected:
    ~NavigationHost() = default;
};

// A node's own state and the events and actions its interactions run.
class NodeHost {
public:
    // Node state.
    virtual void vop_set_node_state(std::string node_id, std::string key,
                                    core::JsonValue value) = 0;
    virtual void vop_set_node_prop(std::string node_id, std::string prop,
                                   core::JsonValue value) = 0;
    // `origin` is the node whose event runs the steps: a target naming an own id of the app
    // embedded around it is renamed as the embed renamed the app's ids. Steps that name no node
    // have no origin.
    virtual void vop_dispatch_events(std::string origin, EventSteps steps,
                                     core::JsonObject args) = 0;
    virtual void vop_focus_input(std::string node_id, ui::Window* window) = 0;
    virtual void vop_select_tab(std::string node_id, std::uint64_t index) = 0;

    // Actions.
    virtual void vop_exec_action(std::string path, core::JsonValue args, EventSteps apply_result,
                                 std::vector<std::string> reload_targets, EventSteps before,
                                 core::JsonObject call_context) = 0;
    virtual void vop_arm_or_confirm_action(std::string confirm_key, std::string path,
                                           core::JsonValue args, EventSteps apply_result,
                                           std::vector<std::string> reload_targets,
                                           EventSteps before, core::JsonObject call_context) = 0;
    virtual void vop_run_service_call(std::string node_id) = 0;

protected:
    ~NodeHost() = default;
};

// Lists and the file explorer: selection, paging, filters and the file service's operations.
class ListHost {
public:
    // Selection.
    virtual void vop_select_item(std::string list_id, std::string item_path, EventSteps steps,
                                 core::JsonObject args) = 0;
    virtual void vop_toggle_select_template_item(std::string list_id, std::string item_key,
                                                 EventSteps select_steps, EventSteps deselect_steps,
                                                 core::JsonObject args) = 0;

    // Browsing.
    virtual void vop_navigate_list(std::string list_id, std::string path, EventSteps steps) = 0;
    virtual void vop_set_list_mode(std::string node_id, std::string mode) = 0;
    // Fetches a path again whose stat failed (its card and preview offer Retry).
    virtual void vop_retry_stat(std::string path) = 0;
    // Asks again for the later page of a listing that failed (offered under its rows).
    virtual void vop_retry_listing_page(std::string list_key) = 0;
    // Fetches a picture again that could not be fetched or shown (its node offers Retry).
    virtual void vop_retry_media(std::string url) = 0;
    // Opens a file of the file service with the desktop's application for its type.
    virtual void vop_open_file_externally(std::string path) = 0;
    // Stops waiting for the window's reads in flight (a daemon that does not answer).
    virtual void vop_cancel_reads() = 0;
    virtual void vop_set_list_page(std::string node_id, std::string list_key,
                                   std::uint64_t page) = 0;
    virtual void vop_set_list_filter(std::string node_id, std::string list_key, std::string field,
                                     std::string value) = 0;
    virtual void vop_clear_list_search(std::string node_id, ui::Window* window) = 0;
    virtual void vop_explorer_open_mkdir(std::string node_id, ui::Window* window) = 0;
    virtual void vop_explorer_cancel_mkdir(std::string node_id, ui::Window* window) = 0;
    virtual void vop_explorer_submit_mkdir(std::string node_id, std::string dir,
                                           ui::Window* window) = 0;
    virtual void vop_explorer_upload_files(std::string node_id, std::string dir) = 0;
    virtual void vop_explorer_upload_folder(std::string node_id, std::string dir) = 0;

protected:
    ~ListHost() = default;
};

// Drags that outlive the frame that began them: a widget begins one on a press and the page
// frame's pointer moves and release carry it on and end it wherever they happen.
class GestureHost {
public:
    virtual void vop_begin_swipe_drag(std::shared_ptr<SwipeDragState> drag) = 0;
    virtual void vop_end_swipe_drag(std::optional<float> release_x) = 0;
    // The page frame's pointer moves while a swipe runs: the drag follows x while the left
    // button is held and is dropped without a swipe when it is not.
    virtual void vop_update_swipe_drag(bool held, float x) = 0;

    virtual void vop_begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) = 0;
    virtual void vop_update_globe_drag(bool held, float x, float y) = 0;

    // A press on a handle of the context-chat panel or on its grip. kind: 0 move, 1 sidebar
    // width, 2 left edge, 3 bottom edge, 4 corner. x is the pointer's page x (at least 0), y its
    // window y, width the page area's width (at least 320) and height the viewport's.
    virtual void vop_begin_context_chat_drag(std::uint8_t kind, float x, float y, float width,
                                             float height) = 0;
    virtual void vop_update_context_chat_drag(float x, float y, float width, float height) = 0;
    // The release that ends a move or resize of the context-chat panel, wherever it happens.
    virtual void vop_end_context_chat_drag() = 0;

protected:
    ~GestureHost() = default;
};

// The state the window keeps for single app widgets: the reader, the ambient scene, the globe.
class AppWidgetHost {
public:
    virtual void vop_set_reader_pref(std::string name, std::string value) = 0;
    virtual void vop_set_ambient_preset(std::string key, std::string preset) = 0;

    virtual void vop_set_globe_mode(std::string key, std::uint8_t mode, double lat, double lon) = 0;
    virtual void vop_set_globe_shell(std::string key, std::string shell, std::uint8_t mode,
                                     double lat, double lon) = 0;

protected:
    ~AppWidgetHost() = default;
};

// The chat composers, the context-chat panel and voice.
class ChatHost {
public:
    virtual void vop_submit_chat_composer(std::string surface_key, std::string channel, bool dock,
                                          ui::Window* window) = 0;
    virtual void vop_toggle_context_chat() = 0;
    virtual void vop_select_context_chat_channel(std::string channel) = 0;
    virtual void vop_toggle_context_chat_pick_block() = 0;
    virtual void vop_toggle_context_chat_channel_menu() = 0;
    virtual void vop_toggle_context_chat_mode_menu() = 0;
    // mode: 0 dock, 1 overlay sidebar, 2 floating window.
    virtual void vop_set_context_chat_mode(std::uint8_t mode) = 0;
    virtual void vop_toggle_context_chat_page_context() = 0;
    virtual void vop_voice(std::shared_ptr<const VoiceTarget> target,
                           std::shared_ptr<const VoiceAction> action, ui::Window* window) = 0;

protected:
    ~ChatHost() = default;
};

// Every role at once: what a window implements and what the renderers' context holds. A renderer
// names the role it uses (its handler takes that role's reference), so the operations it may run
// are the ones its module is about.
class VopHost : public NavigationHost,
                public NodeHost,
                public ListHost,
                public GestureHost,
                public AppWidgetHost,
                public ChatHost {
public:
    virtual ~VopHost() = default;
};

// What renderers carry down the tree besides the node inputs: the host of the drawing window,
// held weakly so a click after the window is gone does nothing.
struct UiCx {
    std::weak_ptr<VopHost> host;

    // Runs f on the host when the window is still there. f takes the role it uses, to which the
    // host converts.
    template <class F>
    void with_host(F&& f) const {
        if (auto h = host.lock()) f(*h);
    }
};

}  // namespace renderer
