#pragma once

// The `canvas` node: a framed drawing surface placeholder stating its size and stroke colour,
// in the page's language.

#include <string_view>

#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

namespace renderer {

ui::Element render_canvas(const runtime::PropReader& read, VopTheme theme, std::string_view locale);

}  // namespace renderer
