// Submitting after voice: an input fires its "submit" or "send" event with the voice arguments
// (checked against `required` and `minLength`, cleared afterwards when asked), a chat composer
// goes to the host's chat send; and what Enter means in a composer while voice works on it.

#include <algorithm>
#include "voice/voice_settings.hpp"
#include "voice/voice_text.hpp"
#include "voice_app/controller/controller_util.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "render/renderer/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace voice_controller {

// Sends a chat composer or fires an input's event. `instant_mode` 1 means instant, 2 reads it from
// the node's own config, and other values mean not instant; it affects nothing but whether a
// voice-input is cleared. For a chat the value, dictation and raw text are not used, since the
// host is told just which composer to submit.
void VoiceController::voice_submit_with_instant(const voice::VoiceTarget& target, std::string value,
                                                std::optional<core::JsonValue> dictation,
                                                std::string raw, std::uint8_t instant_mode) {
    VopRuntimeStore* store = window_.voice_store();
    if (target.is_chat()) {
        // The dock may have been closed or switched to another channel while answers were awaited;
        // then nothing is sent.
        if (target.is_dock() && (!store || !store->chat_dock().is_open() ||
                                 store->active_dock_channel_slug() != target.channel))
            return;
        window_.voice_submit_chat_composer(target.surface, target.channel, target.dock);
        return;
    }
    if (!store) return;
    const VopJsonNode* found = store->find_node_by_id(target.node_id);
    if (!found) return;
    // Works on a copy, so the code below does not depend on the store's node staying as it is.
    const VopJsonNode node = found->clone();
    const bool voice_input = node.type == "voice-input";
    static const core::JsonObject kNoProps;
    const core::JsonObject& props = node.props ? *node.props : kNoProps;

    std::string event;
    auto has_event = [&](std::string_view name) {
        return node.events && node.events->contains(std::string(name));
    };
    // When a node has both events, one fires: a voice-input prefers "submit", other nodes prefer
    // "send". With neither, nothing is submitted or cleared.
    for (std::string_view name : voice_input ? std::array<std::string_view, 2>{"submit", "send"}
                                             : std::array<std::string_view, 2>{"send", "submit"}) {
        if (has_event(name)) {
            event = name;
            break;
        }
    }
    if (event.empty()) return;

    const bool blank = runtime::trim_unicode_whitespace(value).empty();
    if (voice_input) {
        if (blank) return;
    } else {
        // A blank value stops a node that is `required` or has a positive `minLength`; without
        // either it goes through. With `minLength` 3, "ab" is stopped and "abc" passes. A
        // `minLength` that is not an unsigned integer counts as 0.
        const bool required = detail::is_json_true(props.find("required"));
        std::uint64_t min_length = 0;
        if (const auto* m = props.find("minLength"); m && m->is_u64()) min_length = *m->if_u64();
        if ((required || min_length > 0) && (blank || voice::char_count(value) < min_length))
            return;
    }

    // A caller without metadata falls back to the dictation kept in the node's own state, if there
    // is one.
    if (!dictation)
        if (const core::JsonObject* own = store->node_states().own_state(node.id))
            if (const auto* d = own->find("voiceDictation")) dictation = *d;

    core::JsonObject args;
    args.insert_or_assign("value", value);
    args.insert_or_assign("text", value);
    // Without a raw transcript the value stands in, so handlers find this argument filled the same
    // way as the others.
    args.insert_or_assign("rawTranscript", raw.empty() ? value : raw);
    if (dictation) args.insert_or_assign("voiceDictation", std::move(*dictation));
    std::vector<VopEventStep> steps = node.events->at(event).steps();

    bool instant = instant_mode == 1;
    if (instant_mode == 2) {
        const core::JsonValue fallback(true);
        const core::JsonValue* voice = props.find("voice");
        // A missing `voice` prop is read as true here, as voice_start does for a voice-input.
        instant = voice::VoiceConfig::normalize(voice ? voice : &fallback, props).instant_send;
    }
    const core::JsonValue* clear_prop = props.find("clearOnSubmit");
    bool clear = false;
    if (voice_input) {
        // A voice-input clears when `clearOnSubmit` is true, or on an instant send unless it is
        // false. Other nodes clear on "send" unless it is false, and do not clear on "submit".
        clear = detail::is_json_true(clear_prop) || (instant && !detail::is_json_false(clear_prop));
    } else {
        clear = event == "send" && !detail::is_json_false(clear_prop);
    }

    const bool runs_exec =
        std::ranges::any_of(steps, [](const VopEventStep& s) { return s.exec.has_value(); });
    if (runs_exec) {
        const std::string state_key = node.id + ":root";
        // A submission whose earlier exec is still connecting is dropped, so one node does not
        // start the same call twice. Node "n1" is tracked under "n1:root".
        if (auto it = store->action_states().exec_states().find(state_key);
            it != store->action_states().exec_states().end() &&
            it->second.kind == ActionExecState::Kind::Connecting)
            return;
        args.insert_or_assign(std::string(renderer::state_key::kExecStateKey), state_key);
        // With an exec step the field is not emptied here: the wish to clear travels with the
        // arguments, together with the submitted value, so the text is still there if the call
        // fails.
        if (clear) {
            // Stays null unless `targetInputId` names an input that may take mirrored text now.
            core::JsonValue mirror;
            if (const auto* t = props.find("targetInputId");
                t && t->is_string() && is_valid_target_input(*store, node.id, t->as_string()))
                mirror = *t;
            core::JsonObject request;
            request.insert_or_assign("nodeId", node.id);
            request.insert_or_assign("submittedValue", value);
            request.insert_or_assign("clearOnSubmit", true);
            request.insert_or_assign("mirrorNodeId", std::move(mirror));
            args.insert_or_assign(std::string(renderer::state_key::kClearInputOnSuccess),
                                  std::move(request));
        }
        voice_dispatch(node.id, std::move(steps), std::move(args));
        return;
    }
    voice_dispatch(node.id, std::move(steps), std::move(args));
    // Cleared after the dispatch; the arguments already hold their own copy of the value.
    if (clear) voice_apply_value(target, "", "", core::JsonValue());
}

// Decides what Enter does. The composer's voice record comes first; if it is missing or idle, the
// phase is worked out from the active run on the same surface. The record is looked up without
// voice_ui_mut, so asking creates no entry.
ChatEnterAction VoiceController::chat_enter_action_for(std::string_view surface_key,
                                                       std::string_view channel) const {
    const std::string key = "chat:" + std::string(surface_key) + ":" + std::string(channel);
    std::uint8_t phase = voice::kPhaseIdle;
    bool live = false;
    const voice::VoiceUi* ui = nullptr;
    if (const VopRuntimeStore* store = window_.voice_store())
        if (auto it = store->text_fields().voice_ui().find(key);
            it != store->text_fields().voice_ui().end())
            ui = it->second.get();
    if (ui && ui->phase != voice::kPhaseIdle) {
        phase = ui->phase;
        live = ui->live;
    } else if (active_run && active_run->target.is_chat() &&
               active_run->target.surface == surface_key) {
        const VoiceRun& run = *active_run;
        // Tested before `capture`, because during the stop grace the microphone can still be open
        // and the run would otherwise count as listening.
        if (run.stop_deadline) {
            phase = voice::kPhaseFinishing;
        } else if (run.capture) {
            phase = voice::kPhaseListening;
        } else if (!run.stopping) {
            phase = voice::kPhaseStarting;
        } else if (run.in_flight > 0) {
            phase = voice::kPhaseTranscribing;
        } else {
            phase = voice::kPhaseStarting;
        }
        live = run.live;
    }
    // A stopped run that was not hands-free still owes this composer its text, so sending now
    // would leave that text out.
    const bool pending = std::ranges::any_of(stopped_runs, [&](const auto& entry) {
        const VoiceRun& run = entry.second;
        return !run.live && run.target.is_chat() && run.target.surface == surface_key &&
               run.target.channel == channel;
    });
    // Hands-free runs do not block Enter: a live run that is transcribing still gives Send, while
    // the same phase in a normal run gives Hold.
    if (live || phase == voice::kPhaseIdle)
        return pending ? ChatEnterAction::Hold : ChatEnterAction::Send;
    if (phase == voice::kPhaseListening) return ChatEnterAction::ConfirmVoice;
    return ChatEnterAction::Hold;
}

}  // namespace voice_controller
