// Live send decisions: after an utterance of a live run, the local rule and, when it would send,
// the daemon's decide action say whether the gathered text is a finished message. Only the
// newest decision of a run applies, and a chat decision only while no new speech has begun.

#include <cstdio>

#include "voice/live_decide.hpp"
#include "voice/text_rules.hpp"
#include "voice/transcribe.hpp"
#include "voice_app/controller/controller_util.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "runtime/store.hpp"

namespace voice_controller {

namespace {

constexpr std::uint32_t kResumedSpeechMs = 120;

}  // namespace

void VoiceController::voice_decide(std::uint64_t id, std::string accumulated, std::string latest,
                                   std::string language, std::uint32_t silence_ms) {
    const VopRuntimeStore* store = window_.voice_store();
    if (!store) return;
    const std::uint16_t port = window_.voice_daemon_port();
    RpcScope scope = store->rpc_scope();
    VoiceRun* run = find_run(id);
    if (!run) return;
    const std::uint64_t seq = ++run->decide_seq;
    const bool chat = run->is_chat;

    auto post = ui_poster();
    auto finish = [post, id, seq, chat, accumulated, latest, silence_ms](std::string decision) {
        if (detail::voice_debug()) {
            const core::JsonObject args =
                voice::decide_exec_args(accumulated, latest, "", silence_ms);
            const core::JsonValue* state = args.find("state");
            std::fprintf(stderr, "[voice] voice-decide %s -> %s\n",
                         state ? state->to_string().c_str() : "{}", decision.c_str());
        }
        post([id, seq, chat, decision = std::move(decision)](VoiceController& self) {
            self.apply_decision(id, seq, chat, decision);
        });
    };
    // The local rule runs off the UI thread with the request; only its "send" asks the daemon,
    // which may hold the utterance back or drop it but never sends what the rule keeps.
    ui::Executor::current().background(
        [exec = exec_, finish, port, scope = std::move(scope), accumulated = std::move(accumulated),
         latest = std::move(latest), language = std::move(language), silence_ms]() mutable {
            const voice::DecideResult local = voice::decide_heuristic(accumulated, latest);
            if (local.choice != "send") {
                finish(std::string(local.choice));
                return;
            }
            ExecRequest request{port, std::move(scope), std::string(voice::kDecidePath),
                                core::JsonValue(voice::decide_exec_args(accumulated, latest,
                                                                        language, silence_ms))};
            exec(std::move(request), [finish](ExecResult result) {
                std::string decision = "send";
                if (result)
                    if (auto choice = voice::decide_choice(*result)) decision = *choice;
                finish(std::move(decision));
            });
        });
}

void VoiceController::apply_decision(std::uint64_t id, std::uint64_t seq, bool chat,
                                     const std::string& decision) {
    VoiceRun* run = find_run(id);
    const bool current = run && run->decide_seq == seq;
    const bool quiet =
        !chat || (run && run->live &&
                  (!run->segmenter || (!run->segmenter->last_frame_voiced() &&
                                       run->segmenter->speech_ms() <= kResumedSpeechMs)));
    if (current && quiet) {
        const voice::VoiceTarget target = run->target;
        if (decision == "send") {
            const std::string raws = detail::join_with_space(run->raws);
            std::string raw = voice::join_transcript(run->base_text, raws);
            std::optional<core::JsonValue> metadata;
            if (!chat)
                metadata = core::JsonValue(voice::dictation_metadata(
                    run->config, run->detected_language, run->model, run->polish_model, raws,
                    detail::join_with_space(run->parts), detail::run_elapsed_ms(*run),
                    run->parts.size(), run->live));
            const std::uint8_t instant = run->config.instant_send ? 1 : 0;
            run->base_text.clear();
            run->parts.clear();
            run->raws.clear();
            std::string value = voice_field_value(target);
            voice_submit_with_instant(target, std::move(value), std::move(metadata), std::move(raw),
                                      instant);
        } else if (decision == "ignore" && chat) {
            const std::string base = run->base_text;
            run->parts.clear();
            run->raws.clear();
            voice_apply_value(target, base, "", core::JsonValue());
        }
    }
    window_.voice_redraw();
}

}  // namespace voice_controller
