#pragma once

// One page window: the store of the app it shows, the page's own store set aside while a sign-in
// view or daemon page is shown, and the counters and flags that keep background work in order.
// Everything here lives on the UI thread. Renderers reach it only as their renderer::VopHost,
// held weakly; background tasks hold it weakly too and carry the identity of the store they
// were started for, so a late result lands in that store or nowhere.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/main/page_window/account.hpp"
#include "app/main/page_window/app_loader.hpp"
#include "app/main/page_window/auth_polls.hpp"
#include "app/main/page_window/chat.hpp"
#include "app/main/page_window/daemon_pages.hpp"
#include "app/main/page_window/daemon_watch.hpp"
#include "app/main/page_window/exec_actions.hpp"
#include "app/main/page_window/explorer_writes.hpp"
#include "app/main/page_window/file_steps.hpp"
#include "app/main/page_window/gestures.hpp"
#include "app/main/page_window/lists.hpp"
#include "app/main/page_window/navigation.hpp"
#include "app/main/page_window/node_state.hpp"
#include "app/main/page_window/open_externally.hpp"
#include "app/main/page_window/overlay_windows.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/service_calls.hpp"
#include "app/main/page_window/settled_release.hpp"
#include "app/main/page_window/sign_in.hpp"
#include "app/main/page_window/store_swaps.hpp"
#include "app/main/page_window/text_inputs.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/voice.hpp"
#include "app/main/page_window/webview_islands.hpp"
#include "ui/element.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/peer_target.hpp"
#include "runtime/state_file.hpp"

class VopRuntimeStore;
struct VopAppBundle;

namespace ui {
class EditorSubscription;
struct EditorEvent;
}  // namespace ui

namespace page_window {
struct DraftPage;
}  // namespace page_window

namespace ui {
class Window;
class WebView;
}  // namespace ui
struct WebViewIslandContent;
struct WebViewIsland;

class QWidget;

class NativeVopIrWindow final : public page_window::PageObject, public renderer::VopHost {
    Q_OBJECT
public:
    // Counts the window, then starts compiling its app in the background.
    NativeVopIrWindow(std::string window_key, std::uint16_t daemon_port, std::string app_id,
                      std::string app_name, QObject* parent = nullptr);
    ~NativeVopIrWindow() override;

    // ---- what the window draws ----
    // The page, or the compile placeholder or the load error while no store is shown.
    ui::Element render();
    renderer::UiCx ui_cx() const { return renderer::UiCx{host_}; }
    // The re-render request: notifies the owning ui::Window, if any.
    void request_render();
    std::uint64_t render_requests() const { return render_requests_; }

    // ---- state ----
    const std::string& window_key() const { return window_key_; }
    const std::string& app_id() const { return app_id_; }
    bool site_rail_shown() const { return site_rail_shown_; }
    std::uint16_t daemon_port() const override { return daemon_port_; }
    VopRuntimeStore* store() { return stores_.shown().store.get(); }
    const VopRuntimeStore* store() const { return stores_.shown().store.get(); }
    VopRuntimeStore* stashed_store() { return stores_.stashed().store.get(); }
    const std::optional<std::string>& load_error() const { return app_loader_.load_error(); }
    std::uint64_t store_generation() const { return stores_.generation(); }
    const std::optional<PeerTarget>& peer_target() const { return peer_target_; }
    bool closed() const { return closed_; }
    // Set once the window has begun to go: its overlay windows close without writing into it.
    bool tearing_down() const { return tearing_down_; }
    // Closes the overlay windows for good; the destructor's first step (tests call it to look at
    // the window afterwards).
    void begin_teardown();

    // ---- store swaps (sign-in views and daemon pages) ----
    // Shows `next` in place of the page; the page's own store waits in the stash (a store shown
    // over the page is replaced, the stash kept).
    void show_swapped_store(std::unique_ptr<VopRuntimeStore> next);
    // Puts the page's own store back; false when none was set aside.
    bool restore_stashed_store() { return stores_.restore_stashed_store(); }

    // ---- loads and fetches ----
    void reload_page_data();
    // After a sign-in or sign-out on the daemon behind `port`: every open page window of that
    // daemon fetches its data and session again, so what failed for want of a login loads without
    // a Retry and what the old login could see goes.
    static void reload_after_sign_in_change(std::uint16_t port);
    // The daemon behind `port` stopped or started answering: every open page window of it shows
    // why above its page, or, once it answers again, drops that line and fetches afresh.
    static void daemon_reachability_changed(std::uint16_t port, bool up);
    static bool has_open_window_of(std::uint16_t port);
    // Every live page window draws again (the program is quitting with saves in flight).
    static void redraw_all();
    // The person chose a language in `from`: every other page window shows it too, titles,
    // chrome and pages, each in its app's own form of it.
    static void language_chosen(const std::string& locale, const NativeVopIrWindow* from);
    static page_window::StalledReads stalled_reads_of(std::uint16_t port);
    // The program started the shared daemon again after it stopped: each window of the port says
    // so in a quiet line.
    static void daemon_restarted(std::uint16_t port);
    // The page windows as the daemon watch reaches them.
    static page_window::WatchedWindows watched_windows();
    // What the page reads from the daemon or a peer.
    page_window::PageFetches& fetches() { return fetches_; }
    // The line shown while the daemon does not answer: what happened and how to start it again.
    const std::optional<std::pair<std::string, std::string>>& daemon_outage() const {
        return daemon_outage_;
    }

    // ---- timers ----
    const page_window::WindowTimers& timers() const { return timers_; }

    // ---- voice runs (voice.cpp) ----
    voice_controller::VoiceController& voice() { return voice_.controller(); }

    // ---- web-view islands and peer frames (webview_islands.cpp) ----
    page_window::WebViewIslands& islands() { return islands_; }
    const page_window::WebViewIslands& islands() const { return islands_; }

    // ---- overlay windows (overlay_windows.cpp) ----
    const page_window::OverlayWindowTable::Windows& overlay_windows() const {
        return overlay_windows_.windows();
    }

    // ---- native text inputs (text_inputs.cpp) ----
    page_window::TextInputs& text_inputs() { return text_inputs_; }
    // The page whose typed text is kept as a draft: the app's own page, not a sign-in view, a
    // daemon page or a peer's app shown in this window; none while drafts are kept nowhere.
    std::optional<page_window::DraftPage> draft_page() const;
    // The quiet line over the page saying its typed text was put back; none when nothing was.
    const std::optional<std::string>& draft_notice() const {
        return text_inputs_.drafts().notice();
    }
    // Asked when the person closes the window: its drafts are written, and with saves of its own
    // in flight it shows that it is saving and closes once they end (bounded); false keeps it
    // open meanwhile.
    // No prompt asks first: drafts and the wait for saves keep everything typed.
    bool allow_close();
    bool closing_for_writes() const { return file_steps_.saves().closing; }

    // ---- sign-in, sessions, daemon pages, service calls and polls ----
    // Fetches the daemon's sign-in view: into a sign-in window of this window, or in place when
    // this is a sign-in window. `force` fetches again over a shown sign-in view.
    void open_login(bool force) { sign_in_.open_login(force); }
    // Shows a sign-in store built from the view's bundle and render frame.
    void install_login_store(VopAppBundle bundle, bool auth_capabilities,
                             const core::JsonValue& frame) {
        sign_in_.install_login_store(std::move(bundle), auth_capabilities, frame);
    }
    void close_login() { sign_in_.close_login(); }
    // After a successful service call or poll: leaves a sign-in view, else opens an in-app href.
    void navigate_on_success(std::string href) { sign_in_.navigate_on_success(std::move(href)); }
    // Reads the session context again; only the newest refresh applies its answer.
    void refresh_session() { sign_in_.refresh_session(); }
    // The pages the daemon renders itself, shown in place of the app page.
    page_window::DaemonPages& daemon_pages() { return daemon_pages_; }
    // What the sign-in view says above the daemon's form: why the program is not signed in, or
    // why the last key was refused. Empty: nothing.
    const std::string& login_notice() const { return service_calls_.login_notice(); }
    NativeVopIrWindow* login_opener() const {
        return qobject_cast<NativeVopIrWindow*>(sign_in_.opener());
    }
    bool page_load_in_flight() const { return sign_in_.page_load_in_flight(); }
    bool browser_login_in_flight() const { return account_.browser_login_in_flight(); }

    // ---- renderer::VopHost ----
    void vop_open_href(std::string href) override { navigation_.open_href(std::move(href)); }
    void vop_switch_page(std::string page_id) override {
        navigation_.switch_page(std::move(page_id));
    }
    void vop_navigate_back() override { navigation_.navigate_back(); }
    void vop_set_locale(std::string locale) override { navigation_.set_locale(std::move(locale)); }
    void vop_toggle_theme() override { navigation_.toggle_theme(); }
    void vop_open_login() override { sign_in_.open_login(false); }
    void vop_close_login() override { sign_in_.close_login(); }
    void vop_start_browser_login(std::string node_id) override {
        account_.start_browser_login_from(std::move(node_id));
    }
    void vop_logout() override { account_.logout(); }
    void vop_user_menu_item(std::shared_ptr<const session_header::UserMenuTarget> target) override {
        account_.user_menu_item(std::move(target));
    }
    void vop_open_daemon_page(std::string path) override {
        daemon_pages_.open_daemon_page(std::move(path));
    }
    void vop_close_daemon_page() override { daemon_pages_.close_daemon_page(); }
    void vop_set_node_state(std::string node_id, std::string key, core::JsonValue value) override {
        node_state_.set_node_state(std::move(node_id), std::move(key), std::move(value));
    }
    void vop_set_node_prop(std::string node_id, std::string prop, core::JsonValue value) override {
        node_state_.set_node_prop(std::move(node_id), std::move(prop), std::move(value));
    }
    void vop_dispatch_events(std::string origin, renderer::EventSteps steps,
                             core::JsonObject args) override {
        node_state_.dispatch_events(std::move(origin), std::move(steps), std::move(args));
    }
    void vop_focus_input(std::string node_id, ui::Window*) override {
        node_state_.focus_input(std::move(node_id));
    }
    void vop_select_tab(std::string node_id, std::uint64_t index) override {
        navigation_.select_tab(std::move(node_id), index);
    }
    void vop_select_item(std::string list_id, std::string item_path, renderer::EventSteps steps,
                         core::JsonObject args) override {
        lists_.select_item(std::move(list_id), std::move(item_path), std::move(steps),
                           std::move(args));
    }
    void vop_toggle_select_template_item(std::string list_id, std::string item_key,
                                         renderer::EventSteps select_steps,
                                         renderer::EventSteps deselect_steps,
                                         core::JsonObject args) override {
        lists_.toggle_select_template_item(std::move(list_id), std::move(item_key),
                                           std::move(select_steps), std::move(deselect_steps),
                                           std::move(args));
    }
    void vop_set_reader_pref(std::string name, std::string value) override {
        gestures_.set_reader_pref(std::move(name), std::move(value));
    }
    void vop_set_ambient_preset(std::string key, std::string preset) override {
        gestures_.set_ambient_preset(std::move(key), std::move(preset));
    }
    void vop_exec_action(std::string path, core::JsonValue args, renderer::EventSteps apply_result,
                         std::vector<std::string> reload_targets, renderer::EventSteps before,
                         core::JsonObject call_context) override {
        exec_actions_.exec_action(std::move(path), std::move(args), std::move(apply_result),
                                  std::move(reload_targets), std::move(before),
                                  std::move(call_context));
    }
    void vop_arm_or_confirm_action(std::string confirm_key, std::string path, core::JsonValue args,
                                   renderer::EventSteps apply_result,
                                   std::vector<std::string> reload_targets,
                                   renderer::EventSteps before,
                                   core::JsonObject call_context) override {
        exec_actions_.arm_or_confirm(std::move(confirm_key), std::move(path), std::move(args),
                                     std::move(apply_result), std::move(reload_targets),
                                     std::move(before), std::move(call_context));
    }
    void vop_run_service_call(std::string node_id) override {
        service_calls_.run_service_call(std::move(node_id));
    }
    void vop_navigate_list(std::string list_id, std::string path,
                           renderer::EventSteps steps) override {
        lists_.navigate_list(std::move(list_id), std::move(path), std::move(steps));
    }
    void vop_set_list_mode(std::string node_id, std::string mode) override {
        lists_.set_list_mode(std::move(node_id), std::move(mode));
    }
    void vop_set_list_page(std::string node_id, std::string list_key, std::uint64_t page) override {
        lists_.set_list_page(std::move(node_id), std::move(list_key), page);
    }
    void vop_retry_stat(std::string path) override { lists_.retry_stat(std::move(path)); }
    void vop_retry_listing_page(std::string list_key) override {
        fetches_.retry_listing_page(std::move(list_key));
    }
    void vop_retry_media(std::string url) override { fetches_.retry_media(std::move(url)); }
    void vop_open_file_externally(std::string path) override {
        open_externally_.open_file(std::move(path));
    }
    void vop_cancel_reads() override { fetches_.cancel_reads(); }
    void vop_set_list_filter(std::string node_id, std::string list_key, std::string field,
                             std::string value) override {
        lists_.set_list_filter(std::move(node_id), std::move(list_key), std::move(field),
                               std::move(value));
    }
    void vop_clear_list_search(std::string node_id, ui::Window*) override {
        lists_.clear_list_search(std::move(node_id));
    }
    void vop_explorer_open_mkdir(std::string node_id, ui::Window*) override {
        explorer_writes_.open_mkdir(std::move(node_id));
    }
    void vop_explorer_cancel_mkdir(std::string node_id, ui::Window*) override {
        explorer_writes_.cancel_mkdir(std::move(node_id));
    }
    void vop_explorer_submit_mkdir(std::string node_id, std::string dir, ui::Window*) override {
        explorer_writes_.submit_mkdir(std::move(node_id), std::move(dir));
    }
    void vop_explorer_upload_files(std::string node_id, std::string dir) override {
        explorer_writes_.upload_picked(std::move(node_id), std::move(dir), true);
    }
    void vop_explorer_upload_folder(std::string node_id, std::string dir) override {
        explorer_writes_.upload_picked(std::move(node_id), std::move(dir), false);
    }
    void vop_begin_swipe_drag(std::shared_ptr<SwipeDragState> drag) override {
        gestures_.begin_swipe_drag(std::move(drag));
    }
    void vop_end_swipe_drag(std::optional<float> release_x) override {
        gestures_.end_swipe_drag(release_x);
    }
    void vop_update_swipe_drag(bool held, float x) override {
        gestures_.update_swipe_drag(held, x);
    }
    void vop_set_globe_mode(std::string key, std::uint8_t mode, double lat, double lon) override {
        gestures_.set_globe_mode(std::move(key), mode, lat, lon);
    }
    void vop_set_globe_shell(std::string key, std::string shell, std::uint8_t mode, double lat,
                             double lon) override {
        gestures_.set_globe_shell(std::move(key), std::move(shell), mode, lat, lon);
    }
    void vop_begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) override {
        gestures_.begin_globe_drag(std::move(drag));
    }
    void vop_update_globe_drag(bool held, float x, float y) override {
        gestures_.update_globe_drag(held, x, y);
    }
    void vop_submit_chat_composer(std::string surface_key, std::string channel, bool dock,
                                  ui::Window*) override {
        chat_.submit_composer(std::move(surface_key), std::move(channel), dock);
    }
    void vop_toggle_context_chat() override { chat_.toggle_context_chat(); }
    void vop_select_context_chat_channel(std::string channel) override {
        chat_.select_context_chat_channel(std::move(channel));
    }
    void vop_toggle_context_chat_pick_block() override { chat_.toggle_pick_block(); }
    void vop_update_context_chat_drag(float x, float y, float width, float height) override {
        chat_.update_drag(x, y, width, height);
    }
    void vop_end_context_chat_drag() override { chat_.end_drag(); }
    void vop_toggle_context_chat_channel_menu() override { chat_.toggle_channel_menu(); }
    void vop_toggle_context_chat_mode_menu() override { chat_.toggle_mode_menu(); }
    void vop_set_context_chat_mode(std::uint8_t mode) override { chat_.set_mode(mode); }
    void vop_toggle_context_chat_page_context() override { chat_.toggle_page_context(); }
    void vop_begin_context_chat_drag(std::uint8_t kind, float x, float y, float width,
                                     float height) override {
        chat_.begin_drag(kind, x, y, width, height);
    }
    void vop_voice(std::shared_ptr<const renderer::VoiceTarget> target,
                   std::shared_ptr<const renderer::VoiceAction> action,
                   ui::Window* window) override;

private:
    std::optional<std::pair<std::string, std::string>> daemon_outage_;
    ui::Element with_outage(ui::Element page) const;
    // Removes the operating-system window after the current turn.
    void remove_os_window();
    // A sign-in window of `opener`: not counted among the open page windows, compiles nothing.
    struct LoginWindow {};
    NativeVopIrWindow(LoginWindow, std::string window_key, std::uint16_t daemon_port,
                      NativeVopIrWindow* opener, QObject* parent);
    // Opens the sign-in window of this window showing the fetched view.
    void open_login_window(page_window::LoginView view, const std::string& locale, bool dark);
    struct EmbeddedPeer {};
    // An embedded window over a peer's bundle: drawn inside its parent's page, not an operating-
    // system window, not in the registry, with no daemon of its own.
    NativeVopIrWindow(EmbeddedPeer, PeerTarget target, std::unique_ptr<VopRuntimeStore> store,
                      NativeVopIrWindow* parent_window);
    // Opens a peer's app in an embedded window of this one, its first fetches started.
    page_window::EmbeddedWindow embed_peer(PeerTarget target,
                                           std::unique_ptr<VopRuntimeStore> store);



    ui::Element with_saving_line(ui::Element page) const;
    // State files found unreadable, said in this window until clicked away.
    mutable std::vector<runtime::StateFileNotice> state_notices_;
    // The visit the kept drafts of the app's other pages were looked up for, and the page found.
    mutable std::pair<std::string, std::optional<std::string>> draft_waits_;

    std::string window_key_;
    std::string app_id_;
    std::uint16_t daemon_port_ = 0;
    // The shown store and the page's own set aside, with their identities.
    page_window::StoreSwaps stores_{{.voice = voice_, .text_inputs = text_inputs_, .chat = chat_}};
    page_window::AppLoader app_loader_{{
        .page = *this,
        .stores = stores_,
        .voice = voice_,
        .fetches = fetches_,
        .timers = timers_,
        .refresh_session = [this] { refresh_session(); },
        .redraw = [this] { request_render(); },
    }};
    std::optional<PeerTarget> peer_target_;
    bool counted_ = true;
    bool closed_ = false;
    bool tearing_down_ = false;
    // A site window shows its page rail only after the rail pill's first click.
    bool site_rail_shown_ = false;
    std::uint64_t render_requests_ = 0;
    // The store's count of changes to the entries its lists built near their views, as of the
    // last picture fetch it started: a scroll that built other entries fetches their pictures.
    std::uint64_t built_entries_fetched_ = 0;
    // The store and page the last build drew.
    std::pair<std::uint64_t, std::string> built_page_;
    page_window::SettledRelease settled_release_{*this};
    page_window::PageFetches fetches_{{
        .page = *this,
        .stores = stores_.reach(),
        .redraw = [this] { request_render(); },
    }};
    // "read-file" and "write-file" steps, and this window's saves in flight.
    page_window::FileSteps file_steps_{{
        .page = *this,
        .stores = stores_.reach(),
        .fetches = fetches_,
        .timers = timers_,
        .draft_page = [this] { return draft_page(); },
        .redraw = [this] { request_render(); },
    }};
    page_window::ExplorerWrites explorer_writes_{{
        .page = *this,
        .stores = stores_.reach(),
        .peer = [this]() -> const std::optional<PeerTarget>& { return peer_target_; },
        .fetches = fetches_,
        .timers = timers_,
        .redraw = [this] { request_render(); },
    }};
    page_window::ExecActions exec_actions_{{
        .page = *this,
        .stores = stores_.reach(),
        .fetches = fetches_,
        .timers = timers_,
        .voice = voice_,
        .host = *this,
        .redraw = [this] { request_render(); },
    }};
    page_window::Gestures gestures_{{
        .stores = stores_.reach(),
        .fetches = fetches_,
        .timers = timers_,
        .voice = voice_,
        .redraw = [this] { request_render(); },
    }};
    page_window::NodeState node_state_{{
        .page = *this,
        .stores = stores_.reach(),
        .fetches = fetches_,
        .file_steps = file_steps_,
        .gestures = gestures_,
        .timers = timers_,
        .voice = voice_,
        .open_login = [this](bool force) { open_login(force); },
        .language_chosen = [this](const std::string& locale) { language_chosen(locale, this); },
        .redraw = [this] { request_render(); },
    }};
    page_window::OpenExternally open_externally_{{
        .page = *this,
        .stores = stores_.reach(),
        .peer = [this]() -> const std::optional<PeerTarget>& { return peer_target_; },
        .timers = timers_,
        .redraw = [this] { request_render(); },
    }};
    page_window::Account account_{{
        .page = *this,
        .stores = stores_.reach(),
        .store_generation = [this] { return stores_.generation(); },
        .voice = voice_,
        .host = *this,
        .close_login = [this] { close_login(); },
        .close_daemon_page = [this] { daemon_pages_.close_daemon_page(); },
        .sign_in_changed = [this] { reload_after_sign_in_change(daemon_port_); },
        .redraw = [this] { request_render(); },
    }};
    page_window::ServiceCalls service_calls_{{
        .page = *this,
        .stores = stores_.reach(),
        .store_generation = [this] { return stores_.generation(); },
        .fetches = fetches_,
        .timers = timers_,
        .owner_signed_in = [this] { sign_in_.tell_owner_signed_in(); },
        .navigate_on_success = [this](std::string href) { navigate_on_success(std::move(href)); },
        .redraw = [this] { request_render(); },
    }};
    // Built where the store's and the bundle's types are complete.
    page_window::WebViewIslandsReach webview_islands_reach();
    page_window::WebViewIslands islands_{webview_islands_reach()};
    // The sign-in view, its window and the session refresh; before the daemon pages, which
    // share its one page load at a time.
    page_window::SignIn sign_in_{{
        .page = *this,
        .stores = stores_,
        .peer = [this]() -> const std::optional<PeerTarget>& { return peer_target_; },
        .window_key = window_key_,
        .fetches = fetches_,
        .auth_polls = auth_polls_,
        .service_calls = service_calls_,
        .timers = timers_,
        .voice = voice_,
        .open_login_window =
            [this](page_window::LoginView view, const std::string& locale, bool dark) {
                open_login_window(std::move(view), locale, dark);
            },
        .open_href = [this](std::string href) { navigation_.open_href(std::move(href)); },
        .sign_in_changed = [this] { reload_after_sign_in_change(daemon_port_); },
        .mark_closed = [this] { closed_ = true; },
        .remove_os_window = [this] { remove_os_window(); },
        .redraw = [this] { request_render(); },
    }};
    page_window::DaemonPagesReach daemon_pages_reach();
    page_window::DaemonPages daemon_pages_{daemon_pages_reach()};
    page_window::PageLists lists_{{
        .stores = stores_.reach(),
        .fetches = fetches_,
        .file_steps = file_steps_,
        .timers = timers_,
        .voice = voice_,
        .host = *this,
        .redraw = [this] { request_render(); },
    }};
    // The page window an embedded peer window is drawn in; its renders are that window's.
    QPointer<NativeVopIrWindow> embed_parent_;
    // The windows of open overlay nodes; this window closes them when it goes.
    page_window::OverlayWindowTable overlay_windows_{{
        .page = *this,
        .cx = [this] { return ui_cx(); },
        .store = [this] { return std::as_const(*this).store(); },
        .tearing_down = [this] { return tearing_down_; },
        .closed = {},
    }};
    page_window::WindowTimers timers_{{
        .page = *this,
        .stores = stores_.reach(),
        .redraw = [this] { request_render(); },
        .cx = [this] { return ui_cx(); },
    }};
    page_window::TextInputs text_inputs_{{
        .page = *this,
        .stores = stores_.reach(),
        .host = *this,
        .timers = timers_,
        .draft_page = [this] { return draft_page(); },
        .check_unfinished =
            [this](page_window::FieldDrafts::UnfinishedSave save, std::function<void()> landed) {
                file_steps_.check_unfinished(std::move(save), std::move(landed));
            },
        .redraw = [this] { request_render(); },
    }};
    page_window::AuthPolls auth_polls_{{
        .page = *this,
        .stores = stores_.reach(),
        .store_generation = [this] { return stores_.generation(); },
        .closed = [this] { return closed_; },
        .redraw = [this] { request_render(); },
        .fetch_hox_paths =
            [this](std::vector<std::string> paths) { fetches_.fetch_hox_paths(std::move(paths)); },
        .navigate_on_success = [this](std::string href) { navigate_on_success(std::move(href)); },
    }};
    // The renderers' handle: this window with a no-op deleter, dropped first at teardown so
    // their weak handles expire before anything else goes.
    std::shared_ptr<renderer::VopHost> host_;
    // The window's voice runs; going, they stop the active run's microphone.
    page_window::WindowVoice voice_{{
        .page = *this,
        .host = *this,
        .window_key = window_key_,
        .store = [this] { return store(); },
        .stashed_store = [this] { return stashed_store(); },
        .shows_peer = [this] { return peer_target_.has_value(); },
        .redraw = [this] { request_render(); },
    }};
    page_window::WindowChat chat_{{
        .page = *this,
        .stores = stores_.reach(),
        .peer = [this]() -> const std::optional<PeerTarget>& { return peer_target_; },
        .timers = timers_,
        .voice = voice_,
        .redraw = [this] { request_render(); },
    }};
    page_window::Navigation navigation_{{
        .page = *this,
        .stores = stores_.reach(),
        .stashed = [this] { return stashed_store(); },
        .peer = [this]() -> const std::optional<PeerTarget>& { return peer_target_; },
        .fetches = fetches_,
        .chat = chat_,
        .timers = timers_,
        .voice = voice_,
        .host = *this,
        .open_login = [this](bool force) { open_login(force); },
        .reload_daemon_page =
            [this](std::string request) {
                daemon_pages_.open_daemon_page(std::move(request), false);
            },
        .language_chosen = [this](const std::string& locale) { language_chosen(locale, this); },
        .redraw = [this] { request_render(); },
    }};
};
