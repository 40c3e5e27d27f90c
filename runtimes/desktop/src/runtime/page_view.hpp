#pragma once

// What the renderers may read of a page window's store: the const faces of its parts and the page
// reads they draw from, none of the store's operations. A copyable handle on the store, passed by
// value; it holds no state of its own, so it must not outlive the store it was made from, which the
// window keeps for as long as it draws from it.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/vop_node.hpp"

// The parts and records are only named here; a source that reads one includes its header.
class VopRuntimeStore;
struct VopAppBundle;
struct UserMenuPageCtx;
struct AmbientOverlay;
struct RpcScope;

namespace runtime {

class ListControls;
class FileCache;
class ChatDock;
class TextFields;
class ActionStates;
class GestureViews;
class PageChrome;
class PageSession;
class NodeStates;
class ViewTables;
class PageNodeTypes;
struct StoreEnv;

class PageView {
public:
    // Implicit, as a string view from a string: every place that draws from a store hands it on.
    PageView(const VopRuntimeStore& store) : store_(&store) {}
    // A view of a store about to go would dangle at once.
    PageView(const VopRuntimeStore&& store) = delete;

    // ---- the store's parts ----
    const ListControls& list_controls() const;
    const FileCache& file_cache() const;
    const ChatDock& chat_dock() const;
    const TextFields& text_fields() const;
    const ActionStates& action_states() const;
    const GestureViews& gesture_views() const;
    const PageChrome& page_chrome() const;
    const PageSession& page_session() const;
    const NodeStates& node_states() const;
    const ViewTables& view_tables() const;

    // ---- the page ----
    const VopAppBundle& bundle() const;
    const StoreEnv& env() const;

    // ---- the model ----
    const VopJsonNode* active_page_root() const;
    // The node types of the page and its wrapper, scanned once per tree shown.
    const PageNodeTypes& active_page_node_types() const;
    const VopJsonNode* find_node_by_id(std::string_view id) const;
    core::JsonObject effective_state(const VopJsonNode& node) const;
    core::JsonObject state_scope_of(const VopJsonNode& node) const;
    std::optional<std::string> effective_src(const VopJsonNode& node) const;
    const core::JsonValue* input_current_value(const VopJsonNode& node) const;
    std::string resolve_str(std::string_view text, const core::JsonObject& state) const;
    std::string resolve_str_with_args(std::string_view text, const core::JsonObject& state,
                                      const core::JsonObject& args) const;
    std::expected<core::JsonValue, std::string> resolve_exec_args(
        const std::optional<core::JsonValue>& args, const core::JsonObject& scope) const;
    bool toast_details_open() const;
    bool toast_dismissed() const;

    // ---- page access and context ----
    bool page_blocked_by_access() const;
    bool active_page_uses_wrapper() const;
    bool resolves_in_bundle_href(std::string_view href) const;
    UserMenuPageCtx user_menu_page_ctx(std::string_view login_host) const;
    VopJsonNode build_peer_page_sign_in_tree(bool in_wrapper) const;
    RpcScope rpc_scope() const;
    std::set<std::string> verified_lan_origins() const;
    std::optional<AmbientOverlay> active_overlay_ambient_node() const;

    // ---- lists ----
    std::optional<std::string> list_cache_key(const VopJsonNode& node) const;
    std::string list_search_query(std::string_view list_id) const;
    bool is_list_mkdir_open(std::string_view node_id) const;
    std::vector<VopEventStep> collect_list_selection_steps(const VopJsonNode& list) const;
    const VopJsonNode* find_lightbox_source_list(const VopJsonNode* lightbox) const;

    // ---- chat surfaces and forms ----
    std::string chat_surface_key(const VopJsonNode& node) const;
    const VopJsonNode* find_chat_node_by_surface_key(std::string_view key) const;
    std::string resolve_chat_node_slug(const VopJsonNode& node, const core::JsonObject& state,
                                       const core::JsonObject& args) const;
    std::string active_dock_channel_slug() const;
    bool page_has_dedicated_channel_chat() const;
    core::JsonObject form_scope_input_values(std::string_view node_id) const;

private:
    const VopRuntimeStore* store_;
};

}  // namespace runtime
