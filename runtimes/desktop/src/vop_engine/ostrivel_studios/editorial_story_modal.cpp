/*
 * Never yields a story, whatever the shell or its state, so a caller has nothing to lay over the
 * shell and must test the optional.
 */
#include "vop_engine/ostrivel_studios/editorial_story_modal.hpp"

namespace ostrivel_studios {

std::optional<ui::Element> render_editorial_story_modal(std::string_view, const VopRuntimeStore&,
                                                        const VopTheme&, const core::JsonObject&,
                                                        const renderer::UiCx&) {
    return std::nullopt;
}

}  // namespace ostrivel_studios
