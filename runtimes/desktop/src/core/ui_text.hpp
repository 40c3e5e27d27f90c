#pragma once

// The program's own texts, in the language it writes them: English as written in the code, which
// is also the text's key in the catalogues (resources/ui_texts/en.tsv, zh.tsv, embedded at build
// time), Chinese from the Chinese catalogue. A catalogue has a section per module ([runtime],
// [net], [voice], [renderer], one per app module, [app] for the window's own); each module looks
// its texts up in its own section. Texts made of data (names, places, numbers) are not in a
// catalogue; a line written around data is there as a pattern with numbered places ("{0} photos").
// The catalogues sit below every module that writes texts, so the daemon's errors, the voice
// notes and the renderers' labels all come from one place.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.hpp"

namespace core {

struct UiTextPair {
    std::string_view english, chinese;
};

// The catalogues as embedded: "[section]" lines, "#" comment lines, and rows "key<TAB>text".
extern const std::string_view kUiTextsEn;
extern const std::string_view kUiTextsZh;

// A catalogue as written, for the checks that both languages hold the same keys.
struct UiTextCatalogue {
    struct Row {
        std::string_view key, text;
    };
    struct Section {
        std::string_view name;
        std::vector<Row> rows;  // in the order written
    };
    std::vector<Section> sections;        // in the order written
    std::vector<std::string_view> wrong;  // lines that are no section, comment, blank or row
};
UiTextCatalogue read_ui_text_catalogue(std::string_view text);

// The Chinese catalogue's section `name` as a table in byte order of the English, read once and
// kept for the program's life; empty when the catalogue has no such section. Safe from any thread.
std::span<const UiTextPair> ui_text_section(std::string_view name);

// Whether a table is in byte order of its English texts, as its lookup needs.
constexpr bool ui_texts_sorted(std::span<const UiTextPair> table) {
    for (std::size_t i = 1; i < table.size(); ++i)
        if (!(table[i - 1].english < table[i].english)) return false;
    return true;
}

// The row of a table in byte order of its English whose English is `english`; none without one.
const UiTextPair* find_ui_text(std::span<const UiTextPair> table, std::string_view english);

// `english` in `language` from one section's table: the table's Chinese for Chinese, else
// `english` unchanged (also for a text the table lacks).
std::string_view ui_text_in(std::span<const UiTextPair> table, std::string_view english,
                            Language language);

// The same for a locale text, read by language_of.
inline std::string_view ui_text_in(std::span<const UiTextPair> table, std::string_view english,
                                   std::string_view locale) {
    return ui_text_in(table, english, language_of(locale));
}

// The number of the place ("{0}" to "{9}") written at `i` of `pattern`; none where none is.
constexpr std::optional<std::size_t> ui_place_at(std::string_view pattern, std::size_t i) {
    if (i + 2 >= pattern.size() || pattern[i] != '{' || pattern[i + 2] != '}' ||
        pattern[i + 1] < '0' || pattern[i + 1] > '9')
        return std::nullopt;
    return static_cast<std::size_t>(pattern[i + 1] - '0');
}

// `pattern`, a text with numbered places ("{0} photos on {1}") already in its language, with each
// place filled from `args` in the order of its number: a translation may put the places in
// another order ("{1} 的 {0} 张照片"). A place without an argument is left as written.
inline std::string ui_fill(std::string_view pattern, std::span<const std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::size_t n = ui_place_at(pattern, i).value_or(args.size());
        if (n < args.size()) {
            out += args[n];
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}
inline std::string ui_fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return ui_fill(pattern, std::span<const std::string_view>(args.begin(), args.size()));
}

// One module's section, found once: a module keeps one for its texts and asks it for each.
class UiTexts {
public:
    explicit UiTexts(std::string_view section) : table_(ui_text_section(section)) {}

    std::string_view operator()(std::string_view english, Language language) const {
        return ui_text_in(table_, english, language);
    }
    std::string_view operator()(std::string_view english, std::string_view locale) const {
        return ui_text_in(table_, english, locale);
    }
    // `english` with numbered places, in `language`, filled as ui_fill does.
    std::string format(std::string_view english, Language language,
                       std::initializer_list<std::string_view> args) const {
        return ui_fill((*this)(english, language), args);
    }
    std::string format(std::string_view english, std::string_view locale,
                       std::initializer_list<std::string_view> args) const {
        return format(english, language_of(locale), args);
    }

    std::span<const UiTextPair> table() const { return table_; }

private:
    std::span<const UiTextPair> table_;
};

}  // namespace core
