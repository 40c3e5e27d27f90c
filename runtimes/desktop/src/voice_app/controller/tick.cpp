// The capture tick: every 64 ms, on the UI thread, the run's captured audio goes through its
// segmenter; the level meter, running time and near-limit warning are written; finished
// segments go out for transcription; and the run is finalized when its microphone stopped, its
// stop grace ran out or it reached its maximum length.

#include <algorithm>
#include <chrono>

#include "ui/executor.hpp"
#include "voice_app/controller/voice_controller.hpp"

namespace voice_controller {

namespace {

constexpr std::chrono::milliseconds kTickInterval{64};

}  // namespace

// Warns in the last part of a chat limit. A total limit of 60000 ms has a window of 12000 ms, so
// the warning begins at 48000; one of 200000 is capped at 25000. Without a total limit the current
// segment is measured: a chunk limit of 10000 warns from 8200. The subtraction is signed, so going
// past the limit keeps the warning on.
bool near_limit_warning(const voice::VadParams& vad, std::uint64_t captured_ms,
                        std::uint64_t segment_ms) {
    if (!vad.chat) return false;
    if (vad.max_total_ms != 0) {
        const std::int64_t window =
            std::clamp<std::int64_t>(std::int64_t(vad.max_total_ms) * 2 / 10, 120, 25000);
        return std::int64_t(vad.max_total_ms) - std::int64_t(captured_ms) <= window;
    }
    if (vad.chunk_max_ms < 1000) return false;
    const std::int64_t window =
        std::clamp<std::int64_t>(std::int64_t(vad.chunk_max_ms) * 18 / 100, 150, 2000);
    return std::int64_t(vad.chunk_max_ms) - std::int64_t(segment_ms) <= window;
}

// A one-shot timer that is set again after a tick returns true, so ticks of a run do not overlap
// and the chain ends with the run.
void VoiceController::voice_spawn_ticker(std::uint64_t id) {
    std::weak_ptr<VoiceController*> weak = self_;
    ui::Executor::current().after(window_.voice_context(), kTickInterval, [weak, id] {
        auto self = weak.lock();
        if (self && (*self)->voice_tick(id)) (*self)->voice_spawn_ticker(id);
    });
}

// One step of the capture; the result says whether another tick should follow. The run is checked
// after pruning, since its target may have just gone.
bool VoiceController::voice_tick(std::uint64_t id) {
    voice_prune_unmounted_targets();
    if (!active_run || active_run->id != id || !active_run->capture) return false;
    VoiceRun& run = *active_run;

    const bool engine_stopped = !run.capture->is_running();
    voice_capture::Drained drained = voice_capture::drain(run.capture_buf);
    if (drained.error) {
        // Copied because `run` must not be used after the cancel. The error is written after it
        // too, so the cancel cannot overwrite the message.
        const std::string key = run.key;
        voice_cancel_target(key);
        if (auto* ui = voice_ui_mut(key)) ui->status = voice::VoiceStatus{*drained.error, true};
        return false;
    }

    // The segmenter needs a sample rate, so it waits for the first chunk that has one; until then
    // the elapsed time stays 0.
    if (!run.segmenter) {
        auto first =
            std::ranges::find_if(drained.chunks, [](const auto& c) { return c.rate != 0; });
        if (first != drained.chunks.end())
            run.segmenter.emplace(run.vad, run.live, first->rate, run.is_chat ? 32 : 16);
    }
    std::vector<voice::SegmenterEvent> events;
    if (run.segmenter) {
        for (const auto& chunk : drained.chunks) {
            auto produced = run.segmenter->push_at_rate(chunk.samples, chunk.rate);
            std::ranges::move(produced, std::back_inserter(events));
        }
    }

    std::vector<float> levels;
    std::uint64_t captured_ms = 0;
    bool near = false;
    if (run.segmenter) {
        levels = run.segmenter->levels();
        captured_ms = run.segmenter->elapsed_ms();
        // The open segment's length in samples becomes milliseconds: 24000 samples at 16000 per
        // second are 1500 ms.
        near = near_limit_warning(run.segmenter->params(), captured_ms,
                                  run.segmenter->segment_len() * 1000 / run.segmenter->rate());
    }
    const bool deadline_passed =
        run.stop_deadline && ui::Executor::current().now() >= *run.stop_deadline;
    if (auto* ui = voice_ui_mut(run.key)) {
        ui->elapsed_ms = captured_ms;
        ui->levels = std::move(levels);
        ui->near_limit = near;
    }

    // Reaching the limit is just noted here, so the segments cut in the same batch are sent before
    // the run is finalized.
    bool max_total = false;
    for (auto& event : events) {
        if (event.kind == voice::SegmenterEvent::Kind::Segment && event.segment) {
            voice_send_segment(id, std::move(*event.segment));
        } else if (event.kind == voice::SegmenterEvent::Kind::MaxTotalReached) {
            max_total = true;
        }
    }
    if (engine_stopped || deadline_passed || max_total) voice_finalize_stop(id);
    window_.voice_redraw();
    // False once finalizing has stopped the capture or moved the run away, which ends the ticker.
    return active_run && active_run->id == id && active_run->capture.has_value();
}

}  // namespace voice_controller
