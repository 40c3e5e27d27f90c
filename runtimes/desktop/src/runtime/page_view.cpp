/*
 * Answers each read of a page by calling the store's method of the same name through store_ and
 * returning what it gives. Nothing is cached, checked or converted on the way, so reading a value
 * twice asks the store twice, and a change in the store shows at the next call. The bodies stand
 * here because the header only names the store and its parts, while the calls need the store's
 * full type. store_ is taken from a reference when the view is made, so no method tests it for
 * null.
 */
#include "runtime/page_view.hpp"

#include "runtime/store.hpp"

namespace runtime {

// store_ points to a const store, so only the store's const members can be called from this class.
// The part comes back by reference and is not copied here: it must not be used after the store is
// gone.
const ListControls& PageView::list_controls() const {
    return store_->list_controls();
}

const FileCache& PageView::file_cache() const {
    return store_->file_cache();
}

const ChatDock& PageView::chat_dock() const {
    return store_->chat_dock();
}

const TextFields& PageView::text_fields() const {
    return store_->text_fields();
}

const ActionStates& PageView::action_states() const {
    return store_->action_states();
}

const GestureViews& PageView::gesture_views() const {
    return store_->gesture_views();
}

const PageChrome& PageView::page_chrome() const {
    return store_->page_chrome();
}

const PageSession& PageView::page_session() const {
    return store_->page_session();
}

const NodeStates& PageView::node_states() const {
    return store_->node_states();
}

const ViewTables& PageView::view_tables() const {
    return store_->view_tables();
}

const VopAppBundle& PageView::bundle() const {
    return store_->bundle();
}

const StoreEnv& PageView::env() const {
    return store_->env();
}

// A null pointer from the store would pass through untested, so the caller has to check before it
// reads the node.
const VopJsonNode* PageView::active_page_root() const {
    return store_->active_page_root();
}

const PageNodeTypes& PageView::active_page_node_types() const {
    return store_->active_page_node_types();
}

const VopJsonNode* PageView::find_node_by_id(std::string_view id) const {
    return store_->find_node_by_id(id);
}

// The object is returned by value, so a pointer found inside it lives only as long as that object.
// is_password_revealed keeps to this by using its find result within the same expression.
core::JsonObject PageView::effective_state(const VopJsonNode& node) const {
    return store_->effective_state(node);
}

core::JsonObject PageView::state_scope_of(const VopJsonNode& node) const {
    return store_->state_scope_of(node);
}

std::optional<std::string> PageView::effective_src(const VopJsonNode& node) const {
    return store_->effective_src(node);
}

// Unlike effective_state this hands out a pointer, not a copy, so the caller neither owns the
// value nor may free it.
const core::JsonValue* PageView::input_current_value(const VopJsonNode& node) const {
    return store_->input_current_value(node);
}

std::string PageView::resolve_str(std::string_view text, const core::JsonObject& state) const {
    return store_->resolve_str(text, state);
}

// state and args have the same type, so swapping them would compile and go unnoticed; the order
// must stay state first, here and in resolve_chat_node_slug.
std::string PageView::resolve_str_with_args(std::string_view text, const core::JsonObject& state,
                                            const core::JsonObject& args) const {
    return store_->resolve_str_with_args(text, state, args);
}

// The error text travels inside the result, so a caller must test for a value before it takes one.
std::expected<core::JsonValue, std::string> PageView::resolve_exec_args(
    const std::optional<core::JsonValue>& args, const core::JsonObject& scope) const {
    return store_->resolve_exec_args(args, scope);
}

bool PageView::toast_details_open() const {
    return store_->toast_details_open();
}

bool PageView::toast_dismissed() const { return store_->toast_dismissed(); }

bool PageView::page_blocked_by_access() const {
    return store_->page_blocked_by_access();
}

bool PageView::active_page_uses_wrapper() const {
    return store_->active_page_uses_wrapper();
}

bool PageView::resolves_in_bundle_href(std::string_view href) const {
    return store_->resolves_in_bundle_href(href);
}

UserMenuPageCtx PageView::user_menu_page_ctx(std::string_view login_host) const {
    return store_->user_menu_page_ctx(login_host);
}

// The tree is returned by value and belongs to the caller; pointers to nodes inside it die with
// it.
VopJsonNode PageView::build_peer_page_sign_in_tree(bool in_wrapper) const {
    return store_->build_peer_page_sign_in_tree(in_wrapper);
}

RpcScope PageView::rpc_scope() const {
    return store_->rpc_scope();
}

std::set<std::string> PageView::verified_lan_origins() const {
    return store_->verified_lan_origins();
}

// The header only names AmbientOverlay, so a source that calls this needs its full definition.
std::optional<AmbientOverlay> PageView::active_overlay_ambient_node() const {
    return store_->active_overlay_ambient_node();
}

std::optional<std::string> PageView::list_cache_key(const VopJsonNode& node) const {
    return store_->list_cache_key(node);
}

std::string PageView::list_search_query(std::string_view list_id) const {
    return store_->list_search_query(list_id);
}

bool PageView::is_list_mkdir_open(std::string_view node_id) const {
    return store_->is_list_mkdir_open(node_id);
}

std::vector<VopEventStep> PageView::collect_list_selection_steps(const VopJsonNode& list) const {
    return store_->collect_list_selection_steps(list);
}

// lightbox is handed on without a null test.
const VopJsonNode* PageView::find_lightbox_source_list(const VopJsonNode* lightbox) const {
    return store_->find_lightbox_source_list(lightbox);
}

std::string PageView::chat_surface_key(const VopJsonNode& node) const {
    return store_->chat_surface_key(node);
}

const VopJsonNode* PageView::find_chat_node_by_surface_key(std::string_view key) const {
    return store_->find_chat_node_by_surface_key(key);
}

std::string PageView::resolve_chat_node_slug(const VopJsonNode& node, const core::JsonObject& state,
                                             const core::JsonObject& args) const {
    return store_->resolve_chat_node_slug(node, state, args);
}

std::string PageView::active_dock_channel_slug() const {
    return store_->active_dock_channel_slug();
}

bool PageView::page_has_dedicated_channel_chat() const {
    return store_->page_has_dedicated_channel_chat();
}

core::JsonObject PageView::form_scope_input_values(std::string_view node_id) const {
    return store_->form_scope_input_values(node_id);
}

}  // namespace runtime
