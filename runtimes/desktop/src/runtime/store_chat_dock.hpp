#pragma once

// The page's context-chat dock: its channel, the block its composer refers to, the channels'
// lines and agent waits, the chat surfaces' composers, and the panel's place, size and menus.
// Plain data changed on the UI thread only; the store owns it and finds what the page tree
// decides (which surfaces are on screen, which channel a page talks in).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/plain_messages.hpp"
#include "runtime/str_tables.hpp"
#include "runtime/ui_handles.hpp"

struct VopJsonNode;

struct ChatMessage {
    std::string author;
    std::string text;
    bool own = false;  // written by the user of this window
    std::optional<std::uint64_t> sequence;
    // Why an own line's post failed: the line is drawn as not delivered, with this reason, until
    // the next fetch replaces it.
    std::optional<std::string> undelivered;

    bool operator==(const ChatMessage&) const = default;
};

struct PanelRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// A move or resize of the context-chat panel, with what it captured at its start: the start
// pointer coordinate, the start value (the other pointer coordinate for a move or a corner, else
// the dragged size), the panel's x and y, and its width and height.
struct ChatPanelDrag {
    enum class Kind : std::uint8_t {
        Move,
        SidebarResize,
        FloatResizeLeft,
        FloatResizeBottom,
        FloatResizeCorner
    };
    Kind kind = Kind::Move;
    std::array<float, 6> values{};
};

// The context chat's panel modes: a sidebar beside the page, a sidebar over it, a free window.
inline constexpr std::uint8_t kChatPanelDock = 0;
inline constexpr std::uint8_t kChatPanelOverlay = 1;
inline constexpr std::uint8_t kChatPanelFloating = 2;

namespace runtime {

class ChatDock {
public:
    // ---- read ----
    // The channel the dock talks in, as chosen or as the page named it; the store reads a blank
    // one as the page's.
    const std::string& channel() const { return channel_; }
    // The block the composer's page reference points into, after the page.
    const std::optional<std::string>& picked_block() const { return picked_block_; }
    const StrMap<std::vector<ChatMessage>>& messages() const { return messages_; }
    // The agent channels whose question waits for an answer: none while it waits, else why no
    // answer came by the deadline.
    const StrMap<std::optional<AgentSilence>>& agent_waits() const { return agent_waits_; }
    // The composer of each chat surface on screen, by surface key.
    const StrMap<ui::NativeEditorRef>& composers() const { return composers_; }
    // Composer text sent from a surface and not yet cleared: the next frame empties the composer
    // only while it still holds exactly that text.
    const StrMap<std::string>& composer_clears() const { return composer_clears_; }
    const PanelRect& panel_rect() const { return panel_rect_; }
    const std::optional<ChatPanelDrag>& panel_drag() const { return panel_drag_; }
    float dock_width() const { return dock_width_; }
    // How the open context chat is shown: kChatPanelDock, kChatPanelOverlay or kChatPanelFloating.
    std::uint8_t panel_mode() const { return panel_mode_; }
    bool is_open() const { return open_; }
    // Whether the floating panel has a place of its own; until then it sits at the corner.
    bool panel_moved() const { return panel_moved_; }
    bool mode_menu_open() const { return mode_menu_open_; }
    bool channel_picker_open() const { return channel_picker_open_; }
    // Waiting for a click on the block the composer should refer to.
    bool pick_mode() const { return pick_mode_; }
    // The user took the page reference off the composer: messages go without it.
    bool page_context_detached() const { return page_context_detached_; }

    // ---- change ----
    // Opens or closes the dock; either way both menus close, and closing ends a drag and a pick.
    // Returns whether the dock is now open.
    bool toggle_open();
    void select_channel(std::string channel);
    // Off when on; else picks the first block with an id of the page under `page_root` (the root
    // when it has none) and stays in pick mode only when the page offers no block.
    void toggle_block_pick(const VopJsonNode* page_root);
    // The two menus of the dock's bar: opening one closes the other.
    void toggle_channel_menu();
    void toggle_mode_menu();
    // Shows the dock in a mode (kChatPanelDock…kChatPanelFloating), ending a drag.
    void set_panel_mode(std::uint8_t mode);
    void toggle_page_context();
    // A press on the panel's title or one of its edges at (x, y) in a page `width` × `height`.
    void begin_panel_drag(ChatPanelDrag::Kind kind, float x, float y, float width, float height);
    // Moves or resizes the panel for the pointer at (x, y), kept within the page; false when no
    // drag is in progress.
    bool update_panel_drag(float x, float y, float width, float height);
    void end_panel_drag();
    // Another page is shown: its pick and menus start closed, and the dock follows the channel
    // the page names, when one is named.
    void reset_for_page(std::optional<std::string> page_channel);
    // A channel's lines as fetched; an empty fetch keeps what is shown. Lines ending in someone
    // else's are the answer an agent channel waited for.
    void receive_lines(const std::string& channel, std::vector<ChatMessage> lines);
    // A question went to an agent channel: its panel shows that it waits for the answer.
    void await_agent_answer(const std::string& channel);
    // The deadline passed without an answer; the panel says why.
    void give_up_agent_wait(const std::string& channel, AgentSilence why);
    // The user's own line, shown before the daemon has it; a channel keeps its newest 120 lines.
    void append_own_line(const std::string& channel, std::string text);
    // Marks the newest own line of this text still waiting for delivery as not delivered.
    void mark_line_undelivered(const std::string& channel, std::string_view text,
                               std::string reason);
    void request_composer_clear(std::string surface_key, std::string sent);
    StrMap<std::string> take_composer_clears();
    // Drops the composers of surfaces no longer on screen.
    void keep_composers(const StrSet& surface_keys);
    void attach_composer(std::string surface_key, ui::NativeEditorRef editor);
    // Lets go of every composer: their window is going away.
    void release_composers();

private:
    std::string channel_;
    std::optional<std::string> picked_block_;
    StrMap<std::vector<ChatMessage>> messages_;
    StrMap<std::optional<AgentSilence>> agent_waits_;
    StrMap<ui::NativeEditorRef> composers_;
    StrMap<std::string> composer_clears_;
    PanelRect panel_rect_{720, 120, 420, 580};
    std::optional<ChatPanelDrag> panel_drag_;
    float dock_width_ = 400;
    std::uint8_t panel_mode_ = kChatPanelDock;
    bool open_ = false;
    bool panel_moved_ = false;
    bool mode_menu_open_ = false;
    bool channel_picker_open_ = false;
    bool pick_mode_ = false;
    bool page_context_detached_ = false;
};

}  // namespace runtime
