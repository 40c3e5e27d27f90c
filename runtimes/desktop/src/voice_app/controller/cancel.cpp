// Cancelling runs: every run of the window when the page or user changes, the runs of one
// target, the runs of the chat docks, and the runs whose target left the page. A cancelled run
// is dropped at once; its answers still in flight find no run and change nothing.

#include <algorithm>

#include "voice_app/controller/voice_controller.hpp"
#include "runtime/store.hpp"

namespace voice_controller {

namespace {

void stop_run_capture(VoiceRun& run) {
    run.stop_capture();
}

}  // namespace

// Clears what belongs to a run. Failures and the clip list stay, since they describe stored clips
// that outlast it.
void VoiceController::reset_ui(std::string_view key) {
    if (auto* ui = voice_ui_mut(key)) {
        ui->phase = voice::kPhaseIdle;
        ui->live = false;
        ui->send_pending = false;
        ui->status.reset();
        ui->levels.clear();
    }
}

// Unlike the narrower cancels below, this leaves the runs' clips in the cache.
void VoiceController::voice_cancel_all() {
    ++voice_epoch;
    retrying_clips.clear();
    for (VoiceRun& run : cancel_runs_for_navigation(active_run, stopped_runs, stop_run_capture))
        reset_ui(run.key);
    // The retry marks are gone by now, so a retrying status left in either the current or the
    // stashed store would have no retry behind it.
    for (VopRuntimeStore* store : {window_.voice_store(), window_.voice_stashed_store()}) {
        if (!store) continue;
        for (const auto& [key, ui] : store->text_fields().voice_ui())
            if (ui) clear_stale_retrying_status(*ui);
    }
    window_.voice_redraw();
}

// Ends the active run and the stopped runs of one key. The key must not be a view into a run's own
// string, because it is still used after those runs are destroyed.
void VoiceController::voice_cancel_target(std::string_view key) {
    std::vector<std::pair<std::string, bool>> clips;
    auto take = [&](VoiceRun& run) {
        run.stop_capture();
        // The clip id and failure state are copied out here, as the run is destroyed right after.
        clips.emplace_back(run.clip_id, run.has_failed_slot());
    };
    if (active_run && active_run->key == key) {
        take(*active_run);
        active_run.reset();
    }
    // Ids are collected first because erasing from the map inside a loop over it would invalidate
    // the iterator.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, run] : stopped_runs)
        if (run.key == key) ids.push_back(id);
    for (std::uint64_t id : ids) {
        take(stopped_runs.at(id));
        stopped_runs.erase(id);
    }
    // A clip with a failed slot is kept so that it can still be retried; an empty id means there
    // is no clip to remove.
    if (auto cache = voice_clip_cache())
        for (const auto& [clip_id, failed] : clips)
            if (!clip_id.empty() && !failed) cache->remove(clip_id);
    reset_ui(key);
    voice_refresh_vault(key);
    window_.voice_redraw();
}

void VoiceController::voice_cancel_dock_chat() {
    // The cancelled runs are returned by the helper, so their keys and clip ids can still be read
    // below.
    auto runs = cancel_dock_runs(
        active_run, stopped_runs, [](const VoiceRun& run) { return run.target.is_dock(); },
        stop_run_capture);
    if (auto cache = voice_clip_cache())
        for (const VoiceRun& run : runs)
            if (!run.clip_id.empty() && !run.has_failed_slot()) cache->remove(run.clip_id);
    for (const VoiceRun& run : runs) {
        reset_ui(run.key);
        voice_refresh_vault(run.key);
    }
    window_.voice_redraw();
}

// A node target needs its field to be visible. A dock target needs the dock open on the same
// channel, and any other chat needs a surface matching in both key and channel, so switching
// channel counts as leaving.
bool VoiceController::target_mounted(const voice::VoiceTarget& target,
                                     const std::unordered_set<std::string>& fields,
                                     const std::vector<ActiveChatSurface>& surfaces) const {
    if (!target.is_chat()) return fields.contains(target.node_id);
    const VopRuntimeStore* store = window_.voice_store();
    if (target.is_dock())
        return store && store->chat_dock().is_open() &&
               store->active_dock_channel_slug() == target.channel;
    return std::ranges::any_of(surfaces, [&](const ActiveChatSurface& s) {
        return s.key == target.surface && s.channel == target.channel;
    });
}

void VoiceController::voice_prune_unmounted_targets() {
    if (!active_run && stopped_runs.empty()) return;
    const VopRuntimeStore* store = window_.voice_store();
    // Without a store no target can be on the page, so every run goes.
    if (!store) {
        voice_cancel_all();
        return;
    }
    const auto fields = store->collect_visible_voice_field_ids();
    const auto surfaces = store->collect_active_chat_surfaces();
    // Keys are copied and kept unique, because each cancel destroys runs. An active and a stopped
    // run with the same key need one call, which ends both.
    std::vector<std::string> keys;
    if (active_run && !target_mounted(active_run->target, fields, surfaces))
        keys.push_back(active_run->key);
    for (const auto& [id, run] : stopped_runs)
        if (!target_mounted(run.target, fields, surfaces) &&
            std::ranges::find(keys, run.key) == keys.end())
            keys.push_back(run.key);
    for (const auto& key : keys) voice_cancel_target(key);
}

}  // namespace voice_controller
