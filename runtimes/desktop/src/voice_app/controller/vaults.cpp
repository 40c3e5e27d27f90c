// Clip vaults: the clip rows and retained chat failures that the voice UI draws, rebuilt from
// the clip store for one target key or for the whole window. Input targets share one list of
// every input clip; a chat target lists its own clips.

#include <algorithm>
#include "voice_app/controller/voice_controller.hpp"
#include "runtime/store.hpp"

namespace voice_controller {

namespace {

// A key's kind is decided by its prefix alone. A key that starts with neither "node:" nor "chat:"
// still gets a vault of its own clips by exact match, but no failures are built for it.
bool is_input_key(std::string_view key) {
    return key.starts_with("node:");
}
bool is_chat_key(std::string_view key) {
    return key.starts_with("chat:");
}

// Either a segment or one slot with a stored WAV is enough; a clip with neither is kept out of the
// failures.
bool has_audio(const voice::ClipMeta& clip) {
    if (!clip.segments.empty()) return true;
    return std::ranges::any_of(clip.slots,
                               [](const voice::ClipSlot& s) { return s.wav.has_value(); });
}

// Reads the record's current rows and failures, so call it only after both have been rebuilt.
bool owns_retry(const voice::VoiceUi& ui, const std::set<std::string>& retrying) {
    for (const auto& row : ui.vault)
        if (retrying.contains(row.id)) return true;
    for (const auto& failure : ui.failures)
        if (retrying.contains(failure.clip_id)) return true;
    return false;
}

}  // namespace

std::vector<voice::ClipMeta> vault_rows_for(const voice::ClipCache& cache, std::string_view key) {
    std::vector<voice::ClipMeta> rows;
    for (auto& clip : cache.list()) {
        // For an input key the clip's exact target is ignored: "node:a" also gets the clips of
        // "node:b", while "chat:x" gets only its own.
        if (is_input_key(key) ? is_input_key(clip.target) : clip.target == key)
            rows.push_back(std::move(clip));
    }
    return rows;
}

void hydrate_vaults_and_retained(VopRuntimeStore& store, const std::vector<voice::ClipMeta>& clips,
                                 const std::set<std::string>& active,
                                 const std::set<std::string>& retrying) {
    const auto& entries = store.text_fields().voice_ui();
    for (const auto& [key, ui] : entries) {
        if (!ui) continue;
        // The loop below appends, so without this a second call would double the chat rows, and a
        // target whose clips are gone would keep its old ones.
        ui->vault.clear();
        ui->failures.clear();
    }
    std::vector<voice::ClipMeta> input_clips;
    for (const auto& clip : clips) {
        if (is_input_key(clip.target)) {
            input_clips.push_back(clip);
        } else {
            voice_record(store, clip.target).vault.push_back(clip);
        }
    }
    // Called only to create missing records, so that the next loop can hand the shared list to
    // each input target that has a clip.
    for (const auto& clip : input_clips) voice_record(store, clip.target);
    for (const auto& [key, ui] : entries)
        if (ui && is_input_key(key)) ui->vault = input_clips;
    // Walks backwards, so failures stand in the reverse of clip order: chat clips A, B, C with B
    // active give C, A.
    for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
        if (!is_chat_key(it->target) || active.contains(it->id) || !has_audio(*it)) continue;
        voice::VoiceUi& ui = voice_record(store, it->target);
        if (std::ranges::none_of(ui.failures, [&](const auto& f) { return f.clip_id == it->id; }))
            ui.failures.push_back(voice::RetainedFailure{it->id, it->error});
    }
    const bool any_input_retrying =
        std::ranges::any_of(input_clips, [&](const auto& c) { return retrying.contains(c.id); });
    for (const auto& [key, ui] : entries) {
        if (!ui) continue;
        if (ui->vault.empty()) ui->vault_open = false;
        // Input records share one list, so one retried input clip keeps the status on all of them.
        const bool keeps = is_input_key(key) ? any_input_retrying : owns_retry(*ui, retrying);
        if (!keeps) clear_stale_retrying_status(*ui);
    }
}

std::set<std::string> VoiceController::active_unfailed_clip_ids() const {
    std::set<std::string> ids;
    // A run with a failed slot is left out, which lets its clip show up among the failures while
    // the run still exists.
    if (active_run && !active_run->has_failed_slot()) ids.insert(active_run->clip_id);
    for (const auto& [id, run] : stopped_runs)
        if (!run.has_failed_slot()) ids.insert(run.clip_id);
    return ids;
}

void VoiceController::voice_refresh_vault(std::string_view key) {
    std::vector<voice::ClipMeta> rows;
    // Without a cache the rows stay empty, so the matching vaults below are emptied and closed;
    // voice_sync_vaults instead returns and leaves them as they were.
    if (auto cache = voice_clip_cache()) rows = vault_rows_for(*cache, key);
    const std::set<std::string> active = active_unfailed_clip_ids();
    const std::set<std::string> retrying = retrying_clips;
    // The result is unused: the call makes sure the key has an entry for the loop below to find.
    voice_ui_mut(key);
    VopRuntimeStore* store = window_.voice_store();
    if (!store) return;
    const bool input = is_input_key(key);
    const bool any_retrying =
        input && std::ranges::any_of(rows, [&](const auto& r) { return retrying.contains(r.id); });
    for (const auto& [entry_key, ui] : store->text_fields().voice_ui()) {
        // Refreshing one input key rewrites every input entry, which keeps their shared list
        // equal; any other key touches only its own entry.
        if (!ui || !(entry_key == key || (input && is_input_key(entry_key)))) continue;
        ui->vault = rows;
        if (rows.empty()) ui->vault_open = false;
        if (is_chat_key(entry_key)) {
            ui->failures.clear();
            for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                if (it->target == entry_key && !active.contains(it->id) && has_audio(*it))
                    ui->failures.push_back(voice::RetainedFailure{it->id, it->error});
        }
        const bool keeps = is_input_key(entry_key) ? any_retrying : owns_retry(*ui, retrying);
        if (!keeps) clear_stale_retrying_status(*ui);
    }
}

void VoiceController::voice_sync_vaults() {
    auto cache = voice_clip_cache();
    if (!cache) return;
    // One list serves every target, so all the vaults are rebuilt from the same set of clips.
    const std::vector<voice::ClipMeta> clips = cache->list();
    const std::set<std::string> active = active_unfailed_clip_ids();
    const std::set<std::string> retrying = retrying_clips;
    if (VopRuntimeStore* store = window_.voice_store())
        hydrate_vaults_and_retained(*store, clips, active, retrying);
}

}  // namespace voice_controller
