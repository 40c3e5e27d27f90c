/*
 * Turns a node's loosely typed props into voice settings, putting a default in place of a value
 * with the wrong type or range instead of reporting an error. Normalizing a config looks in the
 * voice object first and then in the flat props, while the two enabled checks only answer yes or
 * no. The presets read their numbers through a chain of helpers that check the type, then the
 * range, then clamp to 32 bits. Apart from this, the failure list of the UI state is updated in
 * place.
 */
#include "voice/voice_settings.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "voice/voice_text.hpp"
#include "runtime/unicode_text.hpp"

namespace voice {

namespace {

// Presence alone decides, whatever the type: a wrongly typed value in the voice object hides a
// good one in the props, and the caller then applies its default. The pointer refers into the JSON
// passed in.
const core::JsonValue* first_present(const core::JsonObject* voice_obj,
                                     const core::JsonObject& props, std::string_view key,
                                     std::string_view prefixed) {
    if (voice_obj)
        if (const auto* v = voice_obj->find(key)) return v;
    if (const auto* v = props.find(key)) return v;
    return props.find(prefixed);
}

// Unlike first_present, a value that is not a string is skipped, so language 5 in the voice object
// still lets a voiceLang of "de" through.
const std::string* first_string(const core::JsonObject* voice_obj, const core::JsonObject& props,
                                std::string_view key, std::string_view prefixed) {
    if (voice_obj)
        if (const auto* v = voice_obj->find(key); v && v->is_string()) return v->if_string();
    if (const auto* v = props.find(key); v && v->is_string()) return v->if_string();
    if (const auto* v = props.find(prefixed); v && v->is_string()) return v->if_string();
    return nullptr;
}

std::optional<VoiceMode> mode_named(const core::JsonValue* v) {
    if (!v || !v->is_string()) return std::nullopt;
    const auto& s = v->as_string();
    if (s == "push") return VoiceMode::Push;
    if (s == "live") return VoiceMode::Live;
    if (s == "both") return VoiceMode::Both;
    return std::nullopt;
}

// A mode key in the voice object hides the one in props even when its value is unknown. Without a
// valid name, voiceLive false gives Push and anything else gives Both: mode "fast" with voiceLive
// false ends as Push.
VoiceMode resolve_mode(const core::JsonObject* voice_obj, const core::JsonObject& props) {
    const core::JsonValue* asked = voice_obj ? voice_obj->find("mode") : nullptr;
    if (!asked) asked = props.find("mode");
    if (auto mode = mode_named(asked)) return *mode;
    const auto* live = props.find("voiceLive");
    if (live && live->is_bool() && !live->as_bool()) return VoiceMode::Push;
    return VoiceMode::Both;
}

// Runs of white space and control characters become one space, then the ends are trimmed and
// the text cut to 500 characters.
std::string clean_vocab_hint(std::string_view text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    bool in_gap = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        auto c = runtime::decode_utf8_at(text, pos);
        // Bytes that do not decode fall through to the append below and are kept as they are. For
        // "a", tab, newline, "b" the tab adds one space and the newline none, giving "a b".
        if (c && (runtime::is_unicode_whitespace(*c) || runtime::is_control_char(*c))) {
            if (!in_gap) collapsed += ' ';
            in_gap = true;
            continue;
        }
        in_gap = false;
        collapsed.append(text.substr(start, pos - start));
    }
    // The cut comes after collapsing and trimming, so dropped white space does not use up the 500
    // characters. The copy is needed because the view points into a local string.
    return std::string(take_chars(runtime::trim_unicode_whitespace(collapsed), 500));
}

}  // namespace

VoiceConfig VoiceConfig::normalize(const core::JsonValue* voice, const core::JsonObject& props) {
    VoiceConfig config;
    const core::JsonObject* voice_obj = nullptr;
    if (voice) {
        const auto* s = voice->if_string();
        const auto* b = voice->if_bool();
        // An explicit off returns the untouched defaults, so vault stays false. A missing or
        // unrecognised value also leaves voice disabled, but the remaining settings are still read
        // from the props below.
        if ((s && *s == "off") || (b && !*b)) return config;
        if (s && *s == "browser") {
            config.enabled = true;
            config.engine = "browser";
        } else if ((s && *s == "server") || (b && *b)) {
            config.enabled = true;
            config.engine = "server";
        } else if (voice->is_object()) {
            config.enabled = true;
            config.engine = "server";
            voice_obj = voice->if_object();
        }
    }
    config.mode = resolve_mode(voice_obj, props);

    const std::string* lang = first_string(voice_obj, props, "language", "voiceLang");
    auto trimmed = runtime::trim_unicode_whitespace(lang ? std::string_view(*lang) : "");
    // Trimming comes first, so " en-US " is accepted as "en-US", while "en US" fails on its inner
    // space and becomes "auto".
    config.language = is_language_code(trimmed) ? std::string(trimmed) : "auto";

    // The first present value is final: a polish of 3 in the voice object leaves the setting empty
    // even if voicePolish is true.
    if (const auto* p = first_present(voice_obj, props, "polish", "voicePolish")) {
        const auto* s = p->if_string();
        if (p->is_bool() || (s && (*s == "local" || *s == "fast"))) config.polish = *p;
    }
    const auto* instant = first_present(voice_obj, props, "instantSend", "voiceInstantSend");
    // Instant send needs an explicit true, whereas the vault stays on unless an explicit false
    // turns it off, so a wrongly typed value gives false for the first and true for the second.
    config.instant_send = instant && instant->is_bool() && instant->as_bool();
    const auto* vault = first_present(voice_obj, props, "vault", "voiceVault");
    config.vault = !(vault && vault->is_bool() && !vault->as_bool());

    if (const auto* hint = first_string(voice_obj, props, "vocabHint", "voiceVocabHint"))
        config.vocab_hint = clean_vocab_hint(*hint);
    return config;
}

bool input_voice_enabled(const core::JsonObject& props) {
    const auto* v = props.find("voice");
    if (!v) return false;
    bool wanted = (v->is_bool() && v->as_bool()) || v->is_object() ||
                  (v->is_string() && (v->as_string() == "server" || v->as_string() == "browser"));
    if (!wanted) return false;
    if (const auto* d = props.find("disabled"); d && d->is_bool() && d->as_bool()) return false;
    if (const auto* e = props.find("editable"); e && e->is_bool() && !e->as_bool()) return false;
    if (const auto* f = props.find("format"); f && f->is_string() && f->as_string() == "json")
        return false;
    // The first key present settles the answer and later ones are not consulted: type "number"
    // with kind "text" gives false, as does a type that is not a string.
    for (std::string_view key : {"type", "inputType", "kind"}) {
        const auto* k = props.find(key);
        if (!k) continue;
        if (!k->is_string()) return false;
        constexpr std::array<std::string_view, 6> kTextKinds{"text",  "textarea", "search",
                                                             "email", "url",      "tel"};
        for (auto kind : kTextKinds)
            if (k->as_string() == kind) return true;
        return false;
    }
    return true;
}

namespace {

// Only a recognised refusal counts, so a number, null or unknown string leaves chat voice on. An
// object needs enabled false or engine "browser"; an empty one refuses nothing.
bool turns_chat_voice_off(const core::JsonValue& v) {
    if (const auto* b = v.if_bool()) return !*b;
    if (const auto* s = v.if_string()) return *s == "off" || *s == "browser";
    if (const auto* o = v.if_object()) {
        const auto* enabled = o->find("enabled");
        const auto* engine = o->find("engine");
        return (enabled && enabled->is_bool() && !enabled->as_bool()) ||
               (engine && engine->is_string() && engine->as_string() == "browser");
    }
    return false;
}

}  // namespace

bool chat_voice_enabled(const core::JsonObject* props) {
    if (!props) return true;
    if (const auto* v = props->find("voice"); v && turns_chat_voice_off(*v)) return false;
    if (const auto* features = props->find("features"))
        if (const auto* v = features->find("voice"); v && turns_chat_voice_off(*v)) return false;
    return true;
}

namespace {

std::optional<double> number_prop(const core::JsonObject& props, std::string_view key) {
    const auto* v = props.find(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->as_f64();
}

// Finite and above 0 (or at least 0 when zero is allowed).
std::optional<double> usable(const core::JsonObject& props, std::string_view key,
                             bool zero_allowed = false) {
    auto n = number_prop(props, key);
    // NaN and infinity must go here, because NaN would pass both comparisons below.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    if (zero_allowed ? *n < 0 : *n <= 0) return std::nullopt;
    return n;
}

// Converting a double outside the 32-bit range is undefined behaviour, so the ends are clamped
// before the cast. Fractions are dropped: 1500.9 gives 1500.
std::uint32_t as_duration(double n) {
    if (n <= 0) return 0;
    if (n >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(n);
}

std::optional<std::uint32_t> duration(const core::JsonObject& props, std::string_view key,
                                      bool zero_allowed = false) {
    auto n = usable(props, key, zero_allowed);
    if (!n) return std::nullopt;
    return as_duration(*n);
}

}  // namespace

VadParams VadParams::chat_preset(const core::JsonObject& props) {
    VadParams p;
    p.zcr_max = 0.48f;
    // Stays empty when the prop is missing or unusable, which keeps "not given" distinct from an
    // explicit 0.
    p.min_speech_ms = duration(props, "voiceMinSpeechMs", true);
    p.frame_ms = 64;
    auto threshold = usable(props, "voiceVadThreshold");
    p.threshold = threshold ? static_cast<float>(*threshold) : 0.018f;
    auto chunk = duration(props, "voiceChunkMaxMs");
    auto segment = duration(props, "voiceSegmentMaxMs");
    p.chunk_max_ms = chunk ? *chunk : segment ? *segment : 6000;
    p.dictation_pause_ms = duration(props, "voiceDictationPauseMs").value_or(1000);
    p.silence_cut_ms = duration(props, "voiceSilenceCutMs").value_or(1800);
    p.silent_recycle_ms = duration(props, "voiceSilentRecycleMs").value_or(15000);
    p.stop_grace_ms = duration(props, "voiceStopGraceMs", true).value_or(650);
    p.chat = true;

    // Zero stands for "not given" in both limits. A maximum duration alone turns rollover off and
    // becomes the total: 60000 gives a 60000 ms limit. Adding voiceChunkMaxMs 5000 turns rollover
    // on and the total becomes 0, no limit. An explicit voiceRollover overrides that choice, and
    // voiceMaxTotalMs wins over both.
    std::uint32_t max_duration = duration(props, "voiceMaxDurationMs").value_or(0);
    std::uint32_t max_total = duration(props, "voiceMaxTotalMs").value_or(0);
    if (const auto* r = props.find("voiceRollover"); r && r->is_bool())
        p.rollover = r->as_bool();
    else
        p.rollover = !(max_duration != 0 && !chunk && !segment);
    if (max_total != 0)
        p.max_total_ms = max_total;
    else if (p.rollover)
        p.max_total_ms = 0;
    else
        p.max_total_ms = max_duration != 0 ? max_duration : 180000;
    return p;
}

// Reads just two props; the other values are fixed here or keep the struct's defaults, so the
// total has no limit and zcr_max stays empty.
VadParams VadParams::primitive_preset(const core::JsonObject& props) {
    VadParams p;
    p.min_speech_ms = 250;
    p.frame_ms = 100;
    p.threshold = 0.012f;
    p.chunk_max_ms = duration(props, "voiceChunkMaxMs").value_or(6000);
    p.silence_cut_ms = duration(props, "voiceSilenceCutMs").value_or(1800);
    p.rollover = true;
    return p;
}

}  // namespace voice

// A known clip keeps its place in the list and a new one goes last. The id is moved only after the
// loop, since each comparison still reads it.
void VoiceUi::retain_failure(std::string clip_id, std::string error) {
    for (auto& f : failures) {
        if (f.clip_id == clip_id) {
            f.error = std::move(error);
            return;
        }
    }
    failures.push_back({std::move(clip_id), std::move(error)});
}
