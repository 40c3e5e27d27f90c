#pragma once

// The banner over a photo library's target list while it shows a drilled-down view (a place, a
// camera, a date), with the way back.

#include <cstddef>
#include <optional>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace ostrivel_studios {

// The banner of a shell's target list while the state scope holds a drill (`drillOrigin` or
// `drillTitle`), or nothing. Its button returns the shell the list lies in to the origin view and
// empties the drill keys. Its own words are in the store's language; the drill's texts are shown
// as written.
std::optional<ui::Element> render_drill_back_banner(const VopJsonNode& list,
                                                    runtime::PageView store, const VopTheme& theme,
                                                    const core::JsonObject& scope,
                                                    std::size_t visible_count,
                                                    const renderer::UiCx& cx);

}  // namespace ostrivel_studios
