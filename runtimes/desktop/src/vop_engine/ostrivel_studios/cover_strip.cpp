/*
 * Answers every call with no element, whatever it is given, so a caller must handle the empty
 * optional.
 */
#include "vop_engine/ostrivel_studios/cover_strip.hpp"

namespace ostrivel_studios {

std::optional<ui::Element> render_collection_cover_strip(const VopJsonNode&, const HoxEntry&,
                                                         const VopRuntimeStore&, const VopTheme&) {
    return std::nullopt;
}

}  // namespace ostrivel_studios
