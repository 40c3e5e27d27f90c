// Clip retry: every stored WAV of a clip is transcribed again, one request after the other off
// the UI thread, and the new texts are merged with what the clip already had. The result is
// written only while the window's voice epoch and the page it was asked on are unchanged and the
// target still takes text; otherwise it is dropped and leftover "Retrying" statuses are swept.

#include <algorithm>
#include <map>
#include <memory>

#include "net/hox/hox_answers.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/executor.hpp"
#include "voice/text_rules.hpp"
#include "voice/transcribe.hpp"
#include "voice/voice_settings.hpp"
#include "voice_app/controller/controller_util.hpp"
#include "voice_app/controller/voice_controller.hpp"

namespace voice_controller {

namespace {

// Reported when a stored WAV cannot be read. It is a non-empty error, so retry_complete shows it
// unchanged instead of choosing a fallback text.
constexpr std::string_view kUnreadableClip = "Saved audio clip could not be read";
// Serves two dictation cases: a transport failure, which carries no message, and a batch that ran
// without error but left no text to write.
constexpr std::string_view kRetryFailed = "Retry failed";

std::string trimmed(std::string_view text) {
    return std::string(runtime::trim_unicode_whitespace(text));
}

// One WAV of the clip waiting to be sent. The seq and file name outlive the bytes, because they
// label the RetriedSlot built from the answer.
struct SlotAudio {
    std::uint64_t seq = 0;
    std::string wav;
    std::string bytes;
};

// The result is nullopt without a daemon session, so a session that appears or ends during the
// retry also makes the before and after values differ.
std::optional<std::string> daemon_page_path(const VopRuntimeStore& store) {
    if (!store.page_session().daemon_session()) return std::nullopt;
    return store.page_session().daemon_session()->page_request;
}

// The clip's audio files in sequence order: slot WAVs keyed by their seq, then legacy segment
// names keyed by their position; a file named twice is listed once.
std::vector<std::pair<std::uint64_t, std::string>> clip_audio_files(const voice::ClipMeta& clip) {
    std::vector<std::pair<std::uint64_t, std::string>> files;
    auto listed = [&](const std::string& name) {
        return std::ranges::any_of(files, [&](const auto& f) { return f.second == name; });
    };
    // Slots go first so that a file listed in both places keeps its slot's seq. With slot 2 naming
    // "b.wav" and segments "a.wav", "b.wav", the result is a at 0 and b at 2, not b at 1.
    for (const auto& slot : clip.slots)
        if (slot.wav && !listed(*slot.wav)) files.emplace_back(slot.seq, *slot.wav);
    for (std::size_t i = 0; i < clip.segments.size(); ++i)
        if (!listed(clip.segments[i])) files.emplace_back(i, clip.segments[i]);
    // Stability matters when a slot seq equals a segment position: the slot's file then stays
    // ahead of the legacy one.
    std::ranges::stable_sort(files, {}, &std::pair<std::uint64_t, std::string>::first);
    return files;
}

}  // namespace

// Everything a retry needs once it has left the UI thread, captured at the start. The epoch,
// package, page, sign_in and daemon_page fields are compared with the live store again before
// anything is written.
struct RetryJob {
    std::string clip_id;
    voice::VoiceTarget target;
    std::string key;
    bool chat = false;
    std::uint64_t started_epoch = 0;
    std::string package;
    std::string page;
    bool sign_in = false;
    std::optional<std::string> daemon_page;
    std::string ui_language;
    std::uint16_t port = 0;
    RpcScope scope;
    voice::VoiceConfig config;
    std::vector<SlotAudio> audio;
    bool read_failed = false;
};

// What a batch hands back. Results and error can both be set: if the second of three WAVs fails,
// results holds the first and error the reason. No error means the batch reached its end, and an
// empty error string means a transport failure whose wording retry_complete picks.
struct RetryBatchOutcome {
    std::vector<voice::RetriedSlot> results;
    std::string model;
    std::optional<std::string> error;
};

// Claims the clip by inserting its id. The insert reports whether the id was new, so a second
// claim on the same clip fails until the id is erased, and an empty id is refused.
bool try_begin_retry(std::set<std::string>& retrying, std::string_view clip_id) {
    if (clip_id.empty()) return false;
    return retrying.insert(std::string(clip_id)).second;
}

// Decides whether a finished retry may still write. It checks cheap global state first, then the
// page identity, then that the target itself still exists in the form the retry started with.
bool is_retry_completion_valid(std::uint64_t current_epoch, std::uint64_t started_epoch,
                               const VopRuntimeStore* store, std::string_view package,
                               std::string_view page, bool sign_in,
                               const std::optional<std::string>& daemon_page,
                               const voice::VoiceTarget& target) {
    // The null check has to precede the other tests, since they all dereference the store.
    if (current_epoch != started_epoch || !store) return false;
    if (store->bundle().app_name != package || store->page_session().current_page() != page ||
        store->page_session().is_login_view() != sign_in)
        return false;
    if (daemon_page_path(*store) != daemon_page) return false;
    if (!target.is_chat()) {
        const auto visible = store->collect_visible_voice_field_ids();
        if (!visible.contains(target.node_id)) return false;
        const VopJsonNode* node = store->find_node_by_id(target.node_id);
        if (!node) return false;
        // A dictation field may mirror its text into another input. Without a mirror id the
        // visible field is enough; with one, that input must be visible too and still be a valid
        // target for this node.
        const auto mirror = runtime::PropReader(*node, *store).raw_text("targetInputId");
        if (!mirror || mirror->empty()) return true;
        return visible.contains(std::string(*mirror)) &&
               is_valid_target_input_node(*store, target.node_id, *mirror);
    }
    // The dock can stay open while its channel changes, so being open is not enough: the active
    // slug must match, or the text would land in another conversation.
    if (target.is_dock())
        return store->chat_dock().is_open() && store->active_dock_channel_slug() == target.channel;
    if (!store->chat_dock().composers().contains(target.surface)) return false;
    // Surface key and channel must match on the same surface, because a surface can be reused for
    // a different channel.
    return std::ranges::any_of(store->collect_active_chat_surfaces(), [&](const auto& s) {
        return s.key == target.surface && s.channel == target.channel;
    });
}

// Gives the clip's earlier texts in seq order, trimmed and without blanks. retry_complete passes
// them as the old parts when it rebuilds the editor value.
std::vector<std::string> slot_parts_from_meta(const voice::ClipMeta& clip) {
    auto slots = clip.slots;
    std::ranges::stable_sort(slots, {}, &voice::ClipSlot::seq);
    std::vector<std::string> parts;
    for (const auto& slot : slots)
        if (slot.text)
            if (std::string t = trimmed(*slot.text); !t.empty()) parts.push_back(std::move(t));
    return parts;
}

// Overlays retried texts on the clip's stored ones, keyed by seq. If slot 0 holds "hello" and a
// retry of seq 1 returns "world", parts becomes "hello", "world" while new_texts is just "world".
// Parts and raws stay the same length and order.
MergedRetryTexts merged_parts_and_raws(const voice::ClipMeta& clip,
                                       const std::vector<voice::RetriedSlot>& results) {
    std::map<std::uint64_t, std::pair<std::string, std::string>> by_seq;
    auto text_and_raw = [](std::string_view text, std::string_view raw) {
        std::string t = trimmed(text);
        std::string r = trimmed(raw);
        // A missing raw transcript falls back to the cleaned text, so the raws have no gaps.
        if (r.empty()) r = t;
        return std::pair{std::move(t), std::move(r)};
    };
    for (const auto& slot : clip.slots) {
        if (!slot.text || trimmed(*slot.text).empty()) continue;
        by_seq[slot.seq] = text_and_raw(*slot.text, slot.raw_text.value_or(""));
    }
    MergedRetryTexts out;
    auto sorted = results;
    std::ranges::stable_sort(sorted, {}, &voice::RetriedSlot::seq);
    for (const auto& result : sorted) {
        // A blank answer is skipped rather than stored, so it cannot wipe out text the slot
        // already had.
        if (trimmed(result.text).empty()) continue;
        auto entry = text_and_raw(result.text, result.raw_text);
        out.new_texts.push_back(entry.first);
        by_seq[result.seq] = std::move(entry);
    }
    // With no slot text and no retried text, the clip's whole transcript stands in as one new
    // part. If that is blank too, the lists stay empty, which callers detect through them.
    if (by_seq.empty()) {
        out.new_texts.clear();
        if (std::string t = trimmed(clip.transcript); !t.empty()) {
            out.parts = {t};
            out.raws = {t};
            out.new_texts = {t};
        }
        return out;
    }
    for (auto& [seq, entry] : by_seq) {
        out.parts.push_back(std::move(entry.first));
        out.raws.push_back(std::move(entry.second));
    }
    return out;
}

// Captures the job, claims the clip, reads its audio and starts the batch in the background. The
// outcome comes back through the poster to retry_complete, which releases the claim.
void VoiceController::voice_retry(const voice::VoiceTarget& target, std::string clip_id) {
    const std::string key = target.key();
    auto cache = voice_clip_cache();
    if (!cache) return;
    VopRuntimeStore* store = window_.voice_store();
    // Without an explicit clip, the retry takes the first failure retained for this target.
    if (clip_id.empty() && store)
        if (auto it = store->text_fields().voice_ui().find(key);
            it != store->text_fields().voice_ui().end() && it->second &&
            !it->second->failures.empty())
            clip_id = it->second->failures.front().clip_id;
    if (retrying_clips.contains(clip_id)) return;
    const auto clip = cache->get(clip_id);
    if (!clip || !store) return;

    auto job = std::make_shared<RetryJob>();
    job->package = store->bundle().app_name;
    job->page = store->page_session().current_page();
    job->sign_in = store->page_session().is_login_view();
    job->daemon_page = daemon_page_path(*store);
    job->scope = store->rpc_scope();
    job->port = window_.voice_daemon_port();
    // The claim comes after the early returns, since retry_complete is what erases the id and a
    // return past this point would leave the clip marked as retrying.
    if (!try_begin_retry(retrying_clips, clip_id)) return;
    job->clip_id = clip_id;
    job->target = target;
    job->key = key;
    job->chat = target.is_chat();
    job->started_epoch = voice_epoch;

    // A target without its own `voice` setting retries with the defaults of its kind.
    auto [type, props] = voice_props(target);
    core::JsonValue voice_value =
        job->chat ? core::JsonValue(std::string("server")) : core::JsonValue(true);
    if (const auto* v = props.find("voice")) voice_value = *v;
    job->config = voice::VoiceConfig::normalize(&voice_value, props);
    job->ui_language = store->page_session().locale();

    if (voice::VoiceUi* ui = voice_ui_mut(key)) {
        if (job->chat)
            ui->status.reset();
        else
            ui->status = voice::VoiceStatus{std::string(kRetryingStatus), false};
    }

    // One unreadable file fails the whole retry before any request is sent, so the remaining files
    // are not read.
    for (auto& [seq, name] : clip_audio_files(*clip)) {
        auto bytes = cache->read_segment(name);
        if (!bytes) {
            job->read_failed = true;
            break;
        }
        job->audio.push_back({seq, std::move(name), std::move(*bytes)});
    }

    // The batch: one request at a time, each sent from the previous one's answer; the first
    // failure ends it, so later segments are never sent.
    struct Batch {
        std::shared_ptr<RetryJob> job;
        ExecCall exec;
        std::function<void(RetryBatchOutcome)> finish;
        RetryBatchOutcome outcome;
        std::size_t next = 0;
        std::string language;

        // Sends the WAV at next, or finishes when none is left. The shared pointer captured by
        // each callback keeps the batch alive between requests.
        static void step(const std::shared_ptr<Batch>& self) {
            if (self->next >= self->job->audio.size()) {
                self->finish(std::move(self->outcome));
                return;
            }
            SlotAudio& audio = self->job->audio[self->next];
            const core::JsonObject payload = voice::transcribe_event_payload(
                runtime::base64_encode(audio.bytes), "audio/wav", self->language, "", std::nullopt);
            auto args = voice::transcribe_exec_args(payload, self->job->config);
            if (!args) {
                self->outcome.error = args.error();
                self->finish(std::move(self->outcome));
                return;
            }
            ExecRequest request{self->job->port, self->job->scope,
                                std::string(voice::kTranscribePath),
                                core::JsonValue(std::move(*args))};
            self->exec(std::move(request), [self](ExecResult result) {
                const voice::TranscribeOutcome got = voice::map_transcribe_outcome(result);
                // The index has not moved since the request went out, so this is the same WAV that
                // was sent.
                SlotAudio& done = self->job->audio[self->next];
                if (!got.ok) {
                    // Transport failures are passed on as an empty string, which retry_complete
                    // turns into a message suited to the target.
                    self->outcome.error = got.transport ? std::string() : got.error;
                    self->finish(std::move(self->outcome));
                    return;
                }
                std::string text = trimmed(got.text);
                std::string raw = trimmed(got.raw_transcript);
                if (raw.empty()) raw = text;
                self->outcome.results.push_back(
                    voice::RetriedSlot{done.seq, done.wav, std::move(text), std::move(raw)});
                // The last non-empty model name wins, so an answer without one does not erase an
                // earlier name.
                if (!got.model.empty()) self->outcome.model = got.model;
                done.bytes.clear();
                self->next += 1;
                ui::Executor::current().background([self] { step(self); });
            });
        }
    };
    auto post = ui_poster();
    auto batch = std::make_shared<Batch>();
    batch->job = job;
    batch->exec = exec_;
    // "auto" is sent as an empty language; a specific setting is passed through as it is.
    batch->language = job->config.language == "auto" ? std::string() : job->config.language;
    // Captures the job but not the batch: the batch owns this function, so holding the batch here
    // would form a reference cycle that never frees.
    batch->finish = [post, job](RetryBatchOutcome outcome) {
        job->audio.clear();
        post([job, outcome = std::move(outcome)](VoiceController& self) mutable {
            self.retry_complete(*job, std::move(outcome));
        });
    };
    ui::Executor::current().background([batch] {
        if (batch->job->read_failed) {
            batch->outcome.error = std::string(kUnreadableClip);
            batch->finish(std::move(batch->outcome));
            return;
        }
        Batch::step(batch);
    });
}

void VoiceController::retry_complete(const RetryJob& job, RetryBatchOutcome outcome) {
    // The claim is released before the validity check, so a dropped result still leaves the clip
    // free to be retried.
    const bool owned = retrying_clips.erase(job.clip_id) > 0;
    VopRuntimeStore* store = window_.voice_store();
    if (!owned || !is_retry_completion_valid(voice_epoch, job.started_epoch, store, job.package,
                                             job.page, job.sign_in, job.daemon_page, job.target)) {
        // The sweep waits until no retry is in flight, as it would otherwise clear the status of
        // one still running. The stashed store is swept too, since the field may have moved there.
        if (retrying_clips.empty())
            for (VopRuntimeStore* s : {store, window_.voice_stashed_store()})
                if (s)
                    for (const auto& [k, ui] : s->text_fields().voice_ui())
                        if (ui) clear_stale_retrying_status(*ui);
        window_.voice_redraw();
        return;
    }
    auto cache = voice_clip_cache();
    // The clip is fetched again because it may have changed or been removed while the requests
    // ran.
    const auto clip = cache ? cache->get(job.clip_id) : std::nullopt;
    if (!clip) {
        voice_refresh_vault(job.key);
        window_.voice_redraw();
        return;
    }
    const std::vector<std::string> old_parts = slot_parts_from_meta(*clip);

    if (!outcome.error) {
        const MergedRetryTexts merged = merged_parts_and_raws(*clip, outcome.results);
        if (!merged.parts.empty()) {
            const std::string value = voice::reconstruct_retry_editor_value(
                job.chat, voice_field_value(job.target), clip->base_prefix, old_parts, merged.parts,
                merged.new_texts);
            core::JsonValue metadata;
            if (!job.chat) {
                core::JsonObject m;
                m.insert_or_assign("modality", "voice-dictation");
                m.insert_or_assign("provider", "server-stt");
                if (!outcome.model.empty()) m.insert_or_assign("model", outcome.model);
                metadata = core::JsonValue(std::move(m));
            }
            // If the value cannot be applied, the early return skips the removal below and the
            // clip stays available for another retry.
            if (!voice_apply_value(job.target, value, detail::join_with_space(merged.raws),
                                   std::move(metadata))) {
                if (voice::VoiceUi* ui = voice_ui_mut(job.key)) clear_stale_retrying_status(*ui);
                window_.voice_redraw();
                return;
            }
        }
        cache->remove(job.clip_id);
        if (voice::VoiceUi* ui = voice_ui_mut(job.key)) {
            std::erase_if(ui->failures, [&](const auto& f) { return f.clip_id == job.clip_id; });
            if (merged.parts.empty() && !job.chat)
                ui->status = voice::VoiceStatus{std::string(kRetryFailed), true};
            else
                ui->status.reset();
        }
    } else {
        std::string failure = *outcome.error;
        if (failure.empty())
            failure = job.chat
                          ? std::string(voice::copy::tr("Transcription failed", job.ui_language))
                          : std::string(kRetryFailed);
        if (!outcome.results.empty()) {
            // The finished slots are recorded along with the failure. The text is held back only
            // when the call returns a value that is false; a call that returns no value still lets
            // it through.
            auto recorded = cache->record_partial_retry(job.clip_id, outcome.results, failure);
            if (!recorded || *recorded) {
                const MergedRetryTexts merged = merged_parts_and_raws(*clip, outcome.results);
                if (!merged.new_texts.empty()) {
                    const std::string value = voice::reconstruct_retry_editor_value(
                        job.chat, voice_field_value(job.target), clip->base_prefix, old_parts,
                        merged.parts, merged.new_texts);
                    voice_apply_value(job.target, value, detail::join_with_space(merged.raws),
                                      core::JsonValue());
                }
            }
        } else {
            // Nothing was transcribed, so only the clip's error changes and the editor text is
            // left alone.
            cache->set_error(job.clip_id, failure);
        }
        if (voice::VoiceUi* ui = voice_ui_mut(job.key)) {
            // Chat keeps one failure entry per clip, updated in place on a repeat. A dictation
            // field has a single status, which the new failure replaces.
            if (job.chat) {
                auto it =
                    std::ranges::find(ui->failures, job.clip_id, &voice::RetainedFailure::clip_id);
                if (it != ui->failures.end())
                    it->error = failure;
                else
                    ui->failures.push_back(voice::RetainedFailure{job.clip_id, failure});
            } else {
                ui->status = voice::VoiceStatus{failure, true};
            }
        }
    }
    voice_refresh_vault(job.key);
    window_.voice_redraw();
}

}  // namespace voice_controller
