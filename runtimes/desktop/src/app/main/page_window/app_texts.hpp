#pragma once

// The window's own texts (tray items, toasts, menus, the window's notes and errors) in the
// window's language, from the catalogues' [app] section: English as the code writes it, which is
// the key, Chinese from the Chinese catalogue.

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/language.hpp"

namespace page_window {

std::string_view app_text(std::string_view english, core::Language language);

// `english` with numbered places ("Saved {0}") in `language`, each place filled from `args`.
std::string app_format(std::string_view english, core::Language language,
                       std::initializer_list<std::string_view> args);

}  // namespace page_window
