#pragma once

// A page window's part for the page's native text inputs: one editor per text field of the page,
// kept in the store by field key and reconciled before every frame, the event deliveries of each,
// what typing and Enter do in them, and the drafts of what is typed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/main/page_window/field_drafts.hpp"
#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"

namespace renderer {
class VopHost;
}

namespace ui {
class EditorSubscription;
struct EditorEvent;
class Window;
}  // namespace ui

namespace page_window {

class WindowTimers;

// What the text inputs reach of their window, handed at their construction.
struct TextInputsReach {
    // Guards the editors' deliveries; its parent is the toolkit window.
    PageObject& page;
    StoreReach stores;
    // Where sends, a new folder's name and a voice field's submit go, as the renderers' do.
    renderer::VopHost& host;
    WindowTimers& timers;
    // Where the shown store's typed text is kept as a draft; none while it is kept nowhere.
    std::function<std::optional<DraftPage>()> draft_page;
    // Asks whether a save left unfinished by the page's last visit landed after all; `landed`
    // runs if it did.
    std::function<void(FieldDrafts::UnfinishedSave, std::function<void()> landed)> check_unfinished;
    std::function<void()> redraw;
};

enum class InputSend : std::uint8_t { NotSent, SentAsSteps, ExecStarted };

class TextInputs {
public:
    explicit TextInputs(TextInputsReach reach) : reach_(std::move(reach)) {}
    TextInputs(const TextInputs&) = delete;
    TextInputs& operator=(const TextInputs&) = delete;

    // Keeps one native editor per text field of the shown page, before the page is drawn.
    void sync(ui::Window& window);
    // The deliveries belong to the store being replaced: a field that comes back with its store is
    // subscribed again.
    void drop_subscriptions();
    // Typing in a field: its per-node value, mirrored into a voice field's target.
    void record_manual_edit(const std::string& key, const std::string& text);
    // Enter in a single-line field: the node's "send" binding.
    InputSend send(const std::string& key, const std::string& text);
    const FieldDrafts& drafts() const { return drafts_; }

private:
    void handle_line_input_event(const std::string& key, const ui::EditorEvent& event);
    void handle_textarea_event(const std::string& key, const ui::EditorEvent& event);

    TextInputsReach reach_;
    FieldDrafts drafts_;
    // Event deliveries of the store's native editors, by field key.
    std::unordered_map<std::string, std::shared_ptr<ui::EditorSubscription>> line_subscriptions_;
    std::unordered_map<std::string, std::shared_ptr<ui::EditorSubscription>> area_subscriptions_;
};

}  // namespace page_window
