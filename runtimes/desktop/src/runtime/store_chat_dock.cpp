/*
 * Keeps the chat dock's state consistent as the user toggles menus, drags the panel, changes page
 * and sends lines. Opening one menu closes the other, and a drag runs from begin_panel_drag, which
 * captures the starting geometry, through update_panel_drag, which computes from that capture, to
 * end_panel_drag. Lines are held by channel: the user's own appear at once without a sequence and
 * stay until a non-empty fetch replaces the channel's whole list. Agent waits follow the same
 * channel keys and end when a fetched list closes with someone else's line.
 */
#include "runtime/store_chat_dock.hpp"

#include <algorithm>
#include <utility>

#include "core/vop_node.hpp"

namespace runtime {

namespace {

constexpr std::size_t kMaxChatLines = 120;

}  // namespace

bool ChatDock::toggle_open() {
    open_ = !open_;
    mode_menu_open_ = false;
    channel_picker_open_ = false;
    if (!open_) {
        panel_drag_.reset();
        pick_mode_ = false;
    }
    return open_;
}

void ChatDock::select_channel(std::string channel) {
    channel_ = std::move(channel);
    channel_picker_open_ = false;
}

void ChatDock::toggle_block_pick(const VopJsonNode* page_root) {
    if (pick_mode_) {
        pick_mode_ = false;
        return;
    }
    // Starting a pick puts the page reference back, since a picked block points into the page and
    // means nothing while the page is detached.
    page_context_detached_ = false;
    pick_mode_ = true;
    // Without a page tree the dock stays in pick mode and keeps the earlier picked block.
    if (!page_root) return;
    const VopJsonNode* block = nullptr;
    if (page_root->children) {
        // Looks at direct children only, in page order. With child ids "", "b2" and "b3" it picks
        // "b2" and pick mode ends at once.
        auto it = std::ranges::find_if(*page_root->children,
                                       [](const VopJsonNode& c) { return !c.id.empty(); });
        if (it != page_root->children->end()) block = &*it;
    }
    if (!block && !page_root->id.empty()) block = page_root;
    if (block) {
        picked_block_ = block->id;
        pick_mode_ = false;
    }
}

void ChatDock::toggle_channel_menu() {
    channel_picker_open_ = !channel_picker_open_;
    if (channel_picker_open_) mode_menu_open_ = false;
}

void ChatDock::toggle_mode_menu() {
    mode_menu_open_ = !mode_menu_open_;
    if (mode_menu_open_) channel_picker_open_ = false;
}

void ChatDock::set_panel_mode(std::uint8_t mode) {
    // Any value above the last mode becomes floating, so 7 is stored as 2.
    panel_mode_ = std::min(mode, kChatPanelFloating);
    open_ = true;
    mode_menu_open_ = false;
    panel_drag_.reset();
}

void ChatDock::toggle_page_context() {
    page_context_detached_ = !page_context_detached_;
    // Detaching forgets the block too, so attaching again refers to the page as a whole.
    if (page_context_detached_) picked_block_.reset();
}

void ChatDock::begin_panel_drag(ChatPanelDrag::Kind kind, float x, float y, float width,
                                float height) {
    mode_menu_open_ = false;
    channel_picker_open_ = false;
    using Kind = ChatPanelDrag::Kind;
    PanelRect& rect = panel_rect_;
    if (kind == Kind::SidebarResize) {
        // The sidebar needs just two values, the pointer's x and the starting width; the other
        // four stay zero and its update never reads them.
        panel_drag_ = ChatPanelDrag{kind, {x, std::clamp(dock_width_, 320.f, 760.f)}};
        return;
    }
    // An unplaced window starts where the page frame draws it: 24 px from the bottom-right
    // corner. Writing that place now keeps the window still when the drag begins.
    if (!panel_moved_) {
        rect.x = std::max(8.f, width - rect.width - 24);
        rect.y = std::max(8.f, height - rect.height - 24);
        panel_moved_ = true;
    }
    std::array<float, 6> values{x, y, rect.x, rect.y, rect.width, rect.height};
    // A left-edge resize needs the starting width in place of the pointer's y, so that the update
    // can work out the fixed right edge as x0 + v.
    if (kind == Kind::FloatResizeLeft) values[1] = rect.width;
    // Only y matters for the bottom edge, so slot 0 holds the pointer's y here, not its x. The
    // update's Kind cases rely on this layout.
    if (kind == Kind::FloatResizeBottom) values = {y, rect.height, rect.x, rect.y, 0, 0};
    panel_drag_ = ChatPanelDrag{kind, values};
}

bool ChatDock::update_panel_drag(float x, float y, float width, float height) {
    if (!panel_drag_) return false;
    const float W = std::max(width, 360.f);
    const float H = std::max(height, 360.f);
    // The meaning of s and v depends on the kind. Each update starts from these captured values,
    // not from the last position, so rounding and clamping do not build up during a drag.
    const auto& [s, v, x0, y0, w0, h0] = panel_drag_->values;
    PanelRect& rect = panel_rect_;
    using Kind = ChatPanelDrag::Kind;
    switch (panel_drag_->kind) {
        case Kind::Move: {
            const float w = std::clamp(rect.width, 320.f, 760.f);
            const float h = std::clamp(rect.height, 320.f, 820.f);
            // The lower bound of 8 wins when the window is wider than the page: with W 360 and w
            // 420 the upper bound would be -68, so it is raised to 8. std::clamp would be
            // undefined with its bounds crossed.
            rect.x = std::min(std::max(W - w - 8, 8.f), std::max(8.f, x - s + x0));
            rect.y = std::min(std::max(H - h - 8, 8.f), std::max(8.f, y - v + y0));
            break;
        }
        case Kind::SidebarResize: {
            // Leaves 240 px for the page but never goes under 320: W 600 allows 360, W 1000 allows
            // 760.
            const float limit = std::min(760.f, std::max(320.f, W - 240));
            // The sidebar grows as the pointer goes left: from 400 wide at x 800, a pointer at 700
            // gives 500.
            dock_width_ = std::min(limit, std::max(320.f, v + s - x));
            break;
        }
        case Kind::FloatResizeLeft: {
            // The right edge stays put while the left one follows the pointer. With x0 700 and v
            // 420 it is 1120, and a pull of 50 px to the left gives width 470 and x 650.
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
            // The top stays at y0, so the height may reach 8 px above the page's bottom: H 800 and
            // y0 120 allow 672.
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
    // A sidebar resize changes only dock_width_, so a floating window that was never placed keeps
    // its corner.
    if (panel_drag_->kind != Kind::SidebarResize) panel_moved_ = true;
    return true;
}

void ChatDock::end_panel_drag() {
    panel_drag_.reset();
}

void ChatDock::reset_for_page(std::optional<std::string> page_channel) {
    // The old block belongs to the page being left. The dock's open state, mode and detached flag
    // carry over.
    picked_block_.reset();
    pick_mode_ = false;
    mode_menu_open_ = false;
    channel_picker_open_ = false;
    if (page_channel) channel_ = std::move(*page_channel);
}

// ---- channel lines and composers ----

void ChatDock::receive_lines(const std::string& channel, std::vector<ChatMessage> lines) {
    // An empty fetch never wipes lines already shown (a local echo, an older fetch).
    if (!lines.empty() && !lines.back().own) agent_waits_.erase(channel);
    // An empty list is stored only for a channel with no entry yet.
    auto it = messages_.find(channel);
    if (!lines.empty() || it == messages_.end())
        messages_.insert_or_assign(channel, std::move(lines));
}

void ChatDock::await_agent_answer(const std::string& channel) {
    // A new question overwrites the reason left by an earlier one that went unanswered.
    agent_waits_.insert_or_assign(channel, std::nullopt);
}

void ChatDock::give_up_agent_wait(const std::string& channel, AgentSilence why) {
    // Only an existing wait is changed, so a deadline that fires after the answer arrived does not
    // bring the wait back.
    if (auto it = agent_waits_.find(channel); it != agent_waits_.end()) it->second = why;
}

void ChatDock::append_own_line(const std::string& channel, std::string text) {
    std::vector<ChatMessage>& lines = messages_[channel];
    lines.push_back(ChatMessage{.author = "You", .text = std::move(text), .own = true});
    // Trims from the front: at 121 lines the oldest one goes.
    if (lines.size() > kMaxChatLines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMaxChatLines));
}

void ChatDock::mark_line_undelivered(const std::string& channel, std::string_view text,
                                     std::string reason) {
    auto lines = messages_.find(channel);
    if (lines == messages_.end()) return;
    // Searches from the newest line back and skips lines already marked, so two failed posts of
    // the same text mark two different lines. A line with a sequence is not a candidate.
    auto line =
        std::find_if(lines->second.rbegin(), lines->second.rend(), [&](const ChatMessage& m) {
            return m.own && !m.sequence && !m.undelivered && m.text == text;
        });
    if (line != lines->second.rend()) line->undelivered = std::move(reason);
}

void ChatDock::request_composer_clear(std::string surface_key, std::string sent) {
    composer_clears_.insert_or_assign(std::move(surface_key), std::move(sent));
}

StrMap<std::string> ChatDock::take_composer_clears() {
    // Leaves an empty map behind, so each request is handed out once.
    return std::exchange(composer_clears_, {});
}

void ChatDock::keep_composers(const StrSet& surface_keys) {
    std::erase_if(composers_, [&](const auto& e) { return !surface_keys.contains(e.first); });
}

void ChatDock::attach_composer(std::string surface_key, ui::NativeEditorRef editor) {
    composers_.insert_or_assign(std::move(surface_key), std::move(editor));
}

void ChatDock::release_composers() {
    composers_.clear();
}

}  // namespace runtime
