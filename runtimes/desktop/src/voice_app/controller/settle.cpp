// Stopping a run normally: the microphone stops, the last audio goes through the segmenter and
// out for transcription, and the run settles once every answer is back and committed: its
// target returns to idle, chat runs that heard nothing say so, the vault is refreshed, and an
// instant-send run submits its target.

#include <algorithm>
#include "ui/executor.hpp"
#include "voice/text_rules.hpp"
#include "voice/transcribe.hpp"
#include "voice_app/controller/controller_util.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace voice_controller {

// Ends the active run `id`; a call for any other id does nothing. The microphone stops before the
// buffer is drained, so the drain takes in the last samples. With nothing in flight the run
// settles at once; otherwise it moves to `stopped_runs`, where find_run still reaches it for its
// answers while `active_run` is free for the next start.
void VoiceController::voice_finalize_stop(std::uint64_t id) {
    if (!active_run || active_run->id != id) return;
    VoiceRun& run = *active_run;
    run.stop_capture();
    run.stop_deadline.reset();
    voice_capture::Drained drained = voice_capture::drain(run.capture_buf);
    std::vector<voice::Segment> segments;
    // No tick may have seen audio yet, for instance when the stop comes within 64 ms of the start,
    // so the segmenter is made here from the first chunk with a sample rate. Without such a chunk
    // there is nothing to send.
    if (!run.segmenter) {
        for (const auto& chunk : drained.chunks) {
            if (chunk.rate == 0) continue;
            run.segmenter.emplace(run.vad, run.live, chunk.rate, 0);
            break;
        }
    }
    if (run.segmenter) {
        for (const auto& chunk : drained.chunks)
            for (auto& event : run.segmenter->push_at_rate(chunk.samples, chunk.rate))
                if (event.kind == voice::SegmenterEvent::Kind::Segment && event.segment)
                    segments.push_back(std::move(*event.segment));
        // Speech still open at the stop has had no pause to end it; the segmenter hands it over
        // here.
        if (auto last = run.segmenter->stop()) segments.push_back(std::move(*last));
    }
    // Set before the segments go out and before voice_settle is called, which ignores a run that
    // is not stopping.
    run.stopping = true;
    const std::string key = run.key;
    for (auto& segment : segments) voice_send_segment(id, std::move(segment));

    bool chat = false;
    bool idle = true;
    // The run is looked up again by id, since sending segments also commits silent ones.
    if (active_run && active_run->id == id) {
        chat = active_run->is_chat;
        idle = active_run->in_flight == 0;
    }
    if (auto* ui = voice_ui_mut(key)) {
        ui->live = false;
        if (idle) {
            ui->phase = voice::kPhaseIdle;
        } else {
            ui->phase = voice::kPhaseTranscribing;
            if (!chat) ui->status = voice::VoiceStatus{"Transcribing...", false};
        }
    }
    if (idle) {
        voice_settle(id);
    } else if (active_run && active_run->id == id) {
        stopped_runs.insert_or_assign(id, std::move(*active_run));
        active_run.reset();
    }
}

// Tried again as answers come in; it returns until the run is stopping, its capture is gone,
// nothing is in flight and the commit cursor has passed the last slot. With three slots and the
// cursor at 2, it still waits. The run is moved out of its holder first, so a second call finds
// nothing and the run settles once.
void VoiceController::voice_settle(std::uint64_t id) {
    VoiceRun* found = find_run(id);
    if (!found || !found->stopping) return;
    if (found->capture || found->in_flight != 0 || found->commit_cursor < found->slots.size())
        return;
    VoiceRun run = std::move(*found);
    if (active_run && active_run->id == id) {
        active_run.reset();
    } else {
        stopped_runs.erase(id);
    }

    const VopRuntimeStore* store = window_.voice_store();
    const std::string locale = store ? store->page_session().locale() : std::string();
    const bool any_text =
        std::ranges::any_of(run.slots, [](const SegSlot& s) { return s.ok && !s.text.empty(); });
    const bool any_failed = run.has_failed_slot();
    bool instant = run.config.instant_send || run.send_requested;
    if (run.is_chat && !instant)
        if (const auto* v = run.props.find("voiceInstantSend"); v && v->is_bool() && v->as_bool())
            instant = true;

    if (auto* ui = voice_ui_mut(run.key)) {
        ui->phase = voice::kPhaseIdle;
        ui->live = false;
        ui->send_pending = false;
        ui->levels.clear();
        if (run.is_chat) {
            // Silent segments count here too: voice_send_segment gives them a slot without sending
            // them, so a run of pure silence has slots but no text.
            if (!any_failed && !any_text && !run.live && !run.slots.empty() && !instant) {
                ui->status = voice::VoiceStatus{
                    std::string(voice::copy::tr("No speech detected", locale)), true};
                stamp_notice(*ui);
            }
        } else if (!any_failed) {
            // After a failure the message written by voice_segment_done stays on the input.
            ui->status.reset();
        }
    }
    voice_refresh_vault(run.key);

    if (any_text && instant) {
        // The field's current value is submitted rather than the joined answers, so text that
        // stood there before the run goes along.
        std::string value = voice_field_value(run.target);
        if (!runtime::trim_unicode_whitespace(value).empty()) {
            const std::string raws = detail::join_with_space(run.raws);
            std::optional<core::JsonValue> metadata;
            if (!run.is_chat) {
                metadata = core::JsonValue(voice::dictation_metadata(
                    run.config, run.detected_language, run.model, run.polish_model, raws,
                    detail::join_with_space(run.parts), detail::run_elapsed_ms(run),
                    run.parts.size(), run.live));
            }
            std::string raw = voice::join_transcript(run.base_text, raws);
            voice_submit_with_instant(run.target, std::move(value), std::move(metadata),
                                      std::move(raw), run.config.instant_send ? 1 : 0);
        }
    }
    window_.voice_redraw();
}

}  // namespace voice_controller
