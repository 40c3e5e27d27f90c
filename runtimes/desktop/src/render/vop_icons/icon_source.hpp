#pragma once

// The icon source module, carried as text (generated at build time from resources/icon_source.ts).

#include <string_view>

namespace vop_icons {

extern const std::string_view kIconSource;

}  // namespace vop_icons
