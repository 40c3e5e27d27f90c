/*
 * Registers this module's catalogue section; register_spatial_renderers calls this before adding
 * its renderers.
 */
#include "render/spatial_astral/spatial_texts.hpp"

#include "render/renderer/ui_text.hpp"

namespace spatial_astral {

void register_spatial_texts() {
    renderer::register_ui_texts(renderer::ui_text_section("spatial_astral"));
}

}  // namespace spatial_astral
