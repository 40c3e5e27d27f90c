/*
 * Finds the chat surfaces the current page shows, gives each a key and turns a key back into its
 * node. collect_active_chat_surfaces puts the dock first, when the manifest allows it and the page
 * has no dedicated chat of its own, and then walks the visible page for chat and agent nodes. A
 * key joins page, node id and tree path, so chat_surface_key and find_chat_node_by_surface_key
 * share one format and must change together. Channel names come from the node, from the dock's
 * choice or from the manifest, with fixed fallbacks.
 */
#include <algorithm>
#include <unordered_set>

#include "core/context_chat.hpp"
#include "core/language.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/runtime_texts.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/store_walk.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"

namespace {

std::string channel_placeholder(std::string_view locale, std::string_view channel) {
    return runtime::runtime_texts().format("Message #{0}\u2026", locale, {channel});
}

std::string agent_placeholder(std::string_view locale) {
    return std::string(runtime::runtime_texts()("Ask anything\u2026", locale));
}

// Digits with one optional leading "+".
std::optional<std::size_t> parse_index(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::size_t n = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        std::size_t next = n * 10 + static_cast<std::size_t>(c - '0');
        // Dividing back reveals an unsigned wrap: 12 and "3" make 123, and 123 / 10 is 12 again,
        // whereas a wrapped product does not return n.
        if (next / 10 != n) return std::nullopt;
        n = next;
    }
    return n;
}

bool is_dedicated_source(std::string_view source) {
    source = runtime::trim_unicode_whitespace(source);
    return source.starts_with("/channels") || source.starts_with("/tinkets/channel-chat");
}

// Holds references to the store and the output list, so both must outlive the walk.
class ChatSurfaceCollector final : public runtime::VisibleCollector {
public:
    ChatSurfaceCollector(const VopRuntimeStore& store, std::vector<ActiveChatSurface>& out)
        : store_(store), out_(out) {}
    // The count includes a dock entry already in the list, so the dock uses up one of the
    // kMaxChatSurfaces places.
    bool full() const override { return out_.size() >= kMaxChatSurfaces; }
    bool take(const VopJsonNode& node, const core::JsonObject& scope) override {
        const bool agent = node.type == "agent";
        if (node.type != "chat" && !agent) return false;
        const core::JsonObject args;
        // An agent's channel comes from its id alone, "agent-helper" for the id "helper"; its
        // channel property and source are not read.
        std::string channel =
            agent ? "agent-" + node.id : store_.resolve_chat_node_slug(node, scope, args);
        std::string placeholder;
        if (auto p = runtime::PropReader(node, store_).raw_text("placeholder")) {
            placeholder = store_.resolve_str_with_args(*p, scope, args);
        }
        // Tested after the templates are resolved, so a placeholder that resolves to blanks also
        // gets the default text.
        if (runtime::trim_unicode_whitespace(placeholder).empty()) {
            placeholder = agent ? agent_placeholder(store_.page_session().locale())
                                : channel_placeholder(store_.page_session().locale(), channel);
        }
        out_.push_back(
            {store_.chat_surface_key(node), std::move(channel), std::move(placeholder), false});
        return true;
    }

private:
    const VopRuntimeStore& store_;
    std::vector<ActiveChatSurface>& out_;
};

bool has_dedicated_chat(const VopRuntimeStore& store, const VopJsonNode& node,
                        const core::JsonObject& inherited, const core::JsonObject& args) {
    // An overlay is skipped with its whole subtree, so a chat inside one does not count as
    // dedicated.
    if (node.type == "overlay") return false;
    auto shown = runtime::visible_scope(store, node, inherited, args);
    if (!shown) return false;
    const runtime::PropReader read(node, store);
    if (runtime::display_none(read)) return false;
    const core::JsonObject& scope = shown->scope;
    if (node.type == "chat" || node.type == "agent") {
        std::optional<std::string_view> source;
        // The run-time override wins over the node's src, and the channel property comes last;
        // resolve_chat_node_slug asks for the channel property first. The text is tested as
        // written, with its templates unresolved.
        if (const std::string* over = store.node_states().src_override(node.id)) {
            source = *over;
        } else if (node.src) {
            source = *node.src;
        } else {
            source = read.raw_text("channel");
        }
        if (source && is_dedicated_source(*source)) return true;
    }
    if (!node.children) return false;
    // Only the active tab's child is searched, so a chat in a tab that is not shown does not keep
    // the dock away.
    if (node.type == "view" && read.raw_text("mode") == "tabs") {
        const auto* child = runtime::active_tab_child(store, node);
        return child && has_dedicated_chat(store, *child, scope, args);
    }
    for (const auto& child : *node.children) {
        if (has_dedicated_chat(store, child, scope, args)) return true;
    }
    return false;
}

}  // namespace

std::string VopRuntimeStore::chat_surface_key(const VopJsonNode& node) const {
    std::optional<std::string> path;
    // The page tree is searched before the wrapper, and the first letter of the path records which
    // one held the node. On page "home", node "c1" at the third child of the root's first child
    // gets "home::chat::c1::p.0.2".
    if (const auto* root = active_page_root())
        path = runtime::find_node_tree_path(*root, node, "p");
    if (!path && bundle_.wrapper) path = runtime::find_node_tree_path(*bundle_.wrapper, node, "w");
    // A node found in neither tree gets "id", which the reverse lookup does not take for a path
    // and so searches by id; without an id, "p" stands for the page root.
    if (!path) path = node.id.empty() ? "p" : "id";
    return page_session_.current_page() + "::chat::" + node.id + "::" + *path;
}

const VopJsonNode* VopRuntimeStore::find_chat_node_by_surface_key(std::string_view key) const {
    constexpr std::string_view kMarker = "::chat::";
    // The page name before the marker is not compared: the lookup runs against the page that is
    // active now.
    auto marker = key.find(kMarker);
    if (marker == std::string_view::npos) return nullptr;
    std::string_view rest = key.substr(marker + kMarker.size());
    std::string_view node_id = rest;
    std::optional<std::string_view> path;
    // Splits at the last "::", so an id may contain "::" itself: "a::b::p.1" gives id "a::b" and
    // path "p.1".
    if (auto last = rest.rfind("::"); last != std::string_view::npos) {
        node_id = rest.substr(0, last);
        path = rest.substr(last + 2);
    }
    auto by_id = [&]() -> const VopJsonNode* {
        return node_id.empty() ? nullptr : find_node_by_id(node_id);
    };
    if (!path) return by_id();
    const VopJsonNode* node = nullptr;
    if (*path == "p" || path->starts_with("p.")) {
        node = active_page_root();
    } else if (*path == "w" || path->starts_with("w.")) {
        node = bundle_.wrapper ? &*bundle_.wrapper : nullptr;
    }
    if (!node) return by_id();
    // For "p.0.2" the steps are ".0.2": the first round takes child 0 and leaves ".2", the second
    // takes child 2 and leaves nothing. A bare "p" skips the loop and means the root.
    std::string_view steps = path->substr(1);
    while (!steps.empty()) {
        steps.remove_prefix(1);  // the "."
        auto dot = steps.find('.');
        auto index = parse_index(steps.substr(0, dot));
        // The tree may have changed since the key was made, so a step that leads nowhere falls
        // back to the id.
        if (!index || !node->children || *index >= node->children->size()) return by_id();
        node = &(*node->children)[*index];
        steps = dot == std::string_view::npos ? std::string_view() : steps.substr(dot);
    }
    // The path may now lead to a different node, so the id must agree before it is accepted. A key
    // without an id has only its path to go by.
    if (node_id.empty() || node->id == node_id) return node;
    return by_id();
}

std::string VopRuntimeStore::resolve_chat_node_slug(const VopJsonNode& node,
                                                    const core::JsonObject& state,
                                                    const core::JsonObject& args) const {
    std::optional<std::string> source;
    if (auto channel = runtime::PropReader(node, *this).raw_text("channel"))
        source = std::string(*channel);
    if (!source) {
        if (const std::string* over = node_states_.src_override(node.id)) source = *over;
    }
    if (!source && node.src) source = *node.src;
    if (!source) return "general";
    // Normalizing comes after the templates are resolved, so it sees the final text; a refused
    // name ends as "general", like a node with no source.
    auto slug = core::normalize_channel_slug(resolve_str_with_args(*source, state, args));
    return slug ? *slug : std::string("general");
}

std::string VopRuntimeStore::active_dock_channel_slug() const {
    const std::string& chosen = chat_dock_.channel();
    // A channel chosen in the dock wins over the page's own and is returned as stored, not
    // trimmed.
    if (!runtime::trim_unicode_whitespace(chosen).empty()) return chosen;
    if (!bundle_.manifest.context_chat) return "feedback";
    return bundle_.manifest.context_chat->resolve_channel_slug(page_session_.current_page());
}

bool VopRuntimeStore::page_has_dedicated_channel_chat() const {
    if (page_blocked_by_access()) return false;
    const auto* root = active_page_root();
    // The node-type check spares pages without a chat or agent node the recursive search.
    if (!root || !active_page_node_types().holds_any({"chat", "agent"})) return false;
    return has_dedicated_chat(*this, *root, effective_state(*root), core::JsonObject{});
}

std::vector<ActiveChatSurface> VopRuntimeStore::collect_active_chat_surfaces() const {
    std::vector<ActiveChatSurface> out;
    const auto& config = bundle_.manifest.context_chat;
    // The dock needs all of these: a wrapper in use on this page, a context chat that is
    // explicitly enabled, no dedicated chat, and a page not on the exclusion list. A missing
    // enabled setting counts as off.
    if (bundle_.wrapper && active_page_uses_wrapper() && config &&
        !page_has_dedicated_channel_chat() && config->enabled.value_or(false) &&
        std::ranges::find(config->exclude_pages, page_session_.current_page()) ==
            config->exclude_pages.end()) {
        std::string channel = active_dock_channel_slug();
        std::string placeholder = channel_placeholder(page_session_.locale(), channel);
        out.push_back({std::string(runtime::state_key::kContextChatDock), std::move(channel),
                       std::move(placeholder), true});
    }
    if (!active_page_node_types().holds_any({"chat", "agent"})) return out;
    ChatSurfaceCollector collector(*this, out);
    runtime::walk_visible_page(*this, collector);
    std::unordered_set<std::string> seen;
    // Of surfaces with the same key the first stays. Duplicates go only after the walk, so they
    // count toward kMaxChatSurfaces while it runs.
    std::erase_if(out, [&](const ActiveChatSurface& s) { return !seen.insert(s.key).second; });
    return out;
}

void VopRuntimeStore::reset_page_context_chat() {
    gesture_views_.drop_drags();
    std::optional<std::string> page_channel;
    if (bundle_.manifest.context_chat) {
        page_channel =
            bundle_.manifest.context_chat->resolve_channel_slug(page_session_.current_page());
    }
    // Without a context chat in the manifest the dock is still reset, with nullopt for the page's
    // channel.
    chat_dock_.reset_for_page(std::move(page_channel));
}

void VopRuntimeStore::release_native_editors() {
    text_fields_.release_inputs();
    chat_dock_.release_composers();
}
