#pragma once

// The `locale-switcher` node: a segmented control of up to six locale buttons; the current
// locale's button is highlighted and a click sets that locale.

#include <string_view>

#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

namespace renderer {

ui::Element render_locale_switcher(const runtime::PropReader& read, std::string_view current_locale,
                                   VopTheme theme, const UiCx& cx);

}  // namespace renderer
