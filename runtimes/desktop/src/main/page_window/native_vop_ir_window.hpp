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
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "main/page_window/auth_polls.hpp"
#include "main/page_window/chat_composers.hpp"
#include "main/page_window/daemon_watch.hpp"
#include "main/page_window/overlay_windows.hpp"
#include "main/page_window/page_object.hpp"
#include "main/page_window/settled_release.hpp"
#include "main/page_window/text_inputs.hpp"
#include "main/page_window/timers.hpp"
#include "main/page_window/voice_bridge.hpp"
#include "ui/element.hpp"
#include "vop_engine/renderer/vop_host.hpp"
#include "vop_engine/runtime/peer_target.hpp"

class VopRuntimeStore;
struct VopAppBundle;

namespace ui {
class EditorSubscription;
struct EditorEvent;
}  // namespace ui

namespace page_window {
struct DraftPage;
struct Settle;
void settle_write(Settle settle, bool written);
struct LoadedApp;
struct HoxFetchJob;
struct HoxFetchResult;
struct ExecOutcome;
struct FileStep;
}  // namespace page_window

struct PeerFrameStart;

namespace runtime {
struct PlainMessage;
}  // namespace runtime

namespace auth {
class RequestCancel;
}  // namespace auth

namespace ui {
class Window;
class WebView;
}  // namespace ui
struct WebViewIslandContent;
struct WebViewIsland;

class QWidget;

namespace voice_controller {
class VoiceController;
}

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
    VopRuntimeStore* store() { return store_.store.get(); }
    const VopRuntimeStore* store() const { return store_.store.get(); }
    VopRuntimeStore* stashed_store() { return stashed_.store.get(); }
    const std::optional<std::string>& load_error() const { return load_error_; }
    std::uint64_t store_generation() const { return store_generation_; }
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
    bool restore_stashed_store();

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
    static page_window::StalledReads stalled_reads_of(std::uint16_t port);
    // The program started the shared daemon again after it stopped: each window of the port says
    // so in a quiet line.
    static void daemon_restarted(std::uint16_t port);
    // The page windows as the daemon watch reaches them.
    static page_window::WatchedWindows watched_windows();
    // The line shown while the daemon does not answer: what happened and how to start it again.
    const std::optional<std::pair<std::string, std::string>>& daemon_outage() const {
        return daemon_outage_;
    }
    void fetch_hox_paths(std::vector<std::string> keys);
    void fetch_prop_binds();
    void fetch_uncached_assets();
    void fetch_uncached_acquire_from();

    // ---- timers ----
    const page_window::WindowTimers& timers() const { return timers_; }

    // ---- the voice controller's operations (voice.cpp) ----
    voice_controller::VoiceController& voice() { return *voice_; }
    void voice_action(renderer::VoiceTarget target, renderer::VoiceAction action);
    void voice_cancel_all();
    void voice_prune_unmounted_targets();
    void voice_sync_vaults();
    void voice_cancel_dock_chat();
    // What Enter means in a chat composer while voice may work on it (0 send, 1 confirm the
    // run, 2 nothing), and the confirm itself.
    int chat_enter_action_for(const std::string& surface_key, const std::string& channel);
    void voice_confirm_chat(const std::string& surface_key, const std::string& channel, bool dock);

    // After a question to an agent channel: reads the channel every second until its answer
    // comes or the deadline passes, then the store says why none came.
    void poll_agent_answer(std::string channel, std::uint64_t store_id,
                           std::chrono::steady_clock::time_point deadline);
    void refresh_chat_channel(std::string channel);

    // ---- peer frames (peer_frames.cpp) ----
    enum class PeerFrameState { Loading, Native, Web };
    // One island showing a peer's app: the island's content fingerprint, the frame's state, the
    // embedded page window while native, and the peer app.
    struct PeerFrameEntry {
        std::uint64_t fingerprint = 0;
        PeerFrameState state = PeerFrameState::Loading;
        std::unique_ptr<NativeVopIrWindow> window;
        PeerTarget target;
    };
    // The island reconciliation's part: records the island's frame as loading and starts it.
    void track_peer_frame(std::string key, PeerTarget target, std::uint64_t fingerprint);
    // Installs or reuses the peer's bundle in the background, then decides native or web.
    void start_peer_frame(std::string key, PeerTarget target, std::uint64_t fingerprint);
    const std::unordered_map<std::string, PeerFrameEntry>& peer_frames() const {
        return peer_frames_;
    }
    void drop_peer_frame(const std::string& key) { peer_frames_.erase(key); }

    // ---- web-view islands (webview_islands.cpp) ----
    // Per frame: one web view or peer frame per active island of the page, rebuilt only when its
    // content changes, published in the store for the renderer.
    void sync_webview_islands(ui::Window* window);
    struct IslandWebView {
        std::uint64_t fingerprint = 0;
        std::shared_ptr<ui::WebView> view;
    };
    const std::unordered_map<std::string, IslandWebView>& island_web_views() const {
        return island_web_views_;
    }

    // ---- overlay windows (overlay_windows.cpp) ----
    const page_window::OverlayWindowTable::Windows& overlay_windows() const {
        return overlay_windows_.windows();
    }

    // ---- chat surfaces (chat.cpp) ----
    // What a composer held when its text was sent; it is emptied later only if unchanged.
    struct ComposerClear {
        std::string surface_key;
        std::string text;
    };
    // Per frame: the composers of the page's chat surfaces and the first fetch of each channel.
    void sync_chat_surfaces(ui::Window* window);
    // At the start of a frame: empties composers whose sent text is still unchanged.
    void apply_pending_composer_clears();
    void post_and_record_chat_message(std::optional<ComposerClear> clear, std::string channel,
                                      std::string text, bool dock);
    void post_peer_chat_message(std::optional<ComposerClear> clear, std::string channel,
                                std::string text, bool dock);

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
    bool allow_close();
    bool closing_for_writes() const { return closing_for_writes_; }

    // Keeps a globe's view in step with its "lat", "lng" and "lon" props.
    void follow_globe_prop(const std::string& node_id, const std::string& prop,
                           const core::JsonValue& value);

    // ---- sign-in, sessions, daemon pages, service calls and polls ----
    // Fetches the daemon's sign-in view: into a sign-in window of this window, or in place when
    // this is a sign-in window. `force` fetches again over a shown sign-in view.
    void open_login(bool force);
    // Shows a sign-in store built from the view's bundle and render frame.
    void install_login_store(VopAppBundle bundle, bool auth_capabilities,
                             const core::JsonValue& frame);
    void close_login();
    // After a successful service call or poll: leaves a sign-in view, else opens an in-app href.
    void navigate_on_success(std::string href);
    // Reads the session context again; only the newest refresh applies its answer.
    void refresh_session();
    void open_daemon_page(std::string href);
    void close_daemon_page();
    // The way back from a daemon page or the sign-in view: the page's own history first, then
    // the daemon page shown before this one, then the app page they were opened over.
    void leave_daemon_view();
    // The daemon pages left for another one, newest last, each opened again on the way back.
    const std::vector<std::string>& daemon_page_trail() const { return daemon_page_trail_; }
    void run_service_call_for_node(std::string node_id, core::JsonObject props,
                                   core::JsonValue service_call);
    // A sign-in view's call that would carry the typed access key runs as the key sign-in instead,
    // whose challenge keeps the key off the wire; the outcome is said in the view.
    void run_key_sign_in(std::string node_id, std::string key);
    // What the sign-in view says above the daemon's form: why the program is not signed in, or
    // why the last key was refused. Empty: nothing.
    const std::string& login_notice() const { return login_notice_; }
    void start_browser_login(std::string node_id, std::uint64_t generation);
    NativeVopIrWindow* login_opener() const { return login_opener_.data(); }
    bool page_load_in_flight() const { return page_load_in_flight_; }
    bool browser_login_in_flight() const { return browser_login_in_flight_; }

    // ---- renderer::VopHost ----
    void vop_open_href(std::string href) override;
    void vop_switch_page(std::string page_id) override;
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
    void vop_dispatch_events(std::string origin, renderer::EventSteps steps,
                             core::JsonObject args) override;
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
    void vop_retry_listing_page(std::string list_key) override;
    void vop_retry_media(std::string url) override;
    void vop_open_file_externally(std::string path) override;
    void vop_cancel_reads() override;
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
    void vop_end_swipe_drag(std::optional<float> release_x) override;
    void vop_update_swipe_drag(bool held, float x) override;
    void vop_set_globe_mode(std::string key, std::uint8_t mode, double lat, double lon) override;
    void vop_set_globe_shell(std::string key, std::string shell, std::uint8_t mode, double lat,
                             double lon) override;
    void vop_begin_globe_drag(std::shared_ptr<const GlobeDrag> drag) override;
    void vop_update_globe_drag(bool held, float x, float y) override;
    void vop_submit_chat_composer(std::string surface_key, std::string channel, bool dock,
                                  ui::Window* window) override;
    void vop_toggle_context_chat() override;
    void vop_select_context_chat_channel(std::string channel) override;
    void vop_toggle_context_chat_pick_block() override;
    void vop_update_context_chat_drag(float x, float y, float width, float height) override;
    void vop_end_context_chat_drag() override;
    void vop_toggle_context_chat_channel_menu() override;
    void vop_toggle_context_chat_mode_menu() override;
    void vop_set_context_chat_mode(std::uint8_t mode) override;
    void vop_toggle_context_chat_page_context() override;
    void vop_begin_context_chat_drag(std::uint8_t kind, float x, float y, float width,
                                     float height) override;
    void vop_voice(std::shared_ptr<const renderer::VoiceTarget> target,
                   std::shared_ptr<const renderer::VoiceAction> action,
                   ui::Window* window) override;

private:
    std::optional<std::pair<std::string, std::string>> daemon_outage_;
    // Ends this window's reads in flight: Cancel, or the window closing (no one waits for them).
    std::shared_ptr<auth::RequestCancel> reads_cancel_;
    ui::Element with_outage(ui::Element page) const;
    // Removes the operating-system window after the current turn.
    void remove_os_window();
    // A link a peer's app may not follow: one line on standard error and the status.
    void refuse_peer_link(VopRuntimeStore& store, const std::string& href);
    void build_island_web_view(ui::Window* window, const std::string& key,
                               const WebViewIsland& island, std::uint64_t fingerprint);
    // A sign-in window of `opener`: not counted among the open page windows, compiles nothing.
    struct LoginWindow {};
    NativeVopIrWindow(LoginWindow, std::string window_key, std::uint16_t daemon_port,
                      NativeVopIrWindow* opener, QObject* parent);
    // Whether a session answer leaves the owner signed out after the automatic sign-in failed.
    bool opens_sign_in_by_itself(const std::optional<core::JsonValue>& context) const;
    // Opens the sign-in window of this window showing the fetched view.
    // `remember_shown`: a daemon page shown now goes on the trail (not when going back to it).
    void open_daemon_page(std::string href, bool remember_shown);
    void open_login_window(VopAppBundle bundle, bool auth_capabilities,
                           const core::JsonValue& frame, const std::string& locale, bool dark);
    struct EmbeddedPeer {};
    // An embedded window over a peer's bundle: drawn inside its parent's page, not an operating-
    // system window, not in the registry, with no daemon of its own.
    NativeVopIrWindow(EmbeddedPeer, PeerTarget target, std::unique_ptr<VopRuntimeStore> store,
                      NativeVopIrWindow* parent_window);
    void apply_peer_frame(const std::string& key, const PeerTarget& target,
                          std::uint64_t fingerprint, bool parent_dark, PeerFrameStart start);

    // A store with the identity its background results are matched by.
    struct PageStore {
        std::uint64_t id = 0;
        std::unique_ptr<VopRuntimeStore> store;
        explicit operator bool() const { return store != nullptr; }
    };
    // The shown or the stashed store with this identity; null once it is gone.
    VopRuntimeStore* store_by_id(std::uint64_t id);
    // The same, for the window's parts.
    page_window::StoreReach store_reach() {
        return {.shown_id = [this] { return store_ ? std::optional(store_.id) : std::nullopt; },
                .by_id = [this](std::uint64_t id) { return store_by_id(id); }};
    }
    PageStore make_page_store(VopAppBundle bundle, const std::optional<std::string>& start_page);
    // Wraps a store built elsewhere (sign-in and daemon pages) with a new identity.
    PageStore adopt_store(std::unique_ptr<VopRuntimeStore> store);
    // A store over a bundle built elsewhere (sign-in view, daemon page), on the window's clock.
    static std::unique_ptr<VopRuntimeStore> new_store(VopAppBundle bundle);
    void apply_session_answer(std::uint64_t refresh, std::optional<core::JsonValue> context);

    void compile_and_load(std::string app_id, std::string app_name);
    void apply_compile_result(std::expected<page_window::LoadedApp, std::string> result);

    void fetch_hox_paths_in(VopRuntimeStore& store, std::uint64_t store_id,
                            std::vector<std::string> keys);
    // The later pages of partial listings that their explorers asked for as they drew.
    void fetch_wanted_listing_pages();
    void run_hox_jobs(VopRuntimeStore& store, std::uint64_t store_id,
                      std::vector<page_window::HoxFetchJob> jobs);
    void apply_hox_results(std::uint64_t store_id,
                           std::vector<page_window::HoxFetchResult> results);
    void fetch_prop_binds_in(VopRuntimeStore& store, std::uint64_t store_id);
    void fetch_uncached_media_in(VopRuntimeStore& store, std::uint64_t store_id);
    void fetch_acquire_from_in(VopRuntimeStore& store, std::uint64_t store_id);
    void apply_exec_outcome(std::uint64_t store_id,
                            std::shared_ptr<const page_window::ExecOutcome> outcome);
    // "read-file" and "write-file" steps (file_steps.cpp).
    void run_file_steps(std::vector<std::expected<page_window::FileStep, std::string>> steps,
                        core::JsonObject args);
    void apply_file_outcome(std::uint64_t store_id, page_window::FileStep step,
                            std::expected<std::string, std::string> answer, bool unconfirmed,
                            core::JsonObject args);
    // A save's end counts it off this window (if it is still there) and settles its drafts.
    friend void page_window::settle_write(page_window::Settle settle, bool written);
    // Explorer uploads: the open panel, then the upload; and every write's result.
    void upload_picked(std::string node_id, std::string dir, bool files);
    void finish_explorer_write(std::string message, std::string intent,
                               std::optional<std::string> written_dir, std::string detail = {});
    // A failed explorer write, told in words with its technical text as the detail.
    void fail_explorer_write(const runtime::PlainMessage& message);
    ui::Element with_saving_line(ui::Element page) const;

    // Cancels voice runs after steps that moved the page, else prunes them.
    void reconcile_voice(bool page_changed);
    // Drops the selections the last frame's lists no longer show, with their deselect steps.
    void drop_unshown_selections();
    void on_composer_enter(const std::string& surface_key);
    // "/page" or "/page#block" for a dock message while the page chip is attached.
    std::optional<std::string> dock_context_ref(bool dock) const;

    std::string window_key_;
    std::string app_id_;
    std::uint16_t daemon_port_ = 0;
    PageStore store_;
    PageStore stashed_;
    std::optional<std::string> load_error_;
    std::optional<PeerTarget> peer_target_;
    QPointer<NativeVopIrWindow> login_opener_;
    std::uint64_t store_generation_ = 0;
    std::uint64_t session_refreshes_ = 0;
    bool counted_ = true;
    // A sign-in window: it shows only sign-in stores and refreshes them in place.
    bool login_window_ = false;
    std::string login_notice_;
    bool page_load_in_flight_ = false;
    std::vector<std::string> daemon_page_trail_;
    // The deadline of each agent channel's newest question; a poll of an older one stops.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> agent_deadlines_;
    bool browser_login_in_flight_ = false;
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
    // This window's saves whose outcome is not back yet, and whether a close waits for them.
    int writes_in_flight_ = 0;
    bool closing_for_writes_ = false;
    std::unordered_map<std::string, PeerFrameEntry> peer_frames_;
    std::unordered_map<std::string, IslandWebView> island_web_views_;
    // The content fingerprint each island's web view was last put off for until a frame was on
    // screen, and whether a render after that frame is asked for.
    std::unordered_map<std::string, std::uint64_t> island_builds_put_off_;
    bool island_render_asked_ = false;
    // Asks a render once the next frame is on screen, which builds the islands put off; with
    // `prepare`, once the factory has also got ready what building waits on.
    void build_islands_after_next_frame(ui::Window& window, bool prepare);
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
    page_window::ChatComposers chat_composers_;
    page_window::WindowTimers timers_{{
        .page = *this,
        .stores = store_reach(),
        .redraw = [this] { request_render(); },
        .cx = [this] { return ui_cx(); },
    }};
    page_window::TextInputs text_inputs_{{
        .page = *this,
        .stores = store_reach(),
        .host = *this,
        .timers = timers_,
        .draft_page = [this] { return draft_page(); },
        .redraw = [this] { request_render(); },
    }};
    page_window::AuthPolls auth_polls_{{
        .page = *this,
        .stores = store_reach(),
        .store_generation = [this] { return store_generation_; },
        .closed = [this] { return closed_; },
        .redraw = [this] { request_render(); },
        .fetch_hox_paths =
            [this](std::vector<std::string> paths) { fetch_hox_paths(std::move(paths)); },
        .navigate_on_success = [this](std::string href) { navigate_on_success(std::move(href)); },
    }};
    // The renderers' handle: this window with a no-op deleter, dropped first at teardown so
    // their weak handles expire before anything else goes.
    std::shared_ptr<renderer::VopHost> host_;
    // What the voice controller reaches of this window; it outlives the controller.
    page_window::VoiceBridge voice_bridge_{{
        .page = *this,
        .host = *this,
        .window_key = window_key_,
        .store = [this] { return store(); },
        .stashed_store = [this] { return stashed_store(); },
        .shows_peer = [this] { return peer_target_.has_value(); },
        .redraw = [this] { request_render(); },
    }};
    // The window's voice runs; going, it stops the active run's microphone.
    std::unique_ptr<voice_controller::VoiceController> voice_;
};
