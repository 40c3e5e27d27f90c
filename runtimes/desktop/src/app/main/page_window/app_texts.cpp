/*
 * Looks up texts in a table read once, on first use; a language other than zh counts as "en", and
 * app_format fills the places after the lookup.
 */
#include "app/main/page_window/app_texts.hpp"

#include "render/renderer/ui_text.hpp"

namespace page_window {

std::string_view app_text(std::string_view english, core::Language language) {
    static const auto table = renderer::ui_text_section("app");
    return renderer::ui_text_in(table, english, language == core::Language::zh ? "zh" : "en");
}

std::string app_format(std::string_view english, core::Language language,
                       std::initializer_list<std::string_view> args) {
    return renderer::ui_fill(app_text(english, language), args);
}

}  // namespace page_window
