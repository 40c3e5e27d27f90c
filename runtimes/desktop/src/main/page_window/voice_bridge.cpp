/*
 * Carries calls from the voice side to one page window, so that voice code needs no direct use of
 * the window class. Queries read the window anew at each call and nothing is cached here, so an
 * answer can differ from one call to the next. Actions hand their by-value arguments on by move.
 */
#include "main/page_window/voice_bridge.hpp"

#include "main/page_window/native_vop_ir_window.hpp"
#include "ui/window.hpp"

namespace page_window {

VopRuntimeStore* VoiceBridge::voice_store() {
    return window_.store();
}

VopRuntimeStore* VoiceBridge::voice_stashed_store() {
    return window_.stashed_store();
}

std::uint16_t VoiceBridge::voice_daemon_port() const {
    return window_.daemon_port();
}

std::string VoiceBridge::voice_window_key() const {
    return window_.window_key();
}

// True while the window has a peer target; the target itself is not passed on.
bool VoiceBridge::voice_window_peer() const {
    return window_.peer_target().has_value();
}

QObject* VoiceBridge::voice_context() {
    return &window_;
}

void VoiceBridge::voice_redraw() {
    window_.request_render();
}

void VoiceBridge::voice_exec_action(std::string path, core::JsonValue args,
                                    std::vector<VopEventStep> apply_result,
                                    std::vector<std::string> reload_targets,
                                    std::vector<VopEventStep> before,
                                    core::JsonObject call_context) {
    window_.vop_exec_action(std::move(path), std::move(args), std::move(apply_result),
                            std::move(reload_targets), std::move(before), std::move(call_context));
}

void VoiceBridge::voice_dispatch_events(std::vector<VopEventStep> steps, core::JsonObject args) {
    // Voice supplies no value for the window's first parameter, so it goes in as an empty {}.
    window_.vop_dispatch_events({}, std::move(steps), std::move(args));
}

void VoiceBridge::voice_submit_chat_composer(std::string surface_key, std::string channel,
                                             bool dock) {
    // The cast gives null when the window has no parent or the parent is not a ui::Window.
    window_.vop_submit_chat_composer(std::move(surface_key), std::move(channel), dock,
                                     qobject_cast<ui::Window*>(window_.parent()));
}

}  // namespace page_window
