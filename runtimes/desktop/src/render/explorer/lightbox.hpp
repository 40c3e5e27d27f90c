#pragma once

// The photo lightbox: a full-window viewer over the entries of an explorer list of the page, with
// viewer modes, zoom, a slideshow switch, step buttons and a filmstrip. It writes only its own
// node state and moves by selecting entries of its source list.

#include <cstdint>
#include <optional>
#include <utility>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

ui::Element render_lightbox_overlay(const VopJsonNode& node, runtime::PageView store,
                                    VopTheme theme, const core::JsonObject& scope,
                                    const core::JsonObject& own_state, const UiCx& cx);

// The stage image's box: its pixel size (recorded, else the entry's, else the decoded raster's)
// scaled, up or down, to fit 1160 × base (680 "pure", else 540), then by the zoom, at least 48
// and at most 1280 × 980 on each side.
std::pair<float, float> lightbox_image_size(std::uint32_t width, std::uint32_t height, bool pure,
                                            std::uint64_t zoom_pct);

}  // namespace renderer
