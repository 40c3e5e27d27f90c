#include "render/ostrivel_studios/studio_texts.hpp"

#include "render/renderer/ui_text.hpp"

namespace ostrivel_studios {

void register_studio_texts() {
    renderer::register_ui_texts(renderer::ui_text_section("ostrivel_studios"));
}

}  // namespace ostrivel_studios
