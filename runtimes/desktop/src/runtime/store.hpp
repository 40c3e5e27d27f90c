#pragma once

// The live model of one page window: the loaded app, the page shown, per-node state and
// overrides, the file-service caches and everything the renderers ask about what is on screen.
// Plain data changed on the UI thread only; the shared tables are the one road for background
// tasks and drag callbacks. No I/O, no threads, no toolkit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/host_fed_specs.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/hox_exec_source.hpp"
#include "runtime/list_cache.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/page_history.hpp"
#include "runtime/page_node_types.hpp"
#include "runtime/page_records.hpp"
#include "runtime/plain_messages.hpp"
#include "runtime/poll_config.hpp"
#include "runtime/rpc_scope.hpp"
#include "runtime/store_action_states.hpp"
#include "runtime/store_chat_dock.hpp"
#include "runtime/store_env.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_gesture_views.hpp"
#include "runtime/store_list_controls.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_text_fields.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/str_tables.hpp"

// Records declared elsewhere, which the store only keeps or reads.
struct AcquireFromEntry;
struct VopTheme;

// One visible text input of the active page.
struct ActiveTextInputSpec {
    std::string id;
    std::string placeholder;
    std::string value;
    std::uint64_t rows = 0;
    bool multiline = false;
    // A password field: typed characters show as dots until the field's Show toggle is on.
    bool masked = false;

    bool operator==(const ActiveTextInputSpec&) const = default;
};

// One chat surface on screen: a chat or agent node, or the docked context chat.
struct ActiveChatSurface {
    std::string key;
    std::string channel;
    std::string placeholder;
    bool docked = false;

    bool operator==(const ActiveChatSurface&) const = default;
};

// Where an in-app href leads: a page of the bundle, the URL parameters it sees (every value a
// string) and, for explorer routes, the file-service path its file nodes show.
struct AppHrefRoute {
    std::string page;
    core::JsonObject params;
    std::optional<std::string> explorer_path;

    bool operator==(const AppHrefRoute&) const = default;
};

// An explorer that selects its first entry when its entries arrive, and the steps it runs.
struct AutoSelectTarget {
    std::string list_id;
    std::vector<VopEventStep> steps;
};

// What selecting an entry of a lightbox's source list takes.
struct LightboxSelectionStep {
    std::string list_id;
    std::string entry_path;
    std::vector<VopEventStep> steps;
    core::JsonObject args;
};

// What a web-view island shows: a complete document, a loopback page, or a framed page of a
// verified local-network instance with the count of `src` changes (a new count reloads it).
struct WebViewIslandContent {
    enum class Kind : std::uint8_t { Html, LoopbackUrl, HudFrameUrl };
    Kind kind = Kind::Html;
    std::string text;  // the document or the URL
    std::uint64_t generation = 0;

    static WebViewIslandContent html(std::string doc) { return {Kind::Html, std::move(doc), 0}; }
    static WebViewIslandContent loopback_url(std::string url) {
        return {Kind::LoopbackUrl, std::move(url), 0};
    }
    static WebViewIslandContent hud_frame_url(std::string url, std::uint64_t generation) {
        return {Kind::HudFrameUrl, std::move(url), generation};
    }
    std::string debug() const;

    bool operator==(const WebViewIslandContent&) const = default;
};

struct WebViewIsland {
    std::string key;
    WebViewIslandContent content;
    float height = 0;
    // A map: the wheel over it scrolls the page until the user clicks into it.
    bool wheel_after_click = false;
};

inline constexpr std::size_t kMaxWebViewIslands = 12;

// How many of the walks' records a frame may produce.
inline constexpr std::size_t kMaxChatSurfaces = 16;

inline constexpr std::size_t kMaxInputSpecs = 64;

class VopRuntimeStore {
public:
    template <class T>
    using StrMap = runtime::StrMap<T>;
    using StrSet = runtime::StrSet;

    // Takes the bundle for the store's whole life and picks the start page: the requested page
    // when the bundle has its tree, else the default page, "files" or the first page by id.
    explicit VopRuntimeStore(VopAppBundle bundle,
                             std::optional<std::string_view> requested_page = std::nullopt,
                             runtime::StoreEnv env = runtime::StoreEnv::system());

    // ---- the bundle, the page and its session ----
    const VopAppBundle& bundle() const { return bundle_; }
    const runtime::StoreEnv& env() const { return env_; }
    // The page shown, its locale, who is signed in, the URL parameters, the back history and
    // what kind of page it is; navigation that also resets other parts goes through the store.
    const runtime::PageSession& page_session() const { return page_session_; }
    runtime::PageSession& page_session() { return page_session_; }
    // A page made on demand (a site's content page) joins the bundle with its texts.
    void add_generated_page(std::string id, VopPageRef ref, VopJsonNode tree,
                            VopLocaleTables texts);

    // ---- node state and overrides ----
    // What the page wrote over its trees: node state, prop overrides, `src` paths and their
    // counts. Reading them as the page shows them, joined with the tree, stays here.
    const runtime::NodeStates& node_states() const { return node_states_; }
    runtime::NodeStates& node_states() { return node_states_; }

    // ---- what the renderers keep between frames ----
    // Pictures, scroll handles, bento orders, built entries, listing facts, the lists' notes for
    // the window and the window manager's state: shared tables, so a const store hands out all.
    const runtime::ViewTables& view_tables() const { return view_tables_; }

    // ---- actions, service calls and polls ----
    const runtime::ActionStates& action_states() const { return action_states_; }
    runtime::ActionStates& action_states() { return action_states_; }

    // ---- gestures and island views ----
    const runtime::GestureViews& gesture_views() const { return gesture_views_; }
    runtime::GestureViews& gesture_views() { return gesture_views_; }

    // ---- the context-chat dock ----
    const runtime::ChatDock& chat_dock() const { return chat_dock_; }
    runtime::ChatDock& chat_dock() { return chat_dock_; }
    // Lets go of every native editor (composers and text fields): their window is going away.
    void release_native_editors();

    // ---- the page's text fields and voice records ----
    const runtime::TextFields& text_fields() const { return text_fields_; }
    runtime::TextFields& text_fields() { return text_fields_; }

    // ---- the window and the page's chrome ----
    const runtime::PageChrome& page_chrome() const { return page_chrome_; }
    runtime::PageChrome& page_chrome() { return page_chrome_; }
    // The toast's operations also reach the node state, where its Details control keeps
    // whether it is open.
    //
    // A toast shown from now on, with the technical text its Details control shows.
    void show_toast(std::string text, std::string intent, std::string detail = {});
    // Whether the person opened the toast's Details.
    bool toast_details_open() const;
    // Whether the person dismissed it; a failure's toast stays until then.
    bool toast_dismissed() const;
    // A toast stamped when its action began.
    void show_toast(PageToast toast);
    // Takes the toast down when it has been shown at least `age`, unless its details are open;
    // whether it did.
    bool expire_toast(std::chrono::milliseconds age);

    // ---- the model ----
    const VopJsonNode* active_page_root() const;
    // The node types the active page's tree and the wrapper hold, read once per tree.
    const runtime::PageNodeTypes& active_page_node_types() const;
    const VopJsonNode* find_node_by_id(std::string_view id) const;
    core::JsonObject effective_state(const VopJsonNode& node) const;
    std::optional<std::string> effective_src(const VopJsonNode& node) const;
    std::string resolve_str(std::string_view text, const core::JsonObject& state) const;
    std::string resolve_str_with_args(std::string_view text, const core::JsonObject& state,
                                      const core::JsonObject& args) const;

    // ---- page access and context ----
    bool page_blocked_by_access() const;
    // Whether what the active page draws can change with the page session: a page that needs a
    // signed-in user, or one whose trees, translations or run-time props and states read the
    // session (see PageNodeTypes::reads_session).
    bool active_page_reads_session() const;
    bool active_page_uses_wrapper() const;
    UserMenuPageCtx user_menu_page_ctx(std::string_view login_host) const;
    VopJsonNode build_peer_page_sign_in_tree(bool in_wrapper) const;
    RpcScope rpc_scope() const;
    std::set<std::string> verified_lan_origins() const;

    // ---- ambient effects ----
    bool active_page_has_ambient_fx() const;
    std::optional<AmbientOverlay> active_overlay_ambient_node() const;

    // ---- list keys and list controls ----
    core::JsonValue resolve_exec_source_json(const core::JsonValue& value) const;
    std::optional<std::string> list_cache_key(const VopJsonNode& node) const;
    std::string list_key_for_control(std::string_view list_id, std::string_view fallback) const;
    std::optional<core::JsonObject> list_options_for_path(std::string_view key) const;
    std::string set_list_page(std::string_view list_id, std::string_view fallback,
                              std::uint64_t page);
    std::string set_list_filter(std::string_view list_id, std::string_view fallback,
                                std::string_view name, std::string_view value);
    // Clears every selection its list noted it no longer shows (a search, filter or drill hid
    // the entry, or it left the folder), unless another entry was chosen since, and runs that
    // list's deselect steps: its item template's "deselect", else its own. The keys the steps
    // want fetched.
    std::vector<std::string> drop_unshown_selections();
    // The lists' view modes, filters, pages and cursors, their selected items, the tabs shown and
    // the fetch attempts; the store's operations above resolve a list's key for them.
    const runtime::ListControls& list_controls() const { return list_controls_; }
    runtime::ListControls& list_controls() { return list_controls_; }
    std::string list_search_query(std::string_view list_id) const;
    bool is_list_mkdir_open(std::string_view node_id) const;

    // ---- chat surfaces ----
    std::vector<ActiveChatSurface> collect_active_chat_surfaces() const;
    std::string chat_surface_key(const VopJsonNode& node) const;
    const VopJsonNode* find_chat_node_by_surface_key(std::string_view key) const;
    std::string resolve_chat_node_slug(const VopJsonNode& node, const core::JsonObject& state,
                                       const core::JsonObject& args) const;
    std::string active_dock_channel_slug() const;
    bool page_has_dedicated_channel_chat() const;
    void reset_page_context_chat();

    // ---- host-fed specs: what the page window runs in the background ----
    // Current page tree only, every node regardless of visibility.
    std::vector<PollConfig> collect_auth_polls() const;
    std::vector<PropBindSpec> collect_prop_bind_specs() const;
    std::vector<AcquireFromSpec> collect_uncached_acquire_from_specs() const;

    // ---- voice fields, inputs and forms ----
    std::unordered_set<std::string> collect_visible_voice_field_ids() const;
    std::vector<ActiveTextInputSpec> collect_active_input_specs() const;
    core::JsonObject collect_input_values_map() const;
    core::JsonObject form_scope_input_values(std::string_view node_id) const;
    bool settle_input_send_clear(std::string_view node_id, std::string_view sent, bool succeeded,
                                 bool clear_requested,
                                 std::optional<std::string_view> current_text);
    std::optional<std::string> record_manual_field_edit(std::string_view node_id,
                                                        std::string_view text);

    // ---- exec arguments ----
    // Fails only when generated values were needed and the random source failed; the exec
    // that asked must then not run.
    std::expected<core::JsonValue, std::string> resolve_exec_args(
        const std::optional<core::JsonValue>& args, const core::JsonObject& scope) const;

    // ---- routes, URL parameters and navigation ----
    std::optional<AppHrefRoute> resolve_app_href_route(std::string_view href) const;
    bool resolves_in_bundle_href(std::string_view href) const;
    void sync_page_state_from_url_params(std::string_view page_id, std::string_view space_id);
    bool navigate_to_page(std::string_view page);
    bool navigate_to_href(std::string_view href);
    bool navigate_back();
    PageHistoryEntry snapshot_history_entry() const;

    // ---- the file-service caches and their failures ----
    // What the page's fetches left: the keys in flight, the listings, paging headers, stats,
    // previewed texts and acquire-from entries that answered, and the failures the page shows.
    const runtime::FileCache& file_cache() const { return file_cache_; }
    runtime::FileCache& file_cache() { return file_cache_; }
    // The keys whose explorers asked, as they drew, for more of a partial listing, with what
    // they want, each page now counted as under way (`begin_listing_page`); a key whose next page
    // cannot go out now (one is under way, the last failed, the listing is whole) is left out.
    // Clears the wishes.
    std::vector<std::pair<std::string, runtime::ListingWant>> take_wanted_listing_pages();
    // A reload: listings, paging headers, stats, previewed texts, bound values and picture
    // failures go, so the next plan fetches them again. Fetches under way still land, a failed
    // list says why until it answers again, and acquire-from entries stay.
    void forget_fetched_data();

    // ---- fetch planning and cache invalidation ----
    std::vector<std::string> collect_uncached_hox_paths() const;
    void walk_hox_paths(const VopJsonNode& node, std::vector<std::string>& out,
                        StrSet& seen) const;
    bool list_needs_content_for_path(std::string_view key) const;
    std::vector<std::string> invalidate_explorer_write_caches(std::string_view written_path);
    std::vector<std::string> invalidate_and_resolve_reload_targets(
        const std::vector<std::string>& node_ids);

    // ---- event steps ----
    // Whether a step's `when` (if any) holds for these event arguments, read as the step runner
    // reads it: page state overlaid with the target node's state.
    bool step_when_holds(const VopEventStep& step, const core::JsonObject& args) const;
    // Runs the steps that reach the store; returns the paths and list keys to fetch now.
    std::vector<std::string> dispatch_events(const std::vector<VopEventStep>& steps,
                                             const core::JsonObject& args);
    // Runs an `applyResult` spec with the reply bound as `__result`.
    std::vector<std::string> apply_result_spec(const core::JsonValue& spec,
                                               const core::JsonValue& reply);

    // ---- selection, exec-sourced lists and the lightbox ----
    std::vector<std::string> apply_auto_select_for_path(std::string_view key);
    void collect_auto_select_targets(const VopJsonNode& node, std::string_view key,
                                     std::vector<AutoSelectTarget>& out) const;
    std::vector<VopEventStep> collect_list_selection_steps(const VopJsonNode& list) const;
    std::optional<HoxExecSource> exec_source_for_path(std::string_view key) const;
    std::optional<HoxExecSource> find_exec_source(const VopJsonNode& node,
                                                  std::string_view key) const;
    void record_exec_page_header(std::string_view key,
                                 const std::optional<core::JsonObject>& header);
    // The states of the active page's nodes from its root down to `node`, each over the ones
    // above it, as `node` reads them where it is drawn; empty when `node` is not on the page.
    core::JsonObject state_scope_of(const VopJsonNode& node) const;
    const VopJsonNode* find_lightbox_source_list(const VopJsonNode* lightbox) const;
    std::optional<LightboxSelectionStep> resolve_lightbox_selection_step(
        std::optional<std::string_view> lightbox_id, std::int64_t step) const;

    // ---- media ----
    // Image URLs the active page shows that are neither decoded nor being fetched.
    std::vector<std::string> collect_uncached_media_urls() const;
    void walk_media_urls(const VopJsonNode& node, const core::JsonObject& scope,
                         const StrSet& cached, std::vector<std::string>& out, StrSet& seen) const;

    // ---- web-view islands ----
    std::vector<WebViewIsland> collect_active_webview_islands(const VopTheme& theme) const;

    // The current value of an input node: node state, then tree state, then props `value`.
    const core::JsonValue* input_current_value(const VopJsonNode& node) const;
    // The effective state of the current page's root; empty without a tree.
    core::JsonObject page_root_state() const;

private:
    // The bundle, the page and its session.
    VopAppBundle bundle_;
    runtime::PageSession page_session_;
    runtime::StoreEnv env_;

    // Node state and overrides.
    runtime::NodeStates node_states_;

    // The lists' controls and the file-service caches, each a part with its own operations.
    runtime::ListControls list_controls_;
    runtime::FileCache file_cache_;

    // New URL parameters make stale the results fetched with the old arguments and everything of
    // the old space.
    void settle_url_params(std::string_view page, const runtime::UrlParamsChange& change);
    void drop_space_results();

    // What the renderers keep between frames.
    runtime::ViewTables view_tables_;

    // Actions, service calls and polls; gestures and island views.
    runtime::ActionStates action_states_;
    runtime::GestureViews gesture_views_;

    // The context-chat dock.
    runtime::ChatDock chat_dock_;

    // The page's text fields and voice records.
    runtime::TextFields text_fields_;

    // The window and the page's chrome.
    runtime::PageChrome page_chrome_;

    // The active page's node types, for the tree they were read from. A page made on demand can
    // take the place of a tree at the same address, so the trees' generation is part of the key.
    // A copied or moved store reads its own trees again.
    struct NodeTypesCache {
        const VopJsonNode* root = nullptr;
        std::uint64_t trees_generation = 0;
        std::optional<runtime::PageNodeTypes> types;
        NodeTypesCache() = default;
        NodeTypesCache(const NodeTypesCache&) {}
        NodeTypesCache& operator=(const NodeTypesCache&) {
            types.reset();
            return *this;
        }
    };
    std::uint64_t trees_generation_ = 0;
    mutable NodeTypesCache node_types_;
};

namespace runtime {

// Overlays that render outside their parent, in tree order; nested overlays are left to the
// overlay that holds them.
void collect_portaled_overlays(const VopRuntimeStore& store, const VopJsonNode& node,
                               std::vector<const VopJsonNode*>& out);
// The height an island node is drawn at: its "height" override, `__islandHeight`, its "height"
// prop (a number of pixels as text), else 560 for a frame and 280 otherwise; within 140..880.
float webview_island_height(const VopRuntimeStore& store, const VopJsonNode& node);

}  // namespace runtime
