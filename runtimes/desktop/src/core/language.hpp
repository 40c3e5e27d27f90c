#pragma once

// The language the program writes its own texts in, decided from a locale text once: the window
// keeps it beside the locale (runtime::PageSession::language), and code that holds only a locale
// text asks language_of. The locale text itself stays for what needs the tag (the daemon's
// requests, date and number formats, a page's own locale tables).

#include <string_view>

namespace core {

// English is also the language of every locale without texts of its own. Chinese is one
// language here: Simplified and Traditional tags (zh-CN, zh-TW, zh-Hant, zh_HK) all read the
// program's Chinese texts.
enum class Language { en, zh };

// Chinese when the locale's first two bytes are "zh", as a BCP-47 tag ("zh", "zh-CN", "zh-Hant")
// or a POSIX name ("zh_CN.UTF-8") starts; English otherwise: the empty locale, "C", "POSIX" and
// every other language. The locale is read as written, so "ZH" is English, as it is to a page's
// own locale tables.
constexpr Language language_of(std::string_view locale) {
    return locale.size() >= 2 && locale[0] == 'z' && locale[1] == 'h' ? Language::zh : Language::en;
}

}  // namespace core
