#pragma once

// The texts renderers write themselves (step buttons, names of icon-only controls, waiting notes),
// in the page's language: English as written in the renderer, which is also the text's key in the
// catalogues (resources/ui_texts/en.tsv, zh.tsv, embedded at build time), Chinese from the Chinese
// catalogue. The catalogues have a section for the generic renderers and one for each app module,
// which registers its section at start-up. Texts made of data (names, places, numbers) are not in
// a catalogue; a line the renderer writes around data is there as a pattern with numbered places
// ("{0} photos").

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace renderer {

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
// kept for the program's life; empty when the catalogue has no such section.
std::span<const UiTextPair> ui_text_section(std::string_view name);

// Whether a table is in byte order of its English texts, as its lookup needs.
constexpr bool ui_texts_sorted(std::span<const UiTextPair> table) {
    for (std::size_t i = 1; i < table.size(); ++i)
        if (!(table[i - 1].english < table[i].english)) return false;
    return true;
}

// Adds an app module's table, sorted as above, looked up after the generic renderers' table; a
// table added again is kept once. At start-up, before any window renders.
void register_ui_texts(std::span<const UiTextPair> table);

// `english` in `locale`'s language: a table's Chinese for Chinese, else `english` unchanged (also
// for a text no table holds).
std::string_view ui_text(std::string_view english, std::string_view locale);

// `english` in `locale`'s language from one section's table alone: for the window's own texts,
// which are read before any app module registers and from threads other than the window's.
std::string_view ui_text_in(std::span<const UiTextPair> table, std::string_view english,
                            std::string_view locale);

// `pattern`, a text with numbered places ("{0} photos on {1}") already in its language, with each
// place filled from `args` in the order of its number: a translation may put the places in
// another order ("{1} 的 {0} 张照片"). A place without an argument is left as written.
inline std::string ui_fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool place = pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
                           pattern[i + 1] >= '0' && pattern[i + 1] <= '9';
        const auto n = place ? static_cast<std::size_t>(pattern[i + 1] - '0') : args.size();
        if (n < args.size()) {
            out += args.begin()[n];
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// `english`, a text with numbered places, in `locale`'s language and filled as ui_fill does.
inline std::string ui_format(std::string_view english, std::string_view locale,
                             std::initializer_list<std::string_view> args) {
    return ui_fill(ui_text(english, locale), args);
}

// Every table, the generic renderers' first, for checks that a Chinese page shows none of their
// English.
std::vector<std::span<const UiTextPair>> ui_text_tables();

}  // namespace renderer
