// The voice actions: what a press of a voice control (or Enter) means for the target's runs at
// that moment, and the two actions handled here, the clip-list toggle and clearing clips.

#include <algorithm>
#include "ui/executor.hpp"
#include "voice/voice_settings.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "runtime/store.hpp"

namespace voice_controller {

namespace {

using Code = voice::VoiceAction::Code;

bool is_retrying_info(const voice::VoiceUi& ui) {
    return ui.status && !ui.status->error && ui.status->text == kRetryingStatus;
}

}  // namespace

// Removes only the informational retrying status; an error or any other text stays for the user to
// see.
void clear_stale_retrying_status(voice::VoiceUi& ui) {
    if (is_retrying_info(ui)) ui.status.reset();
}

// Decides from three facts about the target: whether the active run is its own, whether that run
// is still running, and whether an earlier stopped run of it is pending. A pending run blocks new
// starts for the same target, so its late transcript cannot mix with a fresh recording.
void VoiceController::voice_action(voice::VoiceTarget target, voice::VoiceAction action) {
    const std::string key = target.key();
    const bool has_run = active_run && active_run->key == key;
    bool pending = false;
    for (const auto& [id, run] : stopped_runs)
        if (run.key == key) pending = true;
    // A run in its stop grace still counts as running, so another press reaches stop_run again and
    // ends the grace early.
    const bool running =
        has_run && (active_run->capture.has_value() || active_run->stop_deadline.has_value());

    // For a chat, a voiceMode of "live" decides at once; any other voiceMode falls through to
    // voice.mode, and without that the run is not live. For a node, a missing voice property is
    // normalized as if it were true.
    auto start_live_flag = [&] {
        auto [type, props] = voice_props(target);
        if (target.is_chat()) {
            if (const auto* mode = props.find("voiceMode"); mode && mode->is_string())
                if (mode->as_string() == "live") return true;
            if (const auto* v = props.find("voice"); v && v->is_object())
                if (const auto* mode = v->find("mode"); mode && mode->is_string())
                    return mode->as_string() == "live";
            return false;
        }
        const core::JsonValue* voice = props.find("voice");
        const core::JsonValue fallback(true);
        const auto config = voice::VoiceConfig::normalize(voice ? voice : &fallback, props);
        return config.mode == voice::VoiceMode::Live;
    };

    switch (action.code) {
        case Code::Mic:
        case Code::Confirm:
            // Mic and Confirm both stop a running run, but only Mic may start one. A run that is
            // present but no longer running is left alone.
            if (has_run) {
                if (running) stop_run(false);
            } else if (action.code == Code::Mic && !pending) {
                const bool live = start_live_flag();
                voice_start(std::move(target), live);
            }
            break;
        case Code::Live:
            // A live run is stopped. A chat run that is not live turns live in place and keeps its
            // recording, whereas a node's run is cancelled and started afresh as live.
            if (has_run) {
                VoiceRun& run = *active_run;
                if (run.live && running) {
                    stop_run(false);
                } else if (target.is_chat() && running) {
                    run.live = true;
                    if (run.segmenter) run.segmenter->set_live(true);
                    if (auto* ui = voice_ui_mut(key)) ui->live = true;
                } else if (!pending && running) {
                    // Cancelling resets active_run, so the reference `run` must not be used after
                    // this call.
                    voice_cancel_target(key);
                    voice_start(std::move(target), true);
                }
            } else if (!pending) {
                voice_start(std::move(target), true);
            }
            break;
        case Code::Cancel:
            if (has_run || pending) voice_cancel_target(key);
            break;
        case Code::Send:
            if (has_run && running) stop_run(true);
            break;
        case Code::SubmitNow: {
            // Takes the text the field holds now, whether or not a run exists.
            std::string value = voice_field_value(target);
            voice_submit_with_instant(target, std::move(value), std::nullopt, {}, 2);
            break;
        }
        case Code::ToggleVault:
            toggle_vault(target);
            break;
        case Code::RetryClip:
            voice_retry(target, action.clip_id);
            break;
        case Code::ClearClips:
            clear_clips(target);
            break;
    }
    window_.voice_redraw();
}

// Stops the active run, either after a grace period or at once. Only a chat run stopped without
// sending gets the grace, and only once: with 300 ms, a first call at 1000 sets the deadline to
// 1300 and returns, and a second call at 1100 finds the deadline set and finalizes immediately.
void VoiceController::stop_run(bool send) {
    if (!active_run) return;
    VoiceRun& run = *active_run;
    // Only ever raised here, so a plain stop that follows does not withdraw a requested send.
    if (send) run.send_requested = true;
    const std::uint32_t grace = run.vad.stop_grace_ms;
    if (grace > 0 && run.is_chat && !send && !run.stop_deadline) {
        run.stop_deadline = ui::Executor::current().now() + std::chrono::milliseconds(grace);
        if (auto* ui = voice_ui_mut(run.key)) {
            ui->phase = voice::kPhaseFinishing;
            ui->live = false;
        }
        return;
    }
    if (send)
        if (auto* ui = voice_ui_mut(run.key)) ui->send_pending = true;
    voice_finalize_stop(run.id);
}

void VoiceController::toggle_vault(const voice::VoiceTarget& target) {
    const std::string key = target.key();
    std::vector<voice::ClipMeta> rows;
    // Without a cache the rows stay empty, and the list cannot open.
    if (auto cache = voice_clip_cache()) rows = vault_rows_for(*cache, key);
    voice::VoiceUi* ui = voice_ui_mut(key);
    if (!ui) return;
    const bool has_rows = !rows.empty();
    ui->vault = std::move(rows);
    // An open list closes whatever it holds; a closed one opens only when there are rows to show.
    // The rows are refreshed in both cases.
    ui->vault_open = ui->vault_open ? false : has_rows;
}

// The scope depends on the target: for a node, the clips of all node targets go, while for a chat
// only those of its own key do.
void VoiceController::clear_clips(const voice::VoiceTarget& target) {
    const std::string key = target.key();
    auto cache = voice_clip_cache();
    VopRuntimeStore* store = window_.voice_store();
    if (!target.is_chat()) {
        if (cache) {
            // The retry marks go first, because the clip ids can be listed only while the cache
            // still holds them.
            for (const auto& clip : cache->list())
                if (clip.target.starts_with("node:")) retrying_clips.erase(clip.id);
            cache->clear_prefix("node:");
        } else {
            // With no cache there is no telling which marks belong to nodes, so all are dropped,
            // those of chats included.
            retrying_clips.clear();
        }
        if (!store) return;
        for (const auto& [entry_key, ui] : store->text_fields().voice_ui()) {
            // The target's own entry is cleared even if its key lacks the node prefix.
            if (!ui || (entry_key != key && !entry_key.starts_with("node:"))) continue;
            ui->failures.clear();
            ui->vault.clear();
            ui->vault_open = false;
            clear_stale_retrying_status(*ui);
        }
        return;
    }
    const voice::VoiceUi* existing = nullptr;
    if (store)
        if (auto it = store->text_fields().voice_ui().find(key);
            it != store->text_fields().voice_ui().end())
            existing = it->second.get();
    if (cache) {
        // A set, because a clip may be both a shown failure and a cached entry: failures a and b
        // with cached b and c give a, b and c, each removed once.
        std::set<std::string> ids;
        if (existing)
            for (const auto& failure : existing->failures) ids.insert(failure.clip_id);
        for (const auto& clip : cache->list())
            if (clip.target == key) ids.insert(clip.id);
        for (const auto& id : ids) {
            retrying_clips.erase(id);
            cache->remove(id);
        }
    } else if (existing) {
        // The shown failures are then the only source of clip ids.
        for (const auto& failure : existing->failures) retrying_clips.erase(failure.clip_id);
    }
    if (voice::VoiceUi* ui = voice_ui_mut(key)) {
        ui->failures.clear();
        ui->vault.clear();
        ui->vault_open = false;
        clear_stale_retrying_status(*ui);
    }
}

}  // namespace voice_controller
