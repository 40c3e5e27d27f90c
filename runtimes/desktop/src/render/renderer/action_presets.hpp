#pragma once

// The variant presets of the action node: layout, colours, hover, icon colour and size, and the
// launcher tile, chosen from the variant, its tokens and a few state flags.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/element.hpp"
#include "core/vop_theme.hpp"

namespace renderer {

struct ActionSizeScale {
    float text = 13, pad_y = 7.5f, pad_x = 15;
};
ActionSizeScale action_size_scale(std::optional<std::string_view> size);

struct ActionPresetInput {
    std::string_view variant;
    bool active = false;
    bool on_page = false;
    bool nav_item = false;
    bool icon_row = false;
    bool icon_only = false;  // an entry of a folded rail: its icon alone, centred
    bool block = false;
    bool align_start = false;
    std::optional<std::string_view> intent;
    bool last_used = false;
    ActionSizeScale scale;
    std::optional<float> radius_override;
};

struct ActionPresetLook {
    std::uint32_t icon_color = 0;
    std::optional<float> icon_size;
    // The launcher tile's colour when the variant asks for a tile.
    std::optional<std::uint32_t> tile_color;
};

// Applies layout, colours and hover to the base element and says how to draw the icon.
ActionPresetLook apply_action_preset(ui::Element& e, const ActionPresetInput& in,
                                     const VopTheme& theme);

// 0x0a0a0f on light colours, white on dark ones.
std::uint32_t contrast_text(std::uint32_t color);

}  // namespace renderer
