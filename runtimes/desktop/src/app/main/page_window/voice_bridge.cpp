/*
 * Forwards each of the voice controller's requests to the window through the reach given at
 * construction, keeping no state of its own. Questions about stores and peers run the window's
 * callbacks anew on each call, so a replaced store is seen at the next one. Actions, event steps
 * and chat sends go to the renderers' host, with their arguments moved along.
 */
#include "app/main/page_window/voice_bridge.hpp"

#include "ui/surface/window.hpp"
#include "render/renderer/vop_host.hpp"

namespace page_window {

VopRuntimeStore* VoiceBridge::voice_store() {
    return reach_.store();
}

VopRuntimeStore* VoiceBridge::voice_stashed_store() {
    return reach_.stashed_store();
}

std::uint16_t VoiceBridge::voice_daemon_port() const {
    return reach_.page.daemon_port();
}

// The reach holds the key by reference, so the window's string must outlive the bridge; callers
// get a copy.
std::string VoiceBridge::voice_window_key() const {
    return reach_.window_key;
}

bool VoiceBridge::voice_window_peer() const {
    return reach_.shows_peer();
}

QObject* VoiceBridge::voice_context() {
    return &reach_.page;
}

void VoiceBridge::voice_redraw() {
    reach_.redraw();
}

void VoiceBridge::voice_exec_action(std::string path, core::JsonValue args,
                                    std::vector<VopEventStep> apply_result,
                                    std::vector<std::string> reload_targets,
                                    std::vector<VopEventStep> before,
                                    core::JsonObject call_context) {
    reach_.host.vop_exec_action(std::move(path), std::move(args), std::move(apply_result),
                                std::move(reload_targets), std::move(before),
                                std::move(call_context));
}

void VoiceBridge::voice_dispatch_events(std::vector<VopEventStep> steps, core::JsonObject args) {
    reach_.host.vop_dispatch_events({}, std::move(steps), std::move(args));
}

void VoiceBridge::voice_submit_chat_composer(std::string surface_key, std::string channel,
                                             bool dock) {
    // The toolkit window is found as the page object's parent; the cast gives null when the parent
    // is missing or of another type.
    reach_.host.vop_submit_chat_composer(std::move(surface_key), std::move(channel), dock,
                                         qobject_cast<ui::Window*>(reach_.page.parent()));
}

}  // namespace page_window
