/*
 * Always answers that there is no banner, ignoring the list, scope and count, so the caller's
 * layout must work without one.
 */
#include "vop_engine/ostrivel_studios/drill_back_banner.hpp"

namespace ostrivel_studios {

std::optional<ui::Element> render_drill_back_banner(const VopJsonNode&, const VopTheme&,
                                                    const core::JsonObject&, std::size_t,
                                                    const renderer::UiCx&) {
    return std::nullopt;
}

}  // namespace ostrivel_studios
