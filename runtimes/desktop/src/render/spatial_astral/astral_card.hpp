#pragma once

// The card the natal chart and the sky dome share: a column on the theme's surface with a header
// row of the title and a pill badge; each view appends its body.

#include <string_view>

#include "ui/element.hpp"
#include "core/vop_theme.hpp"

namespace spatial_astral {

ui::Element astral_card(std::string_view title, std::string_view badge, const VopTheme& theme);

}  // namespace spatial_astral
