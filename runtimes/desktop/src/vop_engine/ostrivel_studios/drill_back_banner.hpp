#pragma once

// The banner over a photo library's target list while it shows a drilled-down view (a place, a
// person, a date), with the way back.

#include <cstddef>
#include <optional>

#include "ui/element.hpp"
#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_node.hpp"
#include "vop_engine/core/vop_theme.hpp"
#include "vop_engine/renderer/vop_host.hpp"

namespace ostrivel_studios {

// The banner of a shell's target list drilled into by the state scope, or nothing. Neutral
// answer until the library studios are built: nothing.
std::optional<ui::Element> render_drill_back_banner(const VopJsonNode& list, const VopTheme& theme,
                                                    const core::JsonObject& scope,
                                                    std::size_t visible_count,
                                                    const renderer::UiCx& cx);

}  // namespace ostrivel_studios
