/*
 * Turns the transcripts of voice segments into the text of a chat composer or an editor. Chat text
 * goes through a progressive join that inspects both sides of a segment boundary and drops a
 * sentence end when the words around it run on; other text is joined with spacing chosen by
 * script. Filler and noise tests split text into pieces and compare them with small word and
 * character sets. A retry rebuilds the old value with the same formatter and compares it with the
 * current one, so both must format identically. Positions are UTF-8 byte offsets, decoded one code
 * point at a time.
 */
#include "voice/text_rules.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "voice/voice_text.hpp"
#include "runtime/unicode_text.hpp"

namespace voice {

namespace {

using Words = std::span<const std::string_view>;

// Entries are lower case and include their final period, because they are matched against the
// lowered text before the period is cut off. The match is by whole word, so "first." does not
// count as "st.".
constexpr std::string_view kSentenceAbbreviations[]{"e.g.", "i.e.", "etc.", "vs.",   "mr.",
                                                    "ms.",  "mrs.", "dr.",  "prof.", "sr.",
                                                    "jr.",  "inc.", "ltd.", "st."};
// Matched as plain suffixes without a word boundary, since Chinese has none to test. The single
// characters therefore catch many words, and kZhCompleteClauses takes back the ones that end a
// sentence.
constexpr std::string_view kZhTailContinuations[]{
    "就是说", "的时候", "为什么", "的话", "之后", "之前", "以后", "以前", "或者", "还是", "而且",
    "并且",   "因为",   "所以",   "但是", "不过", "如果", "虽然", "然后", "就是", "这个", "那个",
    "这种",   "那种",   "什么",   "怎么", "以为", "觉得", "认为", "发现", "看到", "听到", "知道",
    "希望",   "需要",   "想要",   "可以", "应该", "必须", "正在", "已经", "对于", "关于", "通过",
    "根据",   "为了",   "除了",   "比如", "例如", "以及", "还有", "甚至", "不仅", "不但", "只要",
    "只有",   "除非",   "无论",   "不管", "即使", "哪怕", "既然", "要是", "假如", "假设", "的",
    "地",     "得",     "着",     "和",   "与",   "跟",   "及",   "或",   "但",   "把",   "被",
    "给",     "向",     "从",     "到",   "在",   "对",   "呃",   "嗯"};
// Compared with the whole last clause, not as suffixes: "好的" alone is complete, while a longer
// clause that ends in "的" still counts as unfinished.
constexpr std::string_view kZhCompleteClauses[]{"没问题的", "可以的", "好的", "是的",
                                                "对的",     "行的",   "真的", "假的"};
// Lower case, matched as whole words against the lowered body, so "The" at the end of a segment is
// found as well.
constexpr std::string_view kEnTailContinuations[]{
    "the",    "a",     "an",       "and",    "or",    "but",   "so",      "because", "if",
    "when",   "while", "although", "though", "that",  "which", "who",     "whom",    "whose",
    "with",   "for",   "to",       "of",     "in",    "on",    "at",      "by",      "from",
    "about",  "into",  "onto",     "upon",   "over",  "under", "between", "through", "during",
    "before", "after", "without",  "within", "is",    "are",   "was",     "were",    "be",
    "been",   "being", "am",       "will",   "would", "shall", "should",  "can",     "could",
    "may",    "might", "must",     "have",   "has",   "had",   "do",      "does",    "did",
    "this",   "these", "those",    "my",     "your",  "our",   "their",   "his",     "her",
    "its",    "very",  "really",   "just",   "also",  "then",  "still",   "already", "even"};
// Compared with the next segment as it stands, without lowering: "and then" continues the
// sentence, while "And then" starts a new one and leaves the period in place.
constexpr std::string_view kEnHeadContinuations[]{
    "the",    "a",     "an",    "and",   "or",    "but",   "so",   "because", "if",
    "when",   "while", "that",  "which", "who",   "with",  "for",  "to",      "of",
    "in",     "on",    "at",    "by",    "from",  "about", "into", "onto",    "is",
    "are",    "was",   "were",  "be",    "been",  "being", "will", "would",   "shall",
    "should", "can",   "could", "may",   "might", "must",  "have", "has",     "had"};
constexpr std::string_view kZhHeadContinuations[]{
    "的时候", "之后", "之前", "以后", "以前", "的话", "里面", "外面", "上面", "下面", "中间",
    "旁边",   "方面", "问题", "能力", "情况", "东西", "时候", "一样", "似的", "而已", "罢了",
    "并且",   "而且", "但是", "不过", "可是", "所以", "因此", "于是", "然后", "或者", "还是",
    "以及",   "可以", "应该", "需要", "想要", "开始", "继续", "变成", "成为", "看到", "听到",
    "发现",   "觉得", "认为", "以为", "的",   "地",   "得",   "了",   "着",   "过",   "吗",
    "呢",     "吧",   "啊",   "呀",   "啦",   "嘛",   "就",   "才",   "都",   "也",   "还",
    "再",     "又",   "把",   "被",   "给",   "让",   "使",   "将",   "去",   "来",   "到",
    "在",     "是",   "有",   "会",   "能"};
// The ASCII period is not in this set, so a clause taken by last_clause can run across one.
constexpr std::u32string_view kClauseMarks = U"，。！？；,;!?";
constexpr std::u32string_view kFillerChars = U"嗯啊呃哦噢唔诶唉哈哼";
constexpr std::string_view kFillerWords[]{"那个", "就是", "这个"};
constexpr std::u32string_view kFillerSplitMarks = U",，.。!！?？;；:：、…~～\"'“”‘’()[]—";
constexpr std::u32string_view kNoiseSplitMarks = U".,!?;:。，、；：！？…~～\"'()[]";
constexpr std::u32string_view kNoiseIgnoredMarks = U".,!?;:。，、；：！？…-_\"'()[]";

bool is_ascii_alnum(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_ascii_word_char(char32_t c) {
    return is_ascii_alnum(c) || c == '_';
}

bool contains(std::u32string_view set, char32_t c) {
    return set.find(c) != std::u32string_view::npos;
}

// Bytes that do not decode are skipped, so the result can be empty for non-empty input. The loop
// ends only because decode_utf8_at moves pos forward even when it yields no character.
std::u32string decode(std::string_view text) {
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();)
        if (auto c = runtime::decode_utf8_at(text, pos)) out += *c;
    return out;
}

std::optional<char32_t> first_char(std::string_view text) {
    std::size_t pos = 0;
    if (text.empty()) return std::nullopt;
    return runtime::decode_utf8_at(text, pos);
}

// The start of the last UTF-8 sequence (continuation bytes are 10xxxxxx).
std::size_t last_char_start(std::string_view text) {
    std::size_t i = text.size();
    // Steps back over at most three continuation bytes, the most a UTF-8 sequence can have. For
    // the three bytes of "。" i goes from 3 to 1 and the function gives offset 0.
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80 && text.size() - i < 3)
        --i;
    return i > 0 ? i - 1 : 0;
}

std::optional<char32_t> last_char(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t pos = last_char_start(text);
    return runtime::decode_utf8_at(text, pos);
}

// Keeps leading white space: the end is computed from where the trimmed view lies inside text. "
// ab " has the trimmed part at offset 2 with size 2, so the first 4 bytes stay.
std::string_view trim_end(std::string_view text) {
    auto trimmed = runtime::trim_unicode_whitespace(text);
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

bool ends_with_any(std::string_view text, Words words) {
    return std::ranges::any_of(words, [&](std::string_view w) { return text.ends_with(w); });
}

bool starts_with_any(std::string_view text, Words words) {
    return std::ranges::any_of(words, [&](std::string_view w) { return text.starts_with(w); });
}

bool ends_with_any_word(std::string_view text, Words words) {
    return std::ranges::any_of(words,
                               [&](std::string_view w) { return ends_with_ascii_word(text, w); });
}

bool is_one_of(std::string_view text, Words words) {
    return std::ranges::find(words, text) != words.end();
}

// The body's last clause: what follows the last white space or clause mark.
std::string_view last_clause(std::string_view body) {
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < body.size();) {
        auto c = runtime::decode_utf8_at(body, pos);
        // The decoder has already moved pos past the mark, so the clause starts behind it. A body
        // that ends in a mark gives an empty clause.
        if (c && (runtime::is_unicode_whitespace(*c) || contains(kClauseMarks, *c))) start = pos;
    }
    return body.substr(start);
}

bool starts_with_en_head(std::string_view next) {
    for (std::string_view w : kEnHeadContinuations) {
        if (!next.starts_with(w)) continue;
        auto after = first_char(next.substr(w.size()));
        // A failed boundary test moves on to the next entry instead of giving up: "into" first
        // meets "in" followed by "t", then matches as "into" itself. The end of the text counts as
        // a boundary.
        if (!after || !is_ascii_word_char(*after)) return true;
    }
    return false;
}

// Strips known words from the front until nothing is left, so "那个就是" passes and "那个人" fails at
// "人". No entry is a prefix of another, so the order of the list does not matter.
bool is_filler_word_run(std::string_view text) {
    if (text.empty()) return false;
    while (!text.empty()) {
        auto it = std::ranges::find_if(kFillerWords,
                                       [&](std::string_view w) { return text.starts_with(w); });
        if (it == std::end(kFillerWords)) return false;
        text.remove_prefix(it->size());
    }
    return true;
}

bool is_ascii_filler_form(std::string_view token) {
    struct Form {
        std::string_view head;
        char repeated;
    };
    // A form is a fixed head followed by one or more copies of one letter. "uhhh" matches the
    // first entry; "err" fails on "er" plus "m" but passes on "e" plus "r".
    constexpr std::array<Form, 8> kForms{{{"u", 'h'},
                                          {"u", 'm'},
                                          {"er", 'm'},
                                          {"e", 'r'},
                                          {"h", 'm'},
                                          {"a", 'h'},
                                          {"o", 'h'},
                                          {"e", 'h'}}};
    for (const auto& form : kForms) {
        if (!token.starts_with(form.head)) continue;
        auto rest = token.substr(form.head.size());
        if (!rest.empty() && std::ranges::all_of(rest, [&](char c) { return c == form.repeated; }))
            return true;
    }
    return false;
}

// Pieces between white space and the given marks, empty ones dropped.
std::vector<std::string> split_pieces(std::string_view text, std::u32string_view marks) {
    std::vector<std::string> pieces;
    std::string current;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        auto c = runtime::decode_utf8_at(text, pos);
        if (c && (runtime::is_unicode_whitespace(*c) || contains(marks, *c))) {
            if (!current.empty()) pieces.push_back(std::move(current));
            // The string may just have been moved from, which leaves its content unspecified, so
            // it has to be cleared before it is filled again.
            current.clear();
            continue;
        }
        // Copies the source bytes rather than the decoded character, so bytes that do not decode
        // stay in the piece.
        current.append(text.substr(start, pos - start));
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// No pieces means no filler: text made of marks alone is not filler here, and is_noise_fragment
// handles it through its character count.
bool all_filler(const std::vector<std::string>& pieces) {
    return !pieces.empty() &&
           std::ranges::all_of(pieces, [](const std::string& p) { return is_filler_token(p); });
}

std::vector<std::string> trimmed_non_empty(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) {
        auto trimmed = runtime::trim_unicode_whitespace(t);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
}

// Covers CJK punctuation, kana, Han and the full-width forms. Hangul syllables lie outside these
// ranges, so Korean text is joined with spaces.
bool is_wide_script(char32_t c) {
    return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

}  // namespace

bool ends_with_ascii_word(std::string_view text, std::string_view word) {
    if (!text.ends_with(word)) return false;
    if (text.size() == word.size()) return true;
    // A non-ASCII character in front counts as a boundary, so "the" is found right after a Chinese
    // character but not inside "bathe".
    auto before = last_char(text.substr(0, text.size() - word.size()));
    return !before || !is_ascii_word_char(*before);
}

std::string reconcile_segment_boundary(std::string_view previous, std::string_view next) {
    const bool full_stop = previous.ends_with(".");
    if (full_stop) {
        if (ends_with_any_word(runtime::ascii_lower(previous), kSentenceAbbreviations))
            return std::string(previous);
        auto before = last_char(previous.substr(0, previous.size() - 1));
        // A digit before the period leaves the text alone, because the period may belong to a
        // number or a list marker, as in "2.".
        if (before && *before >= '0' && *before <= '9') return std::string(previous);
    }
    // Counts bytes: 1 for the period, 3 for "。". The second case is assumed rather than tested, so
    // callers must check the ending first, as join_progressive does.
    const std::size_t terminal = full_stop ? 1 : std::string_view("。").size();
    const std::string_view body = trim_end(previous.substr(0, previous.size() - terminal));
    // A segment that is nothing but its mark is kept, so the joined text never becomes empty here.
    if (body.empty()) return std::string(previous);
    // This branch settles the matter without looking at next: "好的。" stays whole even before "但是",
    // which is itself a head continuation.
    if (ends_with_any(body, kZhTailContinuations))
        return is_one_of(last_clause(body), kZhCompleteClauses) ? std::string(previous)
                                                                : std::string(body);
    if (ends_with_any_word(runtime::ascii_lower(body), kEnTailContinuations))
        return std::string(body);
    // English heads are considered only after an ASCII period, while the Chinese heads below apply
    // to both marks.
    if (full_stop && starts_with_en_head(next)) return std::string(body);
    if (starts_with_any(next, kZhHeadContinuations)) return std::string(body);
    return std::string(previous);
}

// Folds the segments from left to right, so a boundary is judged against the text joined so far,
// not against the previous raw segment. Blank segments are skipped and create no boundary.
std::string join_progressive(const std::vector<std::string>& segments) {
    std::string result;
    for (const auto& raw : segments) {
        const auto segment = runtime::trim_unicode_whitespace(raw);
        if (segment.empty()) continue;
        if (result.empty()) {
            result = segment;
            continue;
        }
        // Two or more periods are an ellipsis and stay as they are; only a single period or a "。"
        // can be a false sentence end.
        if ((result.ends_with(".") && !result.ends_with("..")) || result.ends_with("。"))
            result = reconcile_segment_boundary(result, segment);
        // Read after the reconciliation, which may have removed the last mark; the spacing must
        // follow the character that is now at the end.
        auto last = last_char(result);
        auto first = first_char(segment);
        constexpr std::u32string_view kSpacedAfter = U"!,.:;?";
        // A space goes in only before an ASCII letter or digit: "Done!" and "Next" become "Done!
        // Next", while "你好。" and "OK" are joined directly.
        if (last && first && (is_ascii_alnum(*last) || contains(kSpacedAfter, *last)) &&
            is_ascii_alnum(*first))
            result += ' ';
        result.append(segment);
    }
    return result;
}

std::string join_transcript(std::string_view existing, std::string_view piece) {
    const auto trimmed = runtime::trim_unicode_whitespace(piece);
    if (trimmed.empty()) return std::string(existing);
    if (existing.empty()) return std::string(trimmed);
    const char32_t last = *last_char(existing);
    const auto first = first_char(trimmed);
    // White space at the end of existing or wide script on either side needs no extra space:
    // "hello" and "world" give "hello world", "你好" and "world" give "你好world". Sentence marks are
    // left untouched, unlike in join_progressive.
    const bool tight = runtime::is_unicode_whitespace(last) || is_wide_script(last) ||
                       (first && is_wide_script(*first));
    std::string out(existing);
    if (!tight) out += ' ';
    out.append(trimmed);
    return out;
}

std::string infer_lang_lock(std::string_view text) {
    std::size_t kana = 0;
    std::size_t han = 0;
    for (char32_t c : decode(text)) {
        if (c >= 0x3040 && c <= 0x30FF) ++kana;
        if (c >= 0x4E00 && c <= 0x9FFF) ++han;
    }
    // Kana is tested first because Japanese text also contains Han: "日本語です" has 2 kana and 3 Han
    // and gives "ja". A single kana does not decide, so "我の家" gives "zh".
    if (kana > 1) return "ja";
    if (han >= 2) return "zh";
    return {};
}

bool is_filler_token(std::string_view token) {
    const std::string lower = runtime::unicode_lower(token);
    if (lower.empty()) return false;
    const auto chars = decode(lower);
    // all_of is true for an empty range, so the guard keeps a token with no decodable character
    // from passing as filler.
    if (!chars.empty() &&
        std::ranges::all_of(chars, [](char32_t c) { return contains(kFillerChars, c); }))
        return true;
    // The kinds of filler do not mix within one token: "嗯那个" is neither all filler characters nor
    // a run of filler words. Separated by a mark or space, the two parts pass one by one.
    return is_filler_word_run(lower) || is_ascii_filler_form(lower);
}

bool is_pure_filler(std::string_view text) {
    return all_filler(split_pieces(text, kFillerSplitMarks));
}

bool is_noise_fragment(std::string_view text) {
    const auto trimmed = runtime::trim_unicode_whitespace(text);
    std::size_t counted = 0;
    for (char32_t c : decode(trimmed))
        if (!runtime::is_unicode_whitespace(c) && !contains(kNoiseIgnoredMarks, c)) ++counted;
    // Empty text, bare punctuation and a single character such as "好" are all noise by this count;
    // longer text must consist of filler pieces to qualify.
    if (counted < 2) return true;
    return all_filler(split_pieces(trimmed, kNoiseSplitMarks));
}

// Gives nullopt when the segments hold no text, which lets the caller tell "nothing to add" from a
// new value. Otherwise base loses its trailing white space and one space is added whatever the
// script.
std::optional<std::string> chat_session_value(std::string_view base,
                                              const std::vector<std::string>& segments) {
    std::string joined = join_progressive(segments);
    if (joined.empty()) return std::nullopt;
    if (base.empty()) return joined;
    std::string out(trim_end(base));
    out += ' ';
    out += joined;
    return out;
}

std::string format_take_for_editor(bool chat, std::string_view base,
                                   const std::vector<std::string>& take) {
    const auto texts = trimmed_non_empty(take);
    if (chat) return chat_session_value(base, texts).value_or(std::string(base));
    std::string joined;
    // Pieces are joined among themselves first and then to base, so a blank take returns base
    // unchanged below.
    for (const auto& t : texts) joined = join_transcript(joined, t);
    if (joined.empty()) return std::string(base);
    return join_transcript(base, joined);
}

// Rebuilds what the editor held before the retry and compares it with current to see whether the
// text was edited since. The take is replaced in place only when its old form can still be
// recognised; otherwise the retried texts go at the end.
std::string reconstruct_retry_editor_value(bool chat, std::string_view current,
                                           const std::optional<std::string>& base_prefix,
                                           const std::vector<std::string>& old_slot_texts,
                                           const std::vector<std::string>& merged_slot_texts,
                                           const std::vector<std::string>& retry_texts) {
    if (trimmed_non_empty(merged_slot_texts).empty()) return std::string(current);
    const auto appended = [&] { return format_take_for_editor(chat, current, retry_texts); };
    if (!base_prefix) return appended();
    const std::string old_value = format_take_for_editor(chat, *base_prefix, old_slot_texts);
    const std::string new_value = format_take_for_editor(chat, *base_prefix, merged_slot_texts);
    if (current == old_value) return new_value;
    // Text typed after the take is carried over. With base "Hi", old text "one" and merged text
    // "one two", a current value of "Hi one!!" becomes "Hi one two!!". Without old slot texts the
    // old value is just the base and marks no take to replace.
    if (!old_slot_texts.empty() && !old_value.empty() && old_value.size() < current.size() &&
        current.starts_with(old_value))
        return new_value + std::string(current.substr(old_value.size()));
    // The text was changed inside the old value, so replacing it would lose those edits; current
    // is kept and extended.
    return appended();
}

namespace copy {

core::Language language_of(std::string_view locale) {
    const std::string lower = runtime::ascii_lower(locale);
    return lower.size() >= 2 && lower.starts_with("en") ? core::Language::en : core::Language::zh;
}

std::string_view tr(std::string_view english, std::string_view locale) {
    // Fetched on the first call and kept for the life of the process; initialisation of a local
    // static is thread-safe.
    static const auto section = core::ui_text_section("voice");
    return tr(section, english, locale);
}

std::string_view tr(std::span<const core::UiTextPair> section, std::string_view english,
                    std::string_view locale) {
    return core::ui_text_in(section, english, language_of(locale));
}

}  // namespace copy

}  // namespace voice
