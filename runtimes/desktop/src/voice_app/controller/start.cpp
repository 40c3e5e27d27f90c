// Starting a run: the previous run of the window ends, the target's settings are read, the run
// becomes the active one and the microphone is obtained, asking the user when needed. The
// answer and the capture come back to the run by its id.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "ui/executor.hpp"
#include "voice/voice_settings.hpp"
#include "voice_app/controller/controller_util.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "runtime/store.hpp"

namespace voice_controller {

namespace {

// Chat composers show this fixed text where an input shows the specific reason.
constexpr std::string_view kCannotRecord = "无法录音";
constexpr std::string_view kBrowserUnavailable = "Browser speech recognition is unavailable";

// The user's answer travels once; a continuation dropped unanswered counts as a refusal.
class PermissionSender {
public:
    explicit PermissionSender(std::function<void(bool)> deliver) : deliver_(std::move(deliver)) {}
    // Does nothing when an answer was already sent, because send() has emptied `deliver_` by then.
    ~PermissionSender() { send(false); }
    void send(bool granted) {
        std::function<void(bool)> deliver;
        {
            // The callback is taken out under the lock, so of two racing answers one finds it
            // empty. It is called after the lock is released, so it can take its time or drop the
            // sender without holding the mutex.
            std::lock_guard lock(mutex_);
            deliver = std::exchange(deliver_, nullptr);
        }
        if (deliver) deliver(granted);
    }

private:
    std::mutex mutex_;
    std::function<void(bool)> deliver_;
};

}  // namespace

// Runs on the UI thread and ends the window's previous run before any check on the new one, so a
// start that is then refused still leaves the old run stopped. Up to the point where `active_run`
// is set, a refusal just returns; after that, the outcome arrives through voice_capture_started or
// voice_permission_denied.
void VoiceController::voice_start(voice::VoiceTarget target, bool live) {
    const Instant now = ui::Executor::current().now();
    if (active_run) {
        // The old run is dropped, not settled: it is not moved to `stopped_runs`, so answers still
        // on their way find no run and voice_segment_done discards them.
        VoiceRun old = std::move(*active_run);
        active_run.reset();
        old.stop_capture();
        // A clip with a failed slot is kept, so its audio is still there after the failure.
        if (auto cache = voice_clip_cache();
            cache && !old.clip_id.empty() && !old.has_failed_slot())
            cache->remove(old.clip_id);
        if (auto* ui = voice_ui_mut(old.key)) {
            ui->phase = voice::kPhaseIdle;
            ui->live = false;
            ui->send_pending = false;
            ui->status.reset();
            ui->levels.clear();
        }
        voice_refresh_vault(old.key);
        window_.voice_redraw();
    }

    // Taken now because `target` is moved into the run further down.
    const std::string key = target.key();
    const bool chat = target.is_chat();
    const VopRuntimeStore* store = window_.voice_store();
    if (window_.voice_daemon_port() == 0 || window_.voice_window_peer() ||
        (store && store->page_session().peer())) {
        std::fprintf(stderr, "kel-desktop: voice capture refused on embedded/peer view (%s)\n",
                     window_.voice_window_key().c_str());
        if (auto* ui = voice_ui_mut(key)) {
            ui->status = voice::VoiceStatus{
                std::string(chat ? kCannotRecord : voice_capture::kMicUnavailable), true};
            if (chat) stamp_notice(*ui);
        }
        return;
    }

    auto [type, props] = voice_props(target);
    // A disabled target is refused without a message.
    if (const auto* disabled = props.find("disabled");
        disabled && disabled->is_bool() && disabled->as_bool())
        return;

    auto browser_refusal = [&] {
        if (auto* ui = voice_ui_mut(key)) {
            ui->status = voice::VoiceStatus{std::string(kBrowserUnavailable), true};
            if (chat) stamp_notice(*ui);
        }
    };
    // A chat with voice turned off stays silent, except when its `voice` prop asks for "browser":
    // then the composer says why nothing happens.
    if (chat && !voice::chat_voice_enabled(&props)) {
        if (const auto* v = props.find("voice"); v && v->is_string() && v->as_string() == "browser")
            browser_refusal();
        return;
    }

    // An explicit `voice` prop wins. Without one, a chat counts as "server" and a voice-input as
    // true; another node type passes null, leaving normalize to decide from the props alone.
    std::optional<core::JsonValue> voice_value;
    if (const auto* v = props.find("voice")) {
        voice_value = *v;
    } else if (chat) {
        voice_value = core::JsonValue("server");
    } else if (type == "voice-input") {
        voice_value = core::JsonValue(true);
    }
    voice::VoiceConfig config =
        voice::VoiceConfig::normalize(voice_value ? &*voice_value : nullptr, props);
    if (!config.enabled) return;
    if (config.engine == "browser") {
        browser_refusal();
        return;
    }

    VoiceRun run;
    run.key = key;
    run.is_chat = chat;
    if (chat) {
        run.vad = voice::VadParams::chat_preset(props);
        // Chat audio is retained unless one of the two props is false; an input follows its config
        // instead.
        run.retain_audio = !detail::is_json_false(props.find("voiceVault")) &&
                           !detail::is_json_false(props.find("retainVoiceAudio"));
    } else {
        run.vad = voice::VadParams::primitive_preset(props);
        run.retain_audio = config.vault;
    }
    // Each start takes a new id, and later callbacks compare it with the active run, so a late
    // answer to an earlier start cannot touch this one.
    run.id = ++run_counter;
    run.base_text = voice_field_value(target);
    run.started_unix_ms = wall_ms();
    run.capture_buf = voice_capture::new_buf();
    run.started_at = now;
    // Start time and run id together: a run with id 3 started at 1700000000000 gets
    // "vi_1700000000000_3". The id keeps two runs from the same millisecond apart.
    run.clip_id = "vi_" + std::to_string(run.started_unix_ms) + "_" + std::to_string(run.id);
    // The moves come last, since the presets, the retention choice and the field value above still
    // read from these objects.
    run.config = std::move(config);
    run.props = std::move(props);
    run.target = std::move(target);
    run.live = live;
    const std::uint64_t id = run.id;
    active_run = std::move(run);

    if (auto* ui = voice_ui_mut(key)) {
        ui->phase = voice::kPhaseStarting;
        ui->live = live;
        ui->elapsed_ms = 0;
        ui->levels.clear();
        ui->send_pending = false;
        ui->notice_at.reset();
        if (chat) {
            ui->status.reset();
        } else {
            ui->status = voice::VoiceStatus{"Requesting microphone...", false};
        }
    }

    // Only an undetermined permission waits for the user; the other cases continue within this
    // call.
    switch (voice_capture::mic_permission()) {
        case voice_capture::MicPermission::Undetermined:
            request_permission(id);
            break;
        case voice_capture::MicPermission::Granted:
            voice_capture_started(id, voice_capture::start_mic(active_run->capture_buf));
            break;
        default:
            voice_permission_denied(id);
            break;
    }
}

// Asks the user and returns at once. The sender is shared with the callback handed to the capture
// layer, so if that callback is destroyed unanswered, the sender's destructor reports a refusal
// and the run does not stay in its starting phase.
void VoiceController::request_permission(std::uint64_t id) {
    auto post = ui_poster();
    auto sender = std::make_shared<PermissionSender>([post, id](bool granted) {
        post([id, granted](VoiceController& self) {
            // The run may have been replaced while the question was open. The microphone is opened
            // after this check, so a late consent starts no recording for a run that is gone.
            if (!self.active_run || self.active_run->id != id) return;
            if (granted) {
                self.voice_capture_started(id,
                                           voice_capture::start_mic(self.active_run->capture_buf));
            } else {
                self.voice_permission_denied(id);
            }
            self.window_.voice_redraw();
        });
    });
    voice_capture::request_mic_permission([sender](bool granted) { sender->send(granted); });
}

// Takes over the capture, or ends the run when there is none. The result is owned by this call, so
// returning early for a stale id also releases the microphone.
void VoiceController::voice_capture_started(
    std::uint64_t id, std::expected<voice_capture::Capture, std::string> result) {
    if (!active_run || active_run->id != id) return;  // releasing the capture stops its tap
    const std::string key = active_run->key;
    const bool chat = active_run->is_chat;
    const bool live = active_run->live;
    if (!result) {
        // `key`, `chat` and `live` were copied above because the run is gone from here on.
        active_run.reset();
        if (auto* ui = voice_ui_mut(key)) {
            ui->phase = voice::kPhaseIdle;
            ui->live = false;
            if (chat) {
                ui->status = voice::VoiceStatus{std::string(kCannotRecord), true};
                stamp_notice(*ui);
            } else {
                std::string text = result.error().empty()
                                       ? std::string(voice_capture::kMicUnavailable)
                                       : result.error();
                ui->status = voice::VoiceStatus{std::move(text), true};
            }
        }
        window_.voice_redraw();
        return;
    }
    active_run->capture = std::move(*result);
    // The clock restarts here, so the time spent on the permission question does not count as
    // recording.
    active_run->started_at = ui::Executor::current().now();
    if (auto* ui = voice_ui_mut(key)) {
        ui->phase = voice::kPhaseListening;
        ui->permission_denied = false;
        if (!chat && live) {
            ui->status = voice::VoiceStatus{"Listening (hands-free)...", false};
        } else {
            ui->status.reset();
        }
    }
    // Started after the capture is stored, because voice_tick ends the ticker for a run without
    // one.
    voice_spawn_ticker(id);
    window_.voice_redraw();
}

// Ends the run before any audio was captured. A chat gets a flag instead of a status text; the
// flag is cleared by the next capture that starts.
void VoiceController::voice_permission_denied(std::uint64_t id) {
    if (!active_run || active_run->id != id) return;
    VoiceRun run = std::move(*active_run);
    active_run.reset();
    if (auto* ui = voice_ui_mut(run.key)) {
        ui->phase = voice::kPhaseIdle;
        ui->live = false;
        if (run.is_chat) {
            ui->permission_denied = true;
        } else {
            ui->status = voice::VoiceStatus{"Microphone permission denied", true};
        }
    }
    window_.voice_redraw();
}

}  // namespace voice_controller
