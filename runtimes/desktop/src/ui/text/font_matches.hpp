#pragma once

// Fontconfig's matches for the fonts a start's first frame asks for, made ahead on a thread of
// their own. Every font engine Qt makes asks fontconfig for the face's rendering settings
// (FcFontMatch over every installed font, a third of a millisecond each), and a family's
// fallbacks for a sorted list of all of them: a first page with a dozen fonts spent four to five
// milliseconds of its layout there, on the main thread, under Qt's font database lock. Both
// answers depend only on the font configuration and the pattern asked with, so patterns kept
// from the last start are matched ahead, and a call with the same pattern is answered from them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct _FcPattern;

namespace ui {

// The exact form of a pattern: every value of every object, with its type and binding, in order;
// nullopt for a pattern holding a value of a kind it does not write (a matrix, a character set,
// a language set, a range, a face) or a binding other than strong or weak.
std::optional<std::string> pattern_text(const _FcPattern* pattern);
// The pattern `pattern_text` wrote, or null for a damaged text; the caller destroys it.
_FcPattern* pattern_from_text(std::string_view text);

// The questions this thread asked fontconfig through FcFontMatch, FcFontSort (untrimmed, with
// no coverage asked) and FcConfigSubstitute (a pattern's substitutions) since it started, in
// order, up to a bound: each a kind ("match", "sort" or "subst") and the pattern's text. Patterns
// of kinds `pattern_text` does not write are left out.
struct FontMatchAsked {
    std::string kind;
    std::string pattern;
    friend bool operator==(const FontMatchAsked&, const FontMatchAsked&) = default;
};
std::vector<FontMatchAsked> font_matches_asked_here();

// Matches `asked` with fontconfig on a thread of its own, for any thread whose same question
// comes while the answers are kept; a question still being matched ahead is asked again rather
// than waited for. Nothing starts for a second call, or without a thread; the handle joins it.
[[nodiscard]] std::jthread match_fonts_ahead(std::vector<FontMatchAsked> asked);
// Lets go of the answers made ahead (after their thread has ended), and of a list of fonts no one
// took; later questions all go to fontconfig.
void let_go_font_matches_ahead();

// The list of every installed font Qt's font database is filled from (an empty pattern and the
// objects it reads of each font), made ahead by the calling thread: the database's own question,
// asked in the same configuration with the same program fonts, takes it once instead of asking
// fontconfig, or waits for it while it is being made. Blocking; a second call makes nothing.
void list_fonts_ahead();
// The objects that list is asked with, as Qt's fontconfig database asks for them.
std::vector<std::string> font_list_objects();
// How many font lists went to fontconfig since the start, and how many were taken from ahead.
struct FontListCounts {
    std::uint64_t listed_by_fontconfig = 0;
    std::uint64_t taken_ahead = 0;
};
FontListCounts font_list_counts();

// How many questions went to fontconfig itself since the start, on any thread, and how many
// were answered from the matches made ahead.
struct FontMatchCounts {
    std::uint64_t asked_fontconfig = 0;
    std::uint64_t answered_ahead = 0;
};
FontMatchCounts font_match_counts();

}  // namespace ui
