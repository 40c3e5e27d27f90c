/*
 * Serves the module's text section both to the renderers' shared lookup and to direct readers.
 */
#include "render/ostrivel_studios/studio_texts.hpp"

#include "render/renderer/ui_text.hpp"

namespace ostrivel_studios {

void register_studio_texts() {
    renderer::register_ui_texts(renderer::ui_text_section("ostrivel_studios"));
}

const core::UiTexts& studio_texts() {
    // Built on the first call, then shared by reference.
    static const core::UiTexts texts("ostrivel_studios");
    return texts;
}

}  // namespace ostrivel_studios
