/*
 * Both functions return an empty box, not an empty optional, so render_ostrivel_map_studio counts
 * the time capsule as drawn and no plain map replaces it.
 */
#include "vop_engine/ostrivel_studios/life_story.hpp"

namespace ostrivel_studios {

ui::Element render_people_social_hub(const VopJsonNode&, const VopRuntimeStore&, const VopTheme&,
                                     const renderer::UiCx&) {
    return ui::div();
}

ui::Element render_memories_time_capsule(const VopJsonNode&, const VopRuntimeStore&, VopTheme,
                                         const renderer::UiCx&) {
    return ui::div();
}

}  // namespace ostrivel_studios
