/*
 * Judges whether heard speech should be sent, held for more, or dropped. The heuristic decides
 * from the text alone, using its last character, its last word and filler checks. The other two
 * functions are a pair for asking the decide action: one builds the request, the other reads the
 * choice out of its answer. The action names "send", "wait_more" and "ignore" and the question key
 * "utteranceAction" must stay the same in both.
 */
#include "voice/live_decide.hpp"

#include <algorithm>
#include <span>

#include "voice/text_rules.hpp"
#include "voice/voice_text.hpp"
#include "runtime/unicode_letter.hpp"
#include "runtime/unicode_text.hpp"

namespace voice {

namespace {

constexpr std::u32string_view kContinuationMarks = U",，、：:;；—…";
constexpr std::u32string_view kSentenceEndMarks = U".!?。！？";
constexpr std::string_view kZhTrailingWords[]{
    "因为", "所以", "但是", "而且", "如果", "虽然", "或者", "还是", "然后", "就是说",
    "比如", "例如", "关于", "对于", "当",   "把",   "被",   "给",   "在",   "向",
    "往",   "跟",   "和",   "与",   "以及", "并且", "的",   "地",   "得",   "着"};
constexpr std::string_view kEnTrailingWords[]{
    "and", "or",   "but",   "because", "if",   "when", "while", "although", "though",
    "so",  "that", "which", "who",     "with", "for",  "to",    "in",       "on",
    "at",  "by",   "from",  "about",   "into", "the",  "a",     "an"};

// Covers ASCII punctuation and symbols, so '$' and '+' count as well, along with the Latin-1,
// general, CJK and fullwidth ranges.
bool is_punctuation(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E) || (c >= 0xA1 && c <= 0xBF) || (c >= 0x2000 && c <= 0x206F) ||
           (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65);
}

// Counts decoded characters other than whitespace and punctuation, so "OK." is 2 and "a!" is 1.
// Bytes that do not decode are not counted.
std::size_t counted_chars(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        auto c = runtime::decode_utf8_at(text, pos);
        if (c && !runtime::is_unicode_whitespace(*c) && !is_punctuation(*c)) ++n;
    }
    return n;
}

// Decodes from the start, because the last byte of UTF-8 text may be only part of a character.
// None means the text is empty or its end does not decode.
std::optional<char32_t> last_scalar(std::string_view text) {
    std::optional<char32_t> last;
    for (std::size_t pos = 0; pos < text.size();) last = runtime::decode_utf8_at(text, pos);
    return last;
}

// Expects lower-case text and accepts a listed word only at a word boundary. "brand" ends with
// "and", but the 'r' before it is a letter, so it does not match; "salt and" does.
bool ends_with_trailing_en_word(std::string_view lower) {
    for (std::string_view w : kEnTrailingWords) {
        // A match inside a longer word moves on to the next entry instead of ending the search:
        // "into" fails as "to" after 'n' and then matches as "into" itself.
        if (!lower.ends_with(w)) continue;
        if (lower.size() == w.size()) return true;
        auto before = last_scalar(lower.substr(0, lower.size() - w.size()));
        if (!before || !(runtime::is_letter_or_digit(*before) || *before == '_')) return true;
    }
    return false;
}

// Ends the heuristic for text that looks finished. If the latest piece is mere filler, up to 3
// counted characters wait for more and 4 or more are sent.
DecideResult after_sentence_checks(std::string_view accumulated, std::string_view latest) {
    const auto latest_trimmed = runtime::trim_unicode_whitespace(latest);
    if (!latest_trimmed.empty() && is_pure_filler(latest_trimmed)) {
        if (counted_chars(accumulated) <= 3) return {"wait_more", "short_hesitation"};
        return {"send", "complete_utterance"};
    }
    return {"send", "complete_utterance"};
}

}  // namespace

// The order of the checks matters, because the first match decides. Too little text and pure
// filler are dropped before the ending is looked at. The returned views point to string literals,
// so they outlive the call.
DecideResult decide_heuristic(std::string_view accumulated_raw, std::string_view latest) {
    const auto text = runtime::trim_unicode_whitespace(accumulated_raw);
    if (counted_chars(text) < 2) return {"ignore", "too_short_or_punctuation"};
    if (is_pure_filler(text)) return {"ignore", "filler_only"};
    const auto last = last_scalar(text);
    // Tested before the sentence marks, since "Wait..." also ends with '.' and would otherwise
    // pass as a finished sentence.
    if ((last && kContinuationMarks.find(*last) != std::u32string_view::npos) ||
        text.ends_with(".."))
        return {"wait_more", "trailing_continuation_punctuation"};
    if (last && kSentenceEndMarks.find(*last) != std::u32string_view::npos)
        return after_sentence_checks(text, latest);
    // Chinese is written without spaces between words, so these endings match without a boundary
    // test.
    if (std::ranges::any_of(kZhTrailingWords,
                            [&](std::string_view w) { return text.ends_with(w); }))
        return {"wait_more", "trailing_conjunction_or_particle"};
    if (ends_with_trailing_en_word(runtime::unicode_lower(text)))
        return {"wait_more", "trailing_conjunction_or_particle"};
    return after_sentence_checks(text, latest);
}

// Builds the request for the decide action. Both texts are limited in length, an empty `latest` is
// left out, and a language that is not a valid code becomes "auto".
core::JsonObject decide_exec_args(std::string_view accumulated, std::string_view latest,
                                  std::string_view language, std::uint32_t silence_ms) {
    core::JsonObject state;
    state.insert_or_assign("modality", "live-voice-dictation");
    state.insert_or_assign("accumulatedText", std::string(take_chars(accumulated, 8000)));
    if (!latest.empty())
        state.insert_or_assign("latestSegment", std::string(take_chars(latest, 2000)));
    const auto lang = runtime::trim_unicode_whitespace(language);
    state.insert_or_assign("language",
                           is_language_code(lang) ? std::string(lang) : std::string("auto"));
    state.insert_or_assign("silenceMs", silence_ms);

    // The keys are the three choices that `decide_choice` accepts; any other key would come back
    // as no choice.
    core::JsonObject criteria{
        {"send",
         "Complete, meaningful spoken request, statement, or question ready to send to chat."},
        {"wait_more",
         "Incomplete mid-thought clause, dangling conjunction/preposition, or pause before "
         "finishing the sentence."},
        {"ignore",
         "Pure spoken filler, throat clearing, background noise, or meaningless micro-fragment."},
    };
    core::JsonObject question{
        {"type", "choice"},
        {"instructions",
         "Decide whether the user's live-listening spoken transcript should be sent as a chat "
         "message now "
         "('send'), kept in the buffer waiting for continuation because the sentence/thought is "
         "clearly "
         "incomplete ('wait_more'), or discarded as meaningless filler/noise ('ignore')."},
        {"criteria", std::move(criteria)},
    };
    return core::JsonObject{
        {"state", std::move(state)},
        {"questions", core::JsonObject{{"utteranceAction", std::move(question)}}},
        {"fallback", "any"},
        {"domain", "ui.voice-live-listen"},
        {"recordTrace", false},
    };
}

// Accepts several answer shapes and takes the first that holds a value: "answers" with an object
// or a bare value, then "decisions", then a top-level "utteranceAction". None means nothing was
// found or the value is not one of the three known strings.
std::optional<std::string> decide_choice(const core::JsonValue& answer) {
    const core::JsonValue* taken = nullptr;
    if (const auto* answers = answer.find("answers"))
        if (const auto* action = answers->find("utteranceAction")) {
            if (action->is_object()) {
                taken = action->find("choice");
                if (!taken) taken = action->find("value");
            } else {
                taken = action;
            }
        }
    // Also reached when "answers" has an object with neither "choice" nor "value". A value that
    // was found but is unknown does not lead here; it ends in none.
    if (!taken) {
        const auto* decisions = answer.find("decisions");
        const auto* action = decisions ? decisions->find("utteranceAction") : nullptr;
        taken = action ? action->find("value") : nullptr;
        if (!taken) taken = answer.find("utteranceAction");
        if (!taken) return std::nullopt;
    }
    const auto* s = taken->if_string();
    if (s && (*s == "send" || *s == "wait_more" || *s == "ignore")) return *s;
    return std::nullopt;
}

}  // namespace voice
