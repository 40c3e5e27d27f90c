// Segment transcription: a finished segment becomes a 16 kHz WAV, is kept in the clip store
// when the run retains audio, and goes to the daemon's transcribe action off the UI thread; the
// answer lands in the segment's own slot, whatever order the answers come back in.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "net/hox/hox_answers.hpp"
#include "ui/executor.hpp"
#include "voice/text_rules.hpp"
#include "voice/wav.hpp"
#include "voice_app/controller/controller_util.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "net/peer_app/bundle_codec.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace voice_controller {

namespace {

bool is_blank(std::string_view text) {
    return runtime::trim_unicode_whitespace(text).empty();
}

// One line for the debug log; the strings are written as JSON, so line breaks in a transcript are
// escaped.
std::string describe(const voice::TranscribeOutcome& o) {
    std::ostringstream out;
    auto quoted = [](const std::string& s) { return core::JsonValue(s).to_string(); };
    out << "TranscribeOutcome { ok: " << (o.ok ? "true" : "false") << ", text: " << quoted(o.text)
        << ", raw_transcript: " << quoted(o.raw_transcript) << ", language: " << quoted(o.language)
        << ", model: " << quoted(o.model) << ", polish_model: " << quoted(o.polish_model)
        << ", error: " << quoted(o.error)
        << ", not_configured: " << (o.not_configured ? "true" : "false")
        << ", transport: " << (o.transport ? "true" : "false") << " }";
    return out.str();
}

// A chat composer's polish setting: `voicePolish` when it is a boolean, "fast" or "local", else
// the `voice` object's `polish`.
std::optional<core::JsonValue> chat_polish(const core::JsonObject& props) {
    // Another string, such as "slow", is ignored and the `voice` object is asked instead.
    if (const auto* p = props.find("voicePolish")) {
        if (p->is_bool()) return *p;
        if (p->is_string() && (p->as_string() == "fast" || p->as_string() == "local")) return *p;
    }
    if (const auto* v = props.find("voice"); v && v->is_object())
        if (const auto* p = v->find("polish")) return *p;
    return std::nullopt;
}

}  // namespace

// Makes a payload fit for the log: a copy in which the top-level `audio` string is replaced by its
// length and the first 16 hex digits of its hash. Equal recordings can still be recognised, and
// the caller's value is unchanged.
std::string redact_audio(const core::JsonValue& value) {
    core::JsonValue copy = value;
    if (auto* object = copy.if_object()) {
        if (auto* audio = object->find("audio"); audio && audio->is_string()) {
            const std::string& text = audio->as_string();
            *audio = core::JsonValue("<" + std::to_string(text.size()) + " base64 chars, sha256:" +
                                     peer_app::sha256_hex(text).substr(0, 16) + ">");
        }
    }
    return copy.to_string();
}

// Gives the segment a slot, stores its audio if wanted and starts the transcription. Must run on
// the UI thread, as it works on the run directly; the answer returns through voice_segment_done
// with the run id and slot index.
void VoiceController::voice_send_segment(std::uint64_t id, voice::Segment segment) {
    VopRuntimeStore* store = window_.voice_store();
    if (!store) return;
    RpcScope scope = store->rpc_scope();
    const std::string dock_channel = store->active_dock_channel_slug();
    const std::uint16_t port = window_.voice_daemon_port();
    VoiceRun* run = find_run(id);
    if (!run) return;

    // The dock's recent messages serve as context for a chat prompt. A target without a channel of
    // its own uses the active dock channel if it is docked, otherwise none.
    std::vector<std::string> messages;
    if (run->is_chat) {
        std::string channel;
        if (!is_blank(run->target.channel)) {
            channel = run->target.channel;
        } else if (run->target.dock) {
            channel = dock_channel;
        }
        if (!channel.empty())
            if (auto it = store->chat_dock().messages().find(channel);
                it != store->chat_dock().messages().end())
                for (const auto& message : it->second) messages.push_back(message.text);
    }
    auto cache = voice_clip_cache();
    // A pause ends an utterance in an input; in a chat it does so just for a hands-free run.
    const bool utterance_end =
        segment.reason == voice::CutReason::InputPause ||
        (run->is_chat && segment.reason == voice::CutReason::ChatPause && run->live);

    auto wav = voice::encode_wav16k_mono(segment.samples, segment.rate);
    // Returns before a slot is added, because a slot without an answer would keep the run from
    // settling.
    if (!wav) return;
    // The index is fixed here, in the order the segments were cut. Answers may come back in
    // another order and still land in the right slot.
    const std::size_t slot_index = run->slots.size();
    run->slots.emplace_back();
    // Both values must be below their thresholds: a peak of 0.001 with an rms of 0.0008 is still
    // sent. A silent slot is done at once and never counted as in flight, so the commit need not
    // wait for it.
    if (run->is_chat && wav->peak < 0.0015 && wav->rms < 0.0006) {
        run->slots.back().done = true;
        run->slots.back().silent = true;
        voice_commit(id);
        return;
    }
    std::string audio = runtime::base64_encode(wav->bytes);

    if (run->retain_audio && cache) {
        // The text of the earlier successful slots is stored along with the new audio. For a chat,
        // a slot that was not used passes an empty text but keeps its raw one.
        std::vector<voice::ClipSlot> context;
        for (std::size_t i = 0; i < slot_index; ++i) {
            const SegSlot& slot = run->slots[i];
            if (!slot.done || !slot.ok) continue;
            voice::ClipSlot c;
            // Prefers the number the clip store gave the slot; a slot that was not stored falls
            // back to its index.
            c.seq = slot.seq ? *slot.seq : i;
            c.text = (slot.used || !run->is_chat) ? slot.text : std::string();
            c.raw_text = slot.raw_text;
            context.push_back(std::move(c));
        }
        auto stored =
            cache->add_segment_with_context(run->clip_id, run->key, run->started_unix_ms,
                                            wav->bytes, "audio/wav", run->base_text, context);
        // Storing may fail without stopping the transcription. The slot then has no file name,
        // which voice_segment_done later takes as having no retained audio.
        if (stored) {
            run->slots[slot_index].seq = stored->seq;
            run->slots[slot_index].wav_name = stored->file_name;
        }
    }

    std::string language;
    std::string prompt;
    std::optional<core::JsonValue> polish;
    if (!run->is_chat) {
        // With "auto" the language locked for this run is used, if any; a fixed language overrides
        // it. A chat asks its props first and then falls back to the same lock.
        language = run->config.language == "auto" ? run->lang_lock : run->config.language;
        prompt = run->config.vocab_hint;
        polish = run->config.polish;
    } else {
        language = voice::chat_lang_hint(run->props);
        if (language.empty()) language = run->lang_lock;
        polish = chat_polish(run->props);
        std::optional<std::string> prompt_channel;
        // A docked chat without its own channel takes the channel that is active now. Elsewhere a
        // blank channel leaves the prompt without messages.
        if (run->target.dock) {
            prompt_channel = !is_blank(run->target.channel) ? run->target.channel : dock_channel;
        } else if (!is_blank(run->target.channel) || run->props.contains("channel")) {
            prompt_channel = run->target.channel;
        }
        const std::string channel = prompt_channel.value_or("");
        prompt = voice::chat_context_prompt(
            channel, channel.empty() ? std::vector<std::string>{} : messages);
        if (const auto* v = run->props.find("voice"); v && v->is_object())
            if (const auto* hint = v->find("vocabHint");
                hint && hint->is_string() && !is_blank(hint->as_string())) {
                std::string trimmed(runtime::trim_unicode_whitespace(hint->as_string()));
                // The hint is put in front of the chat context: "alpha" before "beta" gives
                // "alpha; beta".
                prompt = prompt.empty() ? trimmed : trimmed + "; " + prompt;
            }
    }

    const core::JsonObject payload =
        voice::transcribe_event_payload(audio, "audio/wav", language, prompt, polish);
    auto args = voice::transcribe_exec_args(payload, run->config);
    // Raised before the request leaves, so voice_settle waits for it. Every path from here ends in
    // `finish`, which leads to voice_segment_done, where the count goes down again.
    run->in_flight += 1;
    const std::string key = run->key;
    const bool chat = run->is_chat;
    voice_refresh_vault(key);
    if (!chat)
        if (auto* ui = voice_ui_mut(key)) ui->status = voice::VoiceStatus{"Transcribing...", false};
    if (detail::voice_debug()) {
        std::fprintf(stderr, "[voice] voice-transcribe event %s\n",
                     redact_audio(core::JsonValue(payload)).c_str());
        if (args)
            std::fprintf(stderr, "[voice] exec %s %s\n",
                         std::string(voice::kTranscribePath).c_str(),
                         redact_audio(core::JsonValue(*args)).c_str());
    }

    auto post = ui_poster();
    // Can be called from any thread, since it posts the outcome to the UI thread. It carries ids
    // instead of pointers, because the run may have moved or ended by then.
    auto finish = [post, id, slot_index, utterance_end](voice::TranscribeOutcome outcome) {
        post([id, slot_index, utterance_end,
              outcome = std::move(outcome)](VoiceController& self) mutable {
            self.voice_segment_done(id, slot_index, utterance_end, std::move(outcome));
        });
    };
    // Arguments that could not be built are reported like a failed answer, so the slot and the
    // count are closed in the same place.
    if (!args) {
        voice::TranscribeOutcome failed;
        failed.error = args.error();
        finish(std::move(failed));
        return;
    }
    ExecRequest request{port, std::move(scope), std::string(voice::kTranscribePath),
                        core::JsonValue(std::move(*args))};
    // With the default call this runs on a background thread, so it touches nothing of the
    // controller and hands the outcome to `finish`.
    exec_(std::move(request), [finish](ExecResult result) {
        voice::TranscribeOutcome outcome = voice::map_transcribe_outcome(result);
        if (detail::voice_debug())
            std::fprintf(stderr, "[voice] transcribe outcome %s\n", describe(outcome).c_str());
        finish(std::move(outcome));
    });
}

// Closes one slot with its answer, commits what can be committed and tries to settle the run. It
// serves both the active run and stopped ones; an answer whose run has been dropped causes a
// redraw and nothing else.
void VoiceController::voice_segment_done(std::uint64_t id, std::size_t slot_index,
                                         bool utterance_end, voice::TranscribeOutcome outcome) {
    auto cache = voice_clip_cache();
    const VopRuntimeStore* store = window_.voice_store();
    const std::string locale = store ? store->page_session().locale() : std::string();
    VoiceRun* run = find_run(id);
    if (!run) {
        window_.voice_redraw();
        return;
    }
    // The count is unsigned, so the guard keeps it from wrapping below 0.
    if (run->in_flight > 0) run->in_flight -= 1;
    if (slot_index >= run->slots.size()) {
        window_.voice_redraw();
        return;
    }
    const std::string key = run->key;
    // Set for failures as well, so a failed slot does not look as if its answer were still
    // outstanding.
    run->slots[slot_index].done = true;
    if (outcome.ok) {
        SegSlot& slot = run->slots[slot_index];
        slot.ok = true;
        slot.text = std::string(runtime::trim_unicode_whitespace(outcome.text));
        // Without a raw transcript the trimmed text is used for both.
        slot.raw_text = !outcome.raw_transcript.empty() ? outcome.raw_transcript : slot.text;
        slot.language = outcome.language;
        // An answer that leaves these empty keeps what earlier segments reported.
        if (!outcome.language.empty()) run->detected_language = outcome.language;
        if (!outcome.model.empty()) run->model = outcome.model;
        if (!outcome.polish_model.empty()) run->polish_model = outcome.polish_model;
        // The "Transcribing..." status goes away with the last outstanding answer. A stopping run
        // is left to voice_settle, which resets the status itself.
        if (!run->is_chat && run->in_flight == 0 && !run->stopping)
            if (auto* ui = voice_ui_mut(key)) {
                if (run->live) {
                    ui->status = voice::VoiceStatus{"Listening...", false};
                } else {
                    ui->status.reset();
                }
            }
        // Copied, because `slot` must not be used after the commit; the run is looked up again for
        // the same reason.
        const std::string trimmed = slot.text;
        voice_commit(id);
        run = find_run(id);
        if (run && slot_index < run->slots.size()) {
            const SegSlot& committed = run->slots[slot_index];
            if (!committed.wav_name.empty() && cache) {
                // The cursor has passed the slot without using it, so the clip store gets an empty
                // text with the raw transcript. A slot still waiting for an earlier answer is not
                // dropped and keeps its text.
                const bool dropped = run->commit_cursor > slot_index && !committed.used;
                cache->complete_segment(run->clip_id, committed.wav_name,
                                        dropped ? std::string() : committed.text,
                                        committed.raw_text);
            }
            // The decision is asked for when an utterance in an input has ended with some text,
            // and the node has an event to fire. The detected language is preferred over the
            // configured one.
            if (!run->is_chat && utterance_end && !trimmed.empty() && store) {
                const VopJsonNode* node = store->find_node_by_id(run->target.node_id);
                if (node && node->events &&
                    (node->events->contains("send") || node->events->contains("submit"))) {
                    std::string language = !run->detected_language.empty() ? run->detected_language
                                                                           : run->config.language;
                    voice_decide(id, voice_field_value(run->target), trimmed, std::move(language),
                                 run->vad.silence_cut_ms);
                }
            }
        }
    } else {
        std::string message;
        // A transport failure hides the detailed error; otherwise the daemon's own message is
        // shown, and a general one if that is empty. A chat's general texts are translated, an
        // input's are not.
        if (outcome.transport) {
            message = run->is_chat ? std::string(voice::copy::tr("Network error", locale))
                                   : "Disconnected";
        } else if (!outcome.error.empty()) {
            message = outcome.error;
        } else {
            message = run->is_chat ? std::string(voice::copy::tr("Transcription failed", locale))
                                   : "Voice transcription failed";
        }
        SegSlot& slot = run->slots[slot_index];
        slot.error = message;
        if (cache) cache->set_error(run->clip_id, message);
        if (auto* ui = voice_ui_mut(key)) {
            if (!run->is_chat) {
                ui->status = voice::VoiceStatus{message, true};
            } else if (!slot.wav_name.empty()) {
                // All segments of a run share one clip, so several failures add a single entry.
                // Without retained audio there is no clip to list, and the chat shows a passing
                // notice instead.
                const bool known = std::ranges::any_of(
                    ui->failures, [&](const auto& f) { return f.clip_id == run->clip_id; });
                if (!known) ui->failures.push_back(voice::RetainedFailure{run->clip_id, message});
            } else {
                ui->status = voice::VoiceStatus{message, true};
                stamp_notice(*ui);
            }
        }
        // Committed after a failure too: voice_settle waits until the cursor has passed every
        // slot, this one included.
        voice_commit(id);
    }
    voice_refresh_vault(key);
    // Has no effect while the run is still recording or other answers are outstanding; the last
    // answer of a stopped run settles it here.
    voice_settle(id);
    window_.voice_redraw();
}

}  // namespace voice_controller
