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

#include "core/ui_text.hpp"

namespace renderer {

// The catalogues, their reader and a section's lookup are the program's (core/ui_text.hpp); the
// renderers name them as their own.
using core::kUiTextsEn;
using core::kUiTextsZh;
using core::read_ui_text_catalogue;
using core::ui_fill;
using core::ui_text_in;
using core::ui_text_section;
using core::ui_texts_sorted;
using core::UiTextCatalogue;
using core::UiTextPair;

// Adds an app module's table, in byte order of its English (ui_texts_sorted), looked up after the generic renderers' table; a
// table added again is kept once. At start-up, before any window renders.
void register_ui_texts(std::span<const UiTextPair> table);

// `english` in `locale`'s language: a table's Chinese for Chinese, else `english` unchanged (also
// for a text no table holds).
std::string_view ui_text(std::string_view english, std::string_view locale);

// `english`, a text with numbered places, in `locale`'s language and filled as ui_fill does.
inline std::string ui_format(std::string_view english, std::string_view locale,
                             std::initializer_list<std::string_view> args) {
    return ui_fill(ui_text(english, locale), args);
}

// Every table, the generic renderers' first, for checks that a Chinese page shows none of their
// English.
std::vector<std::span<const UiTextPair>> ui_text_tables();

}  // namespace renderer
