#pragma once

// A page window's part for node state, prop overrides, event dispatch and input focus: the store
// write and the window's own side effects (slideshows, "open-window" steps, fetches, voice,
// sign-in).

#include <functional>
#include <string>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "core/json.hpp"
#include "render/renderer/vop_host.hpp"

namespace page_window {

class FileSteps;
class Gestures;
class PageFetches;
class WindowTimers;
class WindowVoice;

// What node state reaches of its window, handed at its construction.
struct NodeStateReach {
    // The daemon whose app windows "open-window" steps open.
    PageObject& page;
    StoreReach stores;
    PageFetches& fetches;
    FileSteps& file_steps;
    Gestures& gestures;
    WindowTimers& timers;
    WindowVoice& voice;
    // Opens the sign-in view when the page reached is one the login may not see.
    std::function<void(bool force)> open_login;
    // Tells the other page windows the language the person chose on this page.
    std::function<void(const std::string& locale)> language_chosen;
    std::function<void()> redraw;
};

class NodeState {
public:
    explicit NodeState(NodeStateReach reach) : reach_(std::move(reach)) {}
    NodeState(const NodeState&) = delete;
    NodeState& operator=(const NodeState&) = delete;

    void set_node_state(std::string node_id, std::string key, core::JsonValue value);
    void set_node_prop(std::string node_id, std::string prop, core::JsonValue value);
    void dispatch_events(std::string origin, renderer::EventSteps steps, core::JsonObject args);
    void focus_input(std::string node_id);

private:
    NodeStateReach reach_;
};

}  // namespace page_window
