/*
 * Keeps the chat side of the page window: which chat surfaces are showing, which channel each one
 * uses, how the panel opens, moves and resizes, and the lines and composers behind it. A walk over
 * the visible page yields surfaces whose keys combine page, node id and tree path, and the same
 * keys lead back to their nodes. The dock joins that list only when the page shows no dedicated
 * chat. Panel drags go through begin, update and end, working from values saved at the start,
 * while lines and agent waits are stored per channel.
 */
#include <algorithm>
#include <unordered_set>

#include "vop_engine/core/context_chat.hpp"
#include "vop_engine/runtime/state_keys.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/store_walk.hpp"
#include "vop_engine/runtime/text_case.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace {

// Applied when an own line is appended; received lists are stored at the length they arrive.
constexpr std::size_t kMaxChatLines = 120;

bool is_chinese(std::string_view locale) {
    return locale.size() >= 2 && locale.starts_with("zh");
}

std::string channel_placeholder(std::string_view locale, std::string_view channel) {
    if (is_chinese(locale)) {
        return "\u53d1\u9001\u6d88\u606f\u5230 #" + std::string(channel) + "\u2026";
    }
    return "Message #" + std::string(channel) + "\u2026";
}

std::string agent_placeholder(std::string_view locale) {
    return is_chinese(locale) ? "\u968f\u4fbf\u95ee\u95ee\u2026" : "Ask anything\u2026";
}

// Digits with one optional leading "+".
std::optional<std::size_t> parse_index(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::size_t n = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        std::size_t next = n * 10 + static_cast<std::size_t>(c - '0');
        // Division undoes the step unless the multiplication or addition wrapped, so an
        // overflowing index is refused rather than turned into a small valid one.
        if (next / 10 != n) return std::nullopt;
        n = next;
    }
    return n;
}

bool is_dedicated_source(std::string_view source) {
    source = runtime::trim_unicode_whitespace(source);
    return source.starts_with("/channels") || source.starts_with("/tinkets/channel-chat");
}

// Appends one surface for each chat or agent node that the walk offers. It writes into the
// caller's list, so a dock entry already there counts towards the limit in full().
class ChatSurfaceCollector final : public runtime::VisibleCollector {
public:
    ChatSurfaceCollector(const VopRuntimeStore& store, std::vector<ActiveChatSurface>& out)
        : store_(store), out_(out) {}
    bool full() const override { return out_.size() >= kMaxChatSurfaces; }
    bool take(const VopJsonNode& node, const core::JsonObject& scope) override {
        const bool agent = node.type == "agent";
        if (node.type != "chat" && !agent) return false;
        const core::JsonObject args;
        // Agent nodes skip slug resolution: one with id "help" gets the channel "agent-help".
        std::string channel =
            agent ? "agent-" + node.id : store_.resolve_chat_node_slug(node, scope, args);
        std::string placeholder;
        if (auto p = node.prop_str("placeholder")) {
            placeholder = store_.resolve_str_with_args(*p, scope, args);
        }
        // Tested after resolving, so a placeholder that resolves to blank text also gets the
        // default. The default names the channel, so it has to be built before channel is moved
        // into the surface.
        if (runtime::trim_unicode_whitespace(placeholder).empty()) {
            placeholder = agent ? agent_placeholder(store_.locale())
                                : channel_placeholder(store_.locale(), channel);
        }
        out_.push_back(
            {store_.chat_surface_key(node), std::move(channel), std::move(placeholder), false});
        return true;
    }

private:
    const VopRuntimeStore& store_;
    std::vector<ActiveChatSurface>& out_;
};

// Searches depth first, handing each node's visible scope down to its children. An overlay or
// hidden node ends its branch, so a dedicated chat beneath it does not keep the dock away.
bool has_dedicated_chat(const VopRuntimeStore& store, const VopJsonNode& node,
                        const core::JsonObject& inherited, const core::JsonObject& args) {
    if (node.type == "overlay") return false;
    auto shown = runtime::visible_scope(store, node, inherited, args);
    if (!shown || runtime::display_none(node)) return false;
    const core::JsonObject& scope = shown->scope;
    if (node.type == "chat" || node.type == "agent") {
        // The order is override, src, channel prop, whereas resolve_chat_node_slug puts the
        // channel prop first. The source is tested as written, without resolving it against the
        // state.
        std::optional<std::string_view> source;
        if (const std::string* over = store.src_override(node.id)) {
            source = *over;
        } else if (node.src) {
            source = *node.src;
        } else {
            source = node.prop_str("channel");
        }
        if (source && is_dedicated_source(*source)) return true;
    }
    if (!node.children) return false;
    // Only the active tab counts; a dedicated chat in another tab leaves the dock available.
    if (node.type == "view" && node.prop_str("mode") == "tabs") {
        const auto* child = runtime::active_tab_child(store, node);
        return child && has_dedicated_chat(store, *child, scope, args);
    }
    for (const auto& child : *node.children) {
        if (has_dedicated_chat(store, child, scope, args)) return true;
    }
    return false;
}

}  // namespace

// A node "talk" at child 1 of the page root's child 0 gets "home::chat::talk::p.0.1" on page
// "home"; a path starting with "w" counts from the wrapper. For a node found in neither tree, the
// path "id" makes the lookup go by node id alone. find_chat_node_by_surface_key parses this
// format, so the two must change together.
std::string VopRuntimeStore::chat_surface_key(const VopJsonNode& node) const {
    std::optional<std::string> path;
    if (const auto* root = active_page_root())
        path = runtime::find_node_tree_path(*root, node, "p");
    if (!path && bundle_.wrapper) path = runtime::find_node_tree_path(*bundle_.wrapper, node, "w");
    if (!path) path = node.id.empty() ? "p" : "id";
    return current_page_ + "::chat::" + node.id + "::" + *path;
}

// Follows the tree path first, which also finds nodes without an id, and falls back to a search by
// id when the path is missing, malformed or no longer fits the tree.
const VopJsonNode* VopRuntimeStore::find_chat_node_by_surface_key(std::string_view key) const {
    constexpr std::string_view kMarker = "::chat::";
    auto marker = key.find(kMarker);
    if (marker == std::string_view::npos) return nullptr;
    std::string_view rest = key.substr(marker + kMarker.size());
    std::string_view node_id = rest;
    std::optional<std::string_view> path;
    // Splitting at the last "::" keeps an id that itself contains "::" in one piece, since a path
    // holds only dots and digits after its letter.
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
    // Each round starts at a dot: for "p.0.1" steps is ".0.1", then ".1", then empty, taking child
    // 0 and then its child 1.
    std::string_view steps = path->substr(1);
    while (!steps.empty()) {
        steps.remove_prefix(1);  // the "."
        auto dot = steps.find('.');
        auto index = parse_index(steps.substr(0, dot));
        if (!index || !node->children || *index >= node->children->size()) return by_id();
        node = &(*node->children)[*index];
        steps = dot == std::string_view::npos ? std::string_view() : steps.substr(dot);
    }
    // The tree may have changed since the key was made, so a node with another id at this position
    // is not accepted. Without an id in the key, the position alone decides.
    if (node_id.empty() || node->id == node_id) return node;
    return by_id();
}

// The channel prop wins over a src override, and that over the node's own src. With no source, or
// one that does not normalize to a slug, the channel is "general".
std::string VopRuntimeStore::resolve_chat_node_slug(const VopJsonNode& node,
                                                    const core::JsonObject& state,
                                                    const core::JsonObject& args) const {
    std::optional<std::string> source;
    if (auto channel = effective_prop_str(node, "channel")) source = std::string(*channel);
    if (!source) {
        if (const std::string* over = src_override(node.id)) source = *over;
    }
    if (!source && node.src) source = *node.src;
    if (!source) return "general";
    auto slug = core::normalize_channel_slug(resolve_str_with_args(*source, state, args));
    return slug ? *slug : std::string("general");
}

// A channel set on the dock wins unless it is blank; then the manifest picks one for the current
// page, or "feedback" when it has no context chat.
std::string VopRuntimeStore::active_dock_channel_slug() const {
    if (!runtime::trim_unicode_whitespace(dock_channel_).empty()) return dock_channel_;
    if (!bundle_.manifest.context_chat) return "feedback";
    return bundle_.manifest.context_chat->resolve_channel_slug(current_page_);
}

bool VopRuntimeStore::page_has_dedicated_channel_chat() const {
    if (page_blocked_by_access()) return false;
    const auto* root = active_page_root();
    if (!root) return false;
    return has_dedicated_chat(*this, *root, effective_state(*root), core::JsonObject{});
}

std::vector<ActiveChatSurface> VopRuntimeStore::collect_active_chat_surfaces() const {
    std::vector<ActiveChatSurface> out;
    const auto& config = bundle_.manifest.context_chat;
    // An unset enabled flag counts as off.
    if (bundle_.wrapper && active_page_uses_wrapper() && config &&
        !page_has_dedicated_channel_chat() && config->enabled.value_or(false) &&
        std::ranges::find(config->exclude_pages, current_page_) == config->exclude_pages.end()) {
        // The dock is added before the walk, so it comes first in the list and takes one of the
        // limited places.
        std::string channel = active_dock_channel_slug();
        std::string placeholder = channel_placeholder(locale_, channel);
        out.push_back({std::string(runtime::state_key::kContextChatDock), std::move(channel),
                       std::move(placeholder), true});
    }
    ChatSurfaceCollector collector(*this, out);
    runtime::walk_visible_page(*this, collector);
    std::unordered_set<std::string> seen;
    // insert reports false for a key already seen, so the first surface with a given key stays.
    std::erase_if(out, [&](const ActiveChatSurface& s) { return !seen.insert(s.key).second; });
    return out;
}

// The channel is looked up by current_page_, so that has to name the new page before this runs. A
// channel the reader chose gives way to the page's own, while the panel's open state, mode and
// place carry over.
void VopRuntimeStore::reset_page_context_chat() {
    chat_picked_block_.reset();
    swipe_drag_.reset();
    globe_drag_.reset();
    chat_pick_mode_ = false;
    chat_mode_menu_open_ = false;
    chat_channel_picker_open_ = false;
    if (bundle_.manifest.context_chat) {
        dock_channel_ = bundle_.manifest.context_chat->resolve_channel_slug(current_page_);
    }
}

// ---- the context-chat dock ----

bool VopRuntimeStore::toggle_context_chat() {
    chat_open_ = !chat_open_;
    chat_mode_menu_open_ = false;
    chat_channel_picker_open_ = false;
    // Closing ends a running drag and pick mode but keeps a block already picked.
    if (!chat_open_) {
        chat_panel_drag_.reset();
        chat_pick_mode_ = false;
    }
    return chat_open_;
}

void VopRuntimeStore::select_dock_channel(std::string channel) {
    dock_channel_ = std::move(channel);
    chat_channel_picker_open_ = false;
}

// Turning pick mode on tries to choose at once: the first direct child of the page root with an
// id, otherwise the root itself. Success ends the mode in the same call, so it stays on only when
// there is no page root or none of these has an id.
void VopRuntimeStore::toggle_chat_block_pick() {
    if (chat_pick_mode_) {
        chat_pick_mode_ = false;
        return;
    }
    // A picked block is part of the page context, and detaching that context drops the block, so
    // picking attaches it again.
    chat_page_context_detached_ = false;
    chat_pick_mode_ = true;
    const VopJsonNode* root = active_page_root();
    if (!root) return;
    const VopJsonNode* block = nullptr;
    if (root->children) {
        auto it = std::ranges::find_if(*root->children,
                                       [](const VopJsonNode& c) { return !c.id.empty(); });
        if (it != root->children->end()) block = &*it;
    }
    if (!block && !root->id.empty()) block = root;
    if (block) {
        chat_picked_block_ = block->id;
        chat_pick_mode_ = false;
    }
}

// This menu and the mode menu close each other, so opening one never leaves both showing.
void VopRuntimeStore::toggle_chat_channel_menu() {
    chat_channel_picker_open_ = !chat_channel_picker_open_;
    if (chat_channel_picker_open_) chat_mode_menu_open_ = false;
}

void VopRuntimeStore::toggle_chat_mode_menu() {
    chat_mode_menu_open_ = !chat_mode_menu_open_;
    if (chat_mode_menu_open_) chat_channel_picker_open_ = false;
}

// Values above kChatPanelFloating are lowered to it. Choosing a mode also opens the chat and drops
// a running drag, whose saved values belong to the former layout.
void VopRuntimeStore::set_chat_panel_mode(std::uint8_t mode) {
    chat_panel_mode_ = std::min(mode, kChatPanelFloating);
    chat_open_ = true;
    chat_mode_menu_open_ = false;
    chat_panel_drag_.reset();
}

void VopRuntimeStore::toggle_chat_page_context() {
    chat_page_context_detached_ = !chat_page_context_detached_;
    if (chat_page_context_detached_) chat_picked_block_.reset();
}

// Saves the pointer position and starting geometry, from which update_chat_panel_drag works out
// each new place. The slots in values mean different things for different kinds, so both methods
// must agree on the layout.
void VopRuntimeStore::begin_chat_panel_drag(ChatPanelDrag::Kind kind, float x, float y, float width,
                                            float height) {
    chat_mode_menu_open_ = false;
    chat_channel_picker_open_ = false;
    using Kind = ChatPanelDrag::Kind;
    PanelRect& rect = chat_panel_rect_;
    if (kind == Kind::SidebarResize) {
        // Slot 0 is the pointer's x and slot 1 the starting width, clamped so the drag begins from
        // a width within range.
        chat_panel_drag_ = ChatPanelDrag{kind, {x, std::clamp(chat_dock_width_, 320.f, 760.f)}};
        return;
    }
    // An unplaced window starts where the page frame draws it: 24 px from the bottom-right
    // corner. Writing that place now keeps the window still when the drag begins.
    if (!chat_panel_moved_) {
        rect.x = std::max(8.f, width - rect.width - 24);
        rect.y = std::max(8.f, height - rect.height - 24);
        chat_panel_moved_ = true;
    }
    std::array<float, 6> values{x, y, rect.x, rect.y, rect.width, rect.height};
    // A left resize has no use for the pointer's y, so slot 1 holds the starting width instead. A
    // bottom resize puts the pointer's y in slot 0 and the starting height in slot 1.
    if (kind == Kind::FloatResizeLeft) values[1] = rect.width;
    if (kind == Kind::FloatResizeBottom) values = {y, rect.height, rect.x, rect.y, 0, 0};
    chat_panel_drag_ = ChatPanelDrag{kind, values};
}

// Here width and height are the page's size. Every result is computed from the saved start rather
// than the previous update, so rounding and clamping do not build up during a drag.
bool VopRuntimeStore::update_chat_panel_drag(float x, float y, float width, float height) {
    if (!chat_panel_drag_) return false;
    const float W = std::max(width, 360.f);
    const float H = std::max(height, 360.f);
    // For Move and FloatResizeCorner, s and v are the pointer's starting x and y. Elsewhere s is
    // the starting coordinate along the drag and v the starting width or height.
    const auto& [s, v, x0, y0, w0, h0] = chat_panel_drag_->values;
    PanelRect& rect = chat_panel_rect_;
    using Kind = ChatPanelDrag::Kind;
    switch (chat_panel_drag_->kind) {
        case Kind::Move: {
            const float w = std::clamp(rect.width, 320.f, 760.f);
            const float h = std::clamp(rect.height, 320.f, 820.f);
            // On a 1000 px page a 400 px window stops at x = 592, leaving 8 px at the right. On a
            // page too narrow for that, the upper bound becomes 8 and the left edge stays visible.
            rect.x = std::min(std::max(W - w - 8, 8.f), std::max(8.f, x - s + x0));
            rect.y = std::min(std::max(H - h - 8, 8.f), std::max(8.f, y - v + y0));
            break;
        }
        case Kind::SidebarResize: {
            // Leaves 240 px beside the dock while there is room: an 800 px page allows 560. At 500
            // px the minimum of 320 wins. Moving the pointer left widens the dock.
            const float limit = std::min(760.f, std::max(320.f, W - 240));
            chat_dock_width_ = std::min(limit, std::max(320.f, v + s - x));
            break;
        }
        case Kind::FloatResizeLeft: {
            // The right edge stays put and x follows the width: with x0 500 and v 400, dragging
            // 100 px left gives width 500 and x 400.
            const float right = x0 + v;
            const float limit = std::min(760.f, std::max(320.f, right - 8));
            rect.width = std::min(limit, std::max(320.f, v + s - x));
            rect.y = y0;
            rect.x = std::max(8.f, right - rect.width);
            break;
        }
        case Kind::FloatResizeBottom: {
            rect.x = x0;
            rect.y = y0;
            // The top edge is fixed, so the height may grow to 8 px above the page's bottom: with
            // H 900 and y0 300 the limit is 592.
            const float limit = std::min(820.f, std::max(320.f, H - y0 - 8));
            rect.height = std::min(limit, std::max(320.f, v + y - s));
            break;
        }
        case Kind::FloatResizeCorner: {
            rect.x = x0;
            rect.y = y0;
            const float width_limit = std::min(760.f, std::max(320.f, W - x0 - 8));
            const float height_limit = std::min(820.f, std::max(320.f, H - y0 - 8));
            rect.width = std::min(width_limit, std::max(320.f, x - s + w0));
            rect.height = std::min(height_limit, std::max(320.f, y - v + h0));
            break;
        }
    }
    // Resizing the sidebar does not place the floating window, which can still take its default
    // corner later.
    if (chat_panel_drag_->kind != Kind::SidebarResize) chat_panel_moved_ = true;
    return true;
}

void VopRuntimeStore::end_chat_panel_drag() {
    chat_panel_drag_.reset();
}

// ---- channel lines and composers ----

void VopRuntimeStore::receive_chat_lines(const std::string& channel,
                                         std::vector<ChatMessage> lines) {
    // An empty fetch never wipes lines already shown (a local echo, an older fetch).
    if (!lines.empty() && !lines.back().own) agent_waits_.erase(channel);
    // An empty list is stored only for a channel without an entry, marking it as fetched. The wait
    // test above reads the last line, so it must stay ahead of this move.
    auto it = chat_messages_.find(channel);
    if (!lines.empty() || it == chat_messages_.end())
        chat_messages_.insert_or_assign(channel, std::move(lines));
}

// An entry without a value means still waiting; one with a value records why the wait was given
// up. A new wait clears an earlier reason.
void VopRuntimeStore::await_agent_answer(const std::string& channel) {
    agent_waits_.insert_or_assign(channel, std::nullopt);
}

// Changes an existing wait only, so a timeout arriving after the answer has removed the entry does
// nothing.
void VopRuntimeStore::give_up_agent_wait(const std::string& channel, runtime::AgentSilence why) {
    if (auto it = agent_waits_.find(channel); it != agent_waits_.end()) it->second = why;
}

void VopRuntimeStore::append_own_chat_line(const std::string& channel, std::string text) {
    std::vector<ChatMessage>& lines = chat_messages_[channel];
    lines.push_back(ChatMessage{.author = "You", .text = std::move(text), .own = true});
    // Drops from the front, so the oldest lines go: at 121 lines, one is removed.
    if (lines.size() > kMaxChatLines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMaxChatLines));
}

// Searches from the newest line back for an own line with this text, no sequence and no earlier
// mark. If the same text fails twice, the second call therefore marks the next older copy.
void VopRuntimeStore::mark_chat_line_undelivered(const std::string& channel, std::string_view text,
                                                 std::string reason) {
    auto lines = chat_messages_.find(channel);
    if (lines == chat_messages_.end()) return;
    auto line =
        std::find_if(lines->second.rbegin(), lines->second.rend(), [&](const ChatMessage& m) {
            return m.own && !m.sequence && !m.undelivered && m.text == text;
        });
    if (line != lines->second.rend()) line->undelivered = std::move(reason);
}

void VopRuntimeStore::request_composer_clear(std::string surface_key, std::string sent) {
    chat_composer_clears_.insert_or_assign(std::move(surface_key), std::move(sent));
}

// Hands over all pending clears and leaves none, so each is delivered once; until then a newer
// request for the same surface replaces the older.
VopRuntimeStore::StrMap<std::string> VopRuntimeStore::take_composer_clears() {
    return std::exchange(chat_composer_clears_, {});
}

// Drops the editors of surfaces outside the given set, so the set must name every composer still
// in use.
void VopRuntimeStore::keep_chat_composers(const StrSet& surface_keys) {
    std::erase_if(chat_inputs_, [&](const auto& e) { return !surface_keys.contains(e.first); });
}

void VopRuntimeStore::attach_chat_composer(std::string surface_key, ui::NativeEditorRef editor) {
    chat_inputs_.insert_or_assign(std::move(surface_key), std::move(editor));
}

void VopRuntimeStore::release_native_editors() {
    release_text_inputs();
    chat_inputs_.clear();
}
