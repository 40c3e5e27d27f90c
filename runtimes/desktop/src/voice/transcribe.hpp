#pragma once

// The client side of transcription: the payload built for a segment, its validation into the
// transcribe action's arguments, the context prompt and language hint of a chat composer, the
// mapping of the daemon's answer or failure into an outcome, and the dictation metadata.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace voice {

struct VoiceConfig;

inline constexpr std::string_view kTranscribePath = "/dev/ai/.actions/transcribe";
inline constexpr std::string_view kNotConfiguredText =
    "Voice transcription is not configured: enable an AI source with speech-to-text under "
    "/admin/ai";

struct TranscribeOutcome {
    bool ok = false;
    std::string text;
    std::string raw_transcript;
    std::string language;
    std::string model;
    std::string polish_model;
    std::string error;
    bool not_configured = false;
    bool transport = false;

    friend bool operator==(const TranscribeOutcome&, const TranscribeOutcome&) = default;
};

core::JsonObject transcribe_event_payload(std::string_view audio_base64, std::string_view mime_type,
                                          std::string_view language, std::string_view prompt,
                                          const std::optional<core::JsonValue>& polish);
std::expected<core::JsonObject, std::string> transcribe_exec_args(const core::JsonObject& payload,
                                                                  const VoiceConfig& config);
// `result` is what the exec request gave: the answer's `data`, or an error message.
TranscribeOutcome map_transcribe_outcome(const std::expected<core::JsonValue, std::string>& result);
std::string chat_context_prompt(std::string_view channel, const std::vector<std::string>& messages);
// Two lower-case letters from `voiceLang`, or empty.
std::string chat_lang_hint(const core::JsonObject& props);
core::JsonObject dictation_metadata(const VoiceConfig& config, std::string_view detected_language,
                                    std::string_view model, std::string_view polish_model,
                                    std::string_view raw_text, std::string_view text,
                                    std::uint64_t duration_ms, std::uint64_t segment_count,
                                    bool live);

}  // namespace voice
