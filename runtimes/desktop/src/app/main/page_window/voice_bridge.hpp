#pragma once

// The page window as its voice controller sees it: the window's stores, daemon port and key,
// whether it shows a peer's app, the window as the controller's timer context, its redraw, and
// three of its host operations. A part of its own, so the window's class does not take the
// controller's interface in beside the renderers', and it reaches no more of the window.

#include <functional>
#include <string>

#include "app/main/page_window/page_object.hpp"
#include "voice_app/controller/voice_window.hpp"

namespace renderer {
class VopHost;
}

namespace page_window {

// What the bridge reaches of its window, handed at its construction.
struct VoiceBridgeReach {
    // The daemon port, the controller's timer context, and the toolkit window as its parent.
    PageObject& page;
    // Where actions, event steps and chat sends go, as the renderers' do.
    renderer::VopHost& host;
    const std::string& window_key;
    std::function<VopRuntimeStore*()> store;
    std::function<VopRuntimeStore*()> stashed_store;
    std::function<bool()> shows_peer;
    std::function<void()> redraw;
};

class VoiceBridge final : public voice_controller::VoiceWindow {
public:
    explicit VoiceBridge(VoiceBridgeReach reach) : reach_(std::move(reach)) {}

    VopRuntimeStore* voice_store() override;
    VopRuntimeStore* voice_stashed_store() override;
    std::uint16_t voice_daemon_port() const override;
    std::string voice_window_key() const override;
    bool voice_window_peer() const override;
    QObject* voice_context() override;
    void voice_redraw() override;
    void voice_exec_action(std::string path, core::JsonValue args,
                           std::vector<VopEventStep> apply_result,
                           std::vector<std::string> reload_targets,
                           std::vector<VopEventStep> before,
                           core::JsonObject call_context) override;
    void voice_dispatch_events(std::vector<VopEventStep> steps, core::JsonObject args) override;
    void voice_submit_chat_composer(std::string surface_key, std::string channel,
                                    bool dock) override;

private:
    VoiceBridgeReach reach_;
};

}  // namespace page_window
