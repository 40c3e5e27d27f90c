/*
 * Prepares speech-to-text requests and interprets their results. A payload is built from the
 * recorded audio and options, then checked and reduced to the arguments of the call, with the
 * voice configuration filling gaps; the result or error text is finally mapped to one outcome.
 * Errors that merely report silence become successes without text, so they must be recognised
 * before real failures are sorted. Further helpers derive a vocabulary prompt from recent chat
 * messages, a language hint from chat properties and the metadata stored with a dictation. The
 * functions keep no state between calls.
 */
#include "voice/transcribe.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "voice/voice_settings.hpp"
#include "voice/voice_text.hpp"
#include "runtime/unicode_letter.hpp"
#include "runtime/unicode_text.hpp"

namespace voice {

namespace {

// Counts base64 characters, not audio bytes: four characters carry three bytes, so the limit
// stands for 6,291,456 bytes of audio.
constexpr std::size_t kMaxAudioChars = 8'388'608;
constexpr std::size_t kMaxMimeChars = 128;
constexpr std::size_t kMaxPromptChars = 320;
// These bounds work together: up to 6 recent messages are read, 360 characters of each, until 18
// terms are found, and the joined list is then cut to 220 characters.
constexpr std::size_t kContextMaxTerms = 18;
constexpr std::size_t kContextMaxChars = 220;
constexpr std::size_t kContextMessages = 6;
constexpr std::size_t kContextCharsPerMessage = 360;
constexpr std::size_t kTokenMaxChars = 29;
constexpr std::string_view kTransportPrefix = "HOX exec request failed:";

// Control characters dropped (or replaced by `replacement`), then trimmed.
std::string clean_controls(std::string_view text, std::string_view replacement) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        auto c = runtime::decode_utf8_at(text, pos);
        if (c && runtime::is_control_char(*c)) {
            // With " " as replacement "a", newline, "b" becomes "a b"; with an empty one it
            // becomes "ab". Replacements at either end vanish in the final trim.
            out += replacement;
            continue;
        }
        out.append(text.substr(start, pos - start));
    }
    return std::string(runtime::trim_unicode_whitespace(out));
}

bool is_auto(std::string_view language) {
    return runtime::ascii_lower(language) == "auto";
}

// A null pointer, a value of another type and a blank string all give an empty string, so callers
// need one test only.
std::string trimmed_string(const core::JsonValue* v) {
    const auto* s = v ? v->if_string() : nullptr;
    return s ? std::string(runtime::trim_unicode_whitespace(*s)) : std::string();
}

// Looks at the character that ends just before pos, or at the one that starts at pos. The edges of
// the text and bytes that do not decode count as no word character.
bool is_word_char(std::string_view text, std::size_t pos, bool before) {
    if (before) {
        if (pos == 0) return false;
        std::size_t start = pos - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t at = start;
        auto c = runtime::decode_utf8_at(text, at);
        return c && (*c == '_' || runtime::is_letter_or_digit(*c));
    }
    if (pos >= text.size()) return false;
    auto c = runtime::decode_utf8_at(text, pos);
    return c && (*c == '_' || runtime::is_letter_or_digit(*c));
}

bool has_whole_phrase(std::string_view lower, std::string_view phrase) {
    // Searching on from pos + 1 lets a later occurrence succeed after an earlier one was rejected:
    // "no speeches, no speech" fails at the first and passes at the second.
    for (auto pos = lower.find(phrase); pos != std::string_view::npos;
         pos = lower.find(phrase, pos + 1))
        if (!is_word_char(lower, pos, true) && !is_word_char(lower, pos + phrase.size(), false))
            return true;
    return false;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(
        parts, [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

bool says_no_speech_by_phrase(std::string_view lower) {
    // A failure that merely mentions a no-speech phrase is still a failure: its audio must stay
    // for Retry.
    if (contains_any(lower, {"fail", "error", "model", "provider", "decod", "configur"}))
        return false;
    // Matched as whole phrases in lowered text: "no speech detected" qualifies, "no speeches" does
    // not.
    constexpr std::array<std::string_view, 7> kPhrases{
        "no speech",       "empty audio",        "empty speech",      "empty transcription",
        "audio too short", "audio is too short", "nothing recognized"};
    return std::ranges::any_of(kPhrases,
                               [&](std::string_view p) { return has_whole_phrase(lower, p); });
}

bool says_no_speech_by_message(std::string_view trimmed) {
    // Repeats until a full pass removes nothing, since one pass tries the marks in a fixed order:
    // "silence.!" loses "!" in the first pass and "." in the second.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view mark : {".", "。", "!", "！"}) {
            if (trimmed.ends_with(mark)) {
                trimmed.remove_suffix(mark.size());
                stripped = true;
            }
        }
    }
    // The whole message must be the phrase; a longer sentence that contains "silence" is not taken
    // as a report of no speech.
    return runtime::ascii_lower(trimmed) == "silence" || trimmed == "未识别到语音" ||
           trimmed == "没有识别到语音";
}

// Needs its own test because the domain name contains "error", which makes the phrase test refuse
// such a message. The number must follow the domain and stand alone: "1110" counts, "11102" and
// "21110" do not.
bool says_no_speech_by_code(std::string_view lower) {
    auto domain = lower.find("kafassistanterrordomain");
    if (domain == std::string_view::npos) return false;
    for (auto pos = lower.find("1110", domain); pos != std::string_view::npos;
         pos = lower.find("1110", pos + 1)) {
        auto alnum_at = [&](std::size_t i) {
            std::size_t at = i;
            auto c = runtime::decode_utf8_at(lower, at);
            return c && runtime::is_letter_or_digit(*c);
        };
        const bool before = pos > 0 && alnum_at(pos - 1);
        const bool after = pos + 4 < lower.size() && alnum_at(pos + 4);
        if (!before && !after) return true;
    }
    return false;
}

// Silence is a success with every other field left at its default, so no error is shown for it.
TranscribeOutcome no_speech() {
    TranscribeOutcome o;
    o.ok = true;
    return o;
}

TranscribeOutcome map_error(const std::string& message) {
    const auto trimmed = runtime::trim_unicode_whitespace(message);
    const std::string lower = runtime::unicode_lower(trimmed);
    // Runs before the transport test, so a transport message that carries the no-speech code still
    // ends as silence.
    if (says_no_speech_by_phrase(lower) || says_no_speech_by_message(trimmed) ||
        says_no_speech_by_code(lower))
        return no_speech();
    TranscribeOutcome o;
    // Tests the untrimmed message with exact case, and passes it on unchanged as the error text.
    if (message.starts_with(kTransportPrefix)) {
        o.error = message;
        o.transport = true;
        return o;
    }
    const std::string full_lower = runtime::unicode_lower(message);
    // A message that names a model is left out, so "model x not found" keeps its own text instead
    // of being reported as a missing configuration.
    if (contains_any(full_lower, {"not found", "no such", "not mounted", "no provider"}) &&
        full_lower.find("model") == std::string::npos) {
        o.error = std::string(kNotConfiguredText);
        o.not_configured = true;
        return o;
    }
    o.error = message.empty() ? "Transcription failed" : message;
    return o;
}

TranscribeOutcome map_answer(const core::JsonValue& data) {
    TranscribeOutcome o;
    o.ok = true;
    o.text = trimmed_string(data.find("text"));
    o.raw_transcript = o.text;
    std::string provenance_model =
        trimmed_string(data.find("provenance") ? data.find("provenance")->find("model") : nullptr);
    // The model named under "provenance" wins; the top-level "model" is used when that one is
    // missing, blank or not a string.
    o.model = !provenance_model.empty() ? provenance_model : trimmed_string(data.find("model"));
    o.language = trimmed_string(data.find("language"));
    return o;
}

}  // namespace

// Empty parts are left out rather than sent as empty strings; "mimeType" is the exception and
// falls back to "audio/wav". The keys for audio, type, language and prompt are the ones
// transcribe_exec_args reads back.
core::JsonObject transcribe_event_payload(std::string_view audio_base64, std::string_view mime_type,
                                          std::string_view language, std::string_view prompt,
                                          const std::optional<core::JsonValue>& polish) {
    core::JsonObject payload;
    if (!audio_base64.empty()) payload.insert_or_assign("audio", std::string(audio_base64));
    payload.insert_or_assign("mimeType",
                             mime_type.empty() ? std::string("audio/wav") : std::string(mime_type));
    if (!language.empty()) payload.insert_or_assign("language", std::string(language));
    if (!prompt.empty()) payload.insert_or_assign("prompt", std::string(prompt));
    if (polish) payload.insert_or_assign("polish", *polish);
    return payload;
}

// Treats the payload as unchecked input: missing or oversized audio is refused with an error text,
// while optional fields of the wrong type are ignored. "polish" is not carried into the arguments.
std::expected<core::JsonObject, std::string> transcribe_exec_args(const core::JsonObject& payload,
                                                                  const VoiceConfig& config) {
    const auto* audio = payload.find("audio");
    const auto* audio_text = audio ? audio->if_string() : nullptr;
    if (!audio_text || audio_text->empty()) return std::unexpected("'audio' (base64) is required");
    // A text never has more characters than bytes, so the size test is a cheap first step and the
    // characters are counted only when it is exceeded.
    if (audio_text->size() > kMaxAudioChars && char_count(*audio_text) > kMaxAudioChars)
        return std::unexpected("Recording is too long; keep each segment under three minutes");
    core::JsonObject args;
    args.insert_or_assign("audio", *audio_text);

    if (const auto* mime = payload.find("mimeType"); mime && mime->is_string()) {
        auto cleaned =
            std::string(take_chars(clean_controls(mime->as_string(), ""), kMaxMimeChars));
        if (!cleaned.empty()) args.insert_or_assign("mimeType", std::move(cleaned));
    }

    std::string language;
    if (const auto* lang = payload.find("language"); lang && lang->is_string()) {
        auto trimmed = runtime::trim_unicode_whitespace(lang->as_string());
        // An invalid code or "auto" counts as no choice and falls through to the configured
        // language: payload "auto" with config "en" sends "en". If that is empty or "auto" too,
        // the key is left out.
        if (is_language_code(trimmed) && !is_auto(trimmed)) language = trimmed;
    }
    if (language.empty() && !config.language.empty() && !is_auto(config.language))
        language = config.language;
    if (!language.empty()) args.insert_or_assign("language", std::move(language));

    std::string prompt;
    if (const auto* p = payload.find("prompt"); p && p->is_string())
        prompt = clean_controls(p->as_string(), " ");
    // The vocabulary hint goes first, so the cut to 320 characters falls on the prompt: a hint of
    // 300 characters and the separator leave room for 18 more.
    std::string joined = config.vocab_hint;
    if (!prompt.empty()) joined = joined.empty() ? prompt : joined + ", " + prompt;
    joined = std::string(take_chars(joined, kMaxPromptChars));
    if (!joined.empty()) args.insert_or_assign("prompt", std::move(joined));
    return args;
}

TranscribeOutcome map_transcribe_outcome(
    const std::expected<core::JsonValue, std::string>& result) {
    return result ? map_answer(*result) : map_error(result.error());
}

std::string chat_context_prompt(std::string_view channel,
                                const std::vector<std::string>& messages) {
    std::vector<std::string> terms;
    std::unordered_set<std::string> seen;
    // Accepts a term of 2 to 36 characters once, comparing in lower case and keeping the first
    // spelling met. The check for a full list comes first, so later candidates cost nothing.
    auto offer = [&](std::string_view candidate) {
        if (terms.size() >= kContextMaxTerms) return;
        auto trimmed = runtime::trim_unicode_whitespace(candidate);
        const auto chars = char_count(trimmed);
        if (chars < 2 || chars > 36) return;
        if (!seen.insert(runtime::unicode_lower(trimmed)).second) return;
        terms.emplace_back(trimmed);
    };
    if (!channel.empty()) offer("#" + std::string(channel));
    // With 10 messages first is 4, and the loop below reads indexes 9 down to 4. Newest first
    // means that recent terms win when the list fills up.
    const std::size_t first =
        messages.size() > kContextMessages ? messages.size() - kContextMessages : 0;
    for (std::size_t i = messages.size(); i > first && terms.size() < kContextMaxTerms; --i) {
        const auto text = take_chars(messages[i - 1], kContextCharsPerMessage);
        auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        auto continues = [&](char c) {
            return is_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' ||
                   c == ':' || c == '_';
        };
        for (std::size_t pos = 0; pos < text.size();) {
            // Scanning by byte is valid in UTF-8, because bytes of multi-byte characters never
            // equal an ASCII letter. Tokens thus start with a letter and hold ASCII alone.
            if (!is_letter(text[pos])) {
                ++pos;
                continue;
            }
            std::size_t end = pos + 1;
            while (end < text.size() && end - pos < kTokenMaxChars && continues(text[end])) ++end;
            // Runs under 3 characters are dropped. A run of 40 letters is split into tokens of 29
            // and 11, because the scan resumes where the first one was cut.
            if (end - pos >= 3) offer(text.substr(pos, end - pos));
            pos = end;
        }
    }
    std::string joined;
    for (const auto& t : terms) {
        if (!joined.empty()) joined += ", ";
        joined += t;
    }
    // The cut counts characters of the joined text and may fall inside the last term.
    return std::string(take_chars(joined, kContextMaxChars));
}

std::string chat_lang_hint(const core::JsonObject& props) {
    const auto* v = props.find("voiceLang");
    if (!v || !v->is_string()) return {};
    const auto trimmed = runtime::trim_unicode_whitespace(v->as_string());
    // "auto" has to be refused here, or its first two letters would pass below as a language.
    // "en-US" gives "en".
    if (trimmed.size() < 2 || is_auto(trimmed)) return {};
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(trimmed[0]) || !letter(trimmed[1])) return {};
    return runtime::ascii_lower(trimmed.substr(0, 2));
}

core::JsonObject dictation_metadata(const VoiceConfig& config, std::string_view detected_language,
                                    std::string_view model, std::string_view polish_model,
                                    std::string_view raw_text, std::string_view text,
                                    std::uint64_t duration_ms, std::uint64_t segment_count,
                                    bool live) {
    core::JsonObject meta;
    meta.insert_or_assign("modality", "voice-dictation");
    meta.insert_or_assign("language",
                          config.language.empty() ? std::string("auto") : config.language);
    if (!detected_language.empty())
        meta.insert_or_assign("detectedLanguage", std::string(detected_language));
    meta.insert_or_assign("provider", "server-stt");
    if (!model.empty()) meta.insert_or_assign("model", std::string(model));
    if (!polish_model.empty()) meta.insert_or_assign("polishModel", std::string(polish_model));
    // Polishing counts as off only for an explicit false; a missing setting or one of another type
    // does not. If it is not off, a polish model or a text that differs from the raw one marks the
    // dictation as polished.
    const bool polish_off = config.polish && config.polish->is_bool() && !config.polish->as_bool();
    meta.insert_or_assign("polished", !polish_off && (!polish_model.empty() || raw_text != text));
    meta.insert_or_assign("durationMs", duration_ms);
    // A count of 0 is stored as 1, so the metadata never describes a dictation without segments.
    meta.insert_or_assign("segmentCount", segment_count == 0 ? std::uint64_t{1} : segment_count);
    meta.insert_or_assign("liveListen", live);
    return meta;
}

}  // namespace voice
