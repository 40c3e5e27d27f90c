#pragma once

// A page window's part for chat: the composers of the page's chat surfaces, channel fetches and
// posts (local, or on the mesh peer whose app the window shows), the agent answer polls, and the
// context-chat dock's open, channel, pick-a-block and drag operations.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/main/page_window/chat_composers.hpp"
#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "runtime/peer_target.hpp"

namespace ui {
class Window;
}

namespace page_window {

class WindowTimers;
class WindowVoice;

// What chat reaches of its window, handed at its construction.
struct ChatReach {
    // The background work's context, the daemon the window asks and its toolkit window.
    PageObject& page;
    StoreReach stores;
    // The mesh peer whose app the window shows; none for the window's own daemon.
    std::function<const std::optional<PeerTarget>&()> peer;
    WindowTimers& timers;
    WindowVoice& voice;
    std::function<void()> redraw;
};

class WindowChat {
public:
    explicit WindowChat(ChatReach reach) : reach_(std::move(reach)) {}
    WindowChat(const WindowChat&) = delete;
    WindowChat& operator=(const WindowChat&) = delete;

    // What a composer held when its text was sent; it is emptied later only if unchanged.
    struct ComposerClear {
        std::string surface_key;
        std::string text;
    };
    // Per frame: the composers of the page's chat surfaces and the first fetch of each channel.
    void sync_surfaces(ui::Window* window);
    // At the start of a frame: empties composers whose sent text is still unchanged.
    void apply_pending_composer_clears();
    // After a store swap: a composer that comes back with its store is subscribed again.
    void drop_subscriptions() { composers_.drop_subscriptions(); }
    void submit_composer(std::string surface_key, std::string channel, bool dock);
    void refresh_channel(std::string channel);
    // After a question to an agent channel: reads the channel every second until its answer
    // comes or the deadline passes, then the store says why none came.
    void poll_agent_answer(std::string channel, std::uint64_t store_id,
                           std::chrono::steady_clock::time_point deadline);
    void post_and_record_message(std::optional<ComposerClear> clear, std::string channel,
                                 std::string text, bool dock);
    void post_peer_message(std::optional<ComposerClear> clear, std::string channel,
                           std::string text, bool dock);

    // ---- the context-chat dock ----
    void toggle_context_chat();
    void select_context_chat_channel(std::string channel);
    void toggle_pick_block();
    void update_drag(float x, float y, float width, float height);
    void end_drag();
    void toggle_channel_menu();
    void toggle_mode_menu();
    void set_mode(std::uint8_t mode);
    void toggle_page_context();
    void begin_drag(std::uint8_t kind, float x, float y, float width, float height);

private:
    void on_composer_enter(const std::string& surface_key);
    // "/page" or "/page#block" for a dock message while the page chip is attached.
    std::optional<std::string> dock_context_ref(bool dock) const;

    ChatReach reach_;
    ChatComposers composers_;
    // The deadline of each agent channel's newest question; a poll of an older one stops.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> agent_deadlines_;
};

}  // namespace page_window
