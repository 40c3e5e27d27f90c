#pragma once

// The voice settings of one target, the voice-activity parameters of a run and the voice UI state
// of a target, all computed from a node's props. Pure: no I/O.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "voice/clip_record.hpp"
#include "core/json.hpp"

namespace voice {

enum class VoiceMode : std::uint8_t { Push, Live, Both };

struct VoiceConfig {
    bool enabled = false;
    // "off", "server" or "browser".
    std::string engine = "off";
    VoiceMode mode = VoiceMode::Both;
    std::string language = "auto";
    std::string vocab_hint;
    // A boolean, or the string "local" or "fast".
    std::optional<core::JsonValue> polish;
    bool instant_send = false;
    bool vault = false;

    // `voice` is the target's `voice` value, or the caller's substitute when it has none.
    static VoiceConfig normalize(const core::JsonValue* voice, const core::JsonObject& props);
};

// True when `voice` asks for it (true, an object, "server" or "browser"), the field is enabled
// and editable, its `format` is not "json", and its kind (the first present of `type`,
// `inputType`, `kind`) is a text kind; a field that names no kind counts as text.
bool input_voice_enabled(const core::JsonObject& props);
// Absent props offer voice; `voice` or `features.voice` set to false, "off", "browser" or an
// object disabling it or choosing the browser engine takes it away.
bool chat_voice_enabled(const core::JsonObject* props);

struct VadParams {
    std::optional<float> zcr_max;
    std::optional<std::uint32_t> min_speech_ms;
    std::uint32_t frame_ms = 0;
    float threshold = 0;
    std::uint32_t chunk_max_ms = 0;
    std::uint32_t dictation_pause_ms = 0;
    std::uint32_t silence_cut_ms = 0;
    std::uint32_t silent_recycle_ms = 0;
    // 0: no limit.
    std::uint32_t max_total_ms = 0;
    std::uint32_t stop_grace_ms = 0;
    bool chat = false;
    bool rollover = false;

    static VadParams chat_preset(const core::JsonObject& props);
    static VadParams primitive_preset(const core::JsonObject& props);
};

struct RetainedFailure {
    std::string clip_id;
    std::string error;
};

struct VoiceStatus {
    std::string text;
    bool error = false;
};

// Phases of a target's run.
inline constexpr std::uint8_t kPhaseIdle = 0;
inline constexpr std::uint8_t kPhaseStarting = 1;
inline constexpr std::uint8_t kPhaseListening = 2;
inline constexpr std::uint8_t kPhaseFinishing = 3;
inline constexpr std::uint8_t kPhaseTranscribing = 4;

}  // namespace voice

// The voice UI state of one target key, kept in the runtime store (which names it without a
// namespace) and written only by the voice controller.
struct VoiceUi {
    std::vector<float> levels;
    std::vector<voice::ClipMeta> vault;
    std::vector<voice::RetainedFailure> failures;
    std::optional<voice::VoiceStatus> status;
    std::optional<std::chrono::steady_clock::time_point> notice_at;
    std::uint64_t elapsed_ms = 0;
    bool live = false;
    bool near_limit = false;
    bool permission_denied = false;
    bool send_pending = false;
    bool vault_open = false;
    std::uint8_t phase = voice::kPhaseIdle;

    // One entry per clip: a new failure for a known clip replaces its error text.
    void retain_failure(std::string clip_id, std::string error);
};

namespace voice {
using ::VoiceUi;
}  // namespace voice
