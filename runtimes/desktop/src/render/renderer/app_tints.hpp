#pragma once

// The tints an app registers under its name, for the generic nodes that take one: the squircle
// tile of an action whose variant holds "app-tint-{name}" and the icon badge of a window-manager
// surface whose `iconTint` is {name}. The generic renderers keep only the tints of their own node
// families.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace renderer {

struct AppTint {
    std::string name;
    std::uint32_t tile = 0;   // the action tile's fill, 0xRRGGBB
    std::uint32_t badge = 0;  // the surface's icon badge, 0xRRGGBB
};

// A later registration of the same name replaces it. At start-up, before any window renders.
void register_app_tint(AppTint tint);
// In the order registered.
std::span<const AppTint> app_tints();
// The tint registered under `name`, or null.
const AppTint* find_app_tint(std::string_view name);

}  // namespace renderer
