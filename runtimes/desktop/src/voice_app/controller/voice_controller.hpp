#pragma once

// The voice controller of one page window: its runs (the active one and the stopped ones still
// transcribing), the clip retries in flight, the run counter and the voice epoch, and every
// operation that starts, feeds, commits, stops, settles, cancels and submits them. It lives on
// the UI thread; the capture tick is an executor timer, exec calls go through an injectable
// function, and every result comes back by run id and slot index.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "voice/clip_record.hpp"
#include "voice/clip_store.hpp"
#include "voice/transcribe.hpp"
#include "voice_app/controller/voice_run.hpp"
#include "voice_app/controller/voice_window.hpp"

class VopRuntimeStore;
struct ActiveChatSurface;

namespace voice_controller {

// What Enter does in a chat composer while voice may work on it.
enum class ChatEnterAction : std::uint8_t { Send = 0, ConfirmVoice = 1, Hold = 2 };

inline constexpr std::string_view kRetryingStatus = "Retrying transcription...";

// ---- targets and clip scopes ----
// The voice record of a target key, made and kept in the store on first use.
voice::VoiceUi& voice_record(VopRuntimeStore& store, std::string_view key);
std::optional<std::string> clip_cache_origin_key(std::uint16_t port, bool peer_view,
                                                 bool daemon_page, bool isolated);
// The node id inside a page chat surface key ("{page}::chat::{id}::{position}").
std::optional<std::string_view> chat_node_id(std::string_view surface_key);
// Whether `input_id` may receive the text that the voice field `source_id` mirrors: a live
// native editor, visible on the page, and an enabled, editable, non-hidden text field.
bool is_valid_target_input(const VopRuntimeStore& store, std::string_view source_id,
                           std::string_view input_id);
bool is_valid_target_input_node(const VopRuntimeStore& store, std::string_view source_id,
                                std::string_view input_id);

// ---- capture tick ----
// The chat near-limit warning: near the maximum total when there is one, else near the chunk
// maximum of the current segment. Never for input runs.
bool near_limit_warning(const voice::VadParams& vad, std::uint64_t captured_ms,
                        std::uint64_t segment_ms);

// ---- transcription ----
// Compact JSON text of `value`, an object's string "audio" shortened to its length and digest.
std::string redact_audio(const core::JsonValue& value);
// The `applyResult` steps and `reloadOnSuccess` paths of a voice exec: the node's first.
std::pair<std::vector<VopEventStep>, std::vector<std::string>> extract_voice_exec_hooks(
    const VopEventStep& step, const core::JsonObject* props);

// ---- vaults ----
std::vector<voice::ClipMeta> vault_rows_for(const voice::ClipCache& cache, std::string_view key);
void hydrate_vaults_and_retained(VopRuntimeStore& store, const std::vector<voice::ClipMeta>& clips,
                                 const std::set<std::string>& active,
                                 const std::set<std::string>& retrying);
// Removes an information status "Retrying transcription..." that no retry owns any more.
void clear_stale_retrying_status(voice::VoiceUi& ui);

// ---- clip retry ----
struct RetryJob;
struct RetryBatchOutcome;
// Claims the clip for one retry; false for an empty id or one already being retried.
bool try_begin_retry(std::set<std::string>& retrying, std::string_view clip_id);
// Whether a retry's result may still be written: same voice epoch, same app, page, sign-in view
// and daemon page as when it was asked, and a target that still takes text.
bool is_retry_completion_valid(std::uint64_t current_epoch, std::uint64_t started_epoch,
                               const VopRuntimeStore* store, std::string_view package,
                               std::string_view page, bool sign_in,
                               const std::optional<std::string>& daemon_page,
                               const voice::VoiceTarget& target);
// The clip's non-blank slot texts, trimmed, in sequence order.
std::vector<std::string> slot_parts_from_meta(const voice::ClipMeta& clip);
struct MergedRetryTexts {
    std::vector<std::string> parts;
    std::vector<std::string> raws;
    // The retry's own non-blank texts, in sequence order.
    std::vector<std::string> new_texts;
};
// The clip's slot texts with the retried ones put over them by sequence number.
MergedRetryTexts merged_parts_and_raws(const voice::ClipMeta& clip,
                                       const std::vector<voice::RetriedSlot>& results);

class VoiceController {
public:
    explicit VoiceController(VoiceWindow& window, ExecCall exec = {});
    // Stops the active run's microphone; every run goes with the controller.
    ~VoiceController();
    VoiceController(const VoiceController&) = delete;
    VoiceController& operator=(const VoiceController&) = delete;

    // ---- state ----
    std::optional<VoiceRun> active_run;
    std::map<std::uint64_t, VoiceRun> stopped_runs;
    std::set<std::string> retrying_clips;
    std::uint64_t run_counter = 0;
    std::uint64_t voice_epoch = 0;
    // Wall clock in milliseconds since the Unix epoch (clip ids and creation times).
    std::function<std::uint64_t()> wall_ms;

    // The active run with this id, else the stopped run with it.
    VoiceRun* find_run(std::uint64_t id);

    // ---- targets ----
    // The target node's type and a copy of its props (with the effective "disabled").
    std::pair<std::string, core::JsonObject> voice_props(const voice::VoiceTarget& target) const;
    // The store's entry for the key, created when missing; none without a store.
    voice::VoiceUi* voice_ui_mut(std::string_view key);
    std::optional<voice::ClipCache> voice_clip_cache() const;

    // ---- actions ----
    void voice_action(voice::VoiceTarget target, voice::VoiceAction action);

    // ---- start ----
    void voice_start(voice::VoiceTarget target, bool live);
    void voice_capture_started(std::uint64_t id,
                               std::expected<voice_capture::Capture, std::string> result);
    void voice_permission_denied(std::uint64_t id);

    // ---- capture tick ----
    void voice_spawn_ticker(std::uint64_t id);
    // One tick; true keeps the ticker going.
    bool voice_tick(std::uint64_t id);

    // ---- transcription and commit ----
    void voice_send_segment(std::uint64_t id, voice::Segment segment);
    void voice_segment_done(std::uint64_t id, std::size_t slot, bool utterance_end,
                            voice::TranscribeOutcome outcome);
    void voice_commit(std::uint64_t id);
    std::string voice_field_value(const voice::VoiceTarget& target) const;
    bool voice_apply_value(const voice::VoiceTarget& target, std::string_view value,
                           std::string_view raw, core::JsonValue dictation);
    void voice_dispatch(std::string_view node_id, std::vector<VopEventStep> steps,
                        core::JsonObject args);

    // ---- live decisions and clip retry ----
    void voice_decide(std::uint64_t id, std::string accumulated, std::string latest,
                      std::string language, std::uint32_t silence_ms);
    void voice_retry(const voice::VoiceTarget& target, std::string clip_id);

    // ---- stop and settle ----
    void voice_finalize_stop(std::uint64_t id);
    void voice_settle(std::uint64_t id);

    // ---- vaults ----
    void voice_sync_vaults();
    void voice_refresh_vault(std::string_view key);
    std::set<std::string> active_unfailed_clip_ids() const;

    // ---- cancellation ----
    void voice_cancel_all();
    void voice_cancel_target(std::string_view key);
    void voice_cancel_dock_chat();
    void voice_prune_unmounted_targets();

    // ---- submit ----
    // `instant_mode`: 0 no instant send, 1 instant send, 2 the node's own setting.
    void voice_submit_with_instant(const voice::VoiceTarget& target, std::string value,
                                   std::optional<core::JsonValue> dictation, std::string raw,
                                   std::uint8_t instant_mode);
    ChatEnterAction chat_enter_action_for(std::string_view surface_key,
                                          std::string_view channel) const;

private:
    // Sets the entry's notice time and arms the one redraw that takes the notice down once it
    // has shown for its six seconds: nothing else may draw the idle window again.
    void stamp_notice(voice::VoiceUi& ui);
    void retry_complete(const RetryJob& job, RetryBatchOutcome outcome);
    void apply_decision(std::uint64_t id, std::uint64_t seq, bool chat,
                        const std::string& decision);
    void stop_run(bool send);
    void toggle_vault(const voice::VoiceTarget& target);
    void clear_clips(const voice::VoiceTarget& target);
    void request_permission(std::uint64_t id);
    void reset_ui(std::string_view key);
    bool target_mounted(const voice::VoiceTarget& target,
                        const std::unordered_set<std::string>& fields,
                        const std::vector<ActiveChatSurface>& surfaces) const;
    // Runs `fn` on the UI thread while the controller and its window exist.
    std::function<void(std::function<void(VoiceController&)>)> ui_poster();

    VoiceWindow& window_;
    ExecCall exec_;
    // Background callbacks hold this weakly; it dies with the controller.
    std::shared_ptr<VoiceController*> self_;
};

}  // namespace voice_controller
