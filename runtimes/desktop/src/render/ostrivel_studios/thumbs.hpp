#pragma once

// The drawing helpers of every photo studio panel: a thumbnail drawn only from images already in
// memory, the three-photo cover mosaic, and the titled card that frames a panel.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/vop_theme.hpp"
#include "runtime/image_table.hpp"
#include "runtime/page_view.hpp"
#include "runtime/shared_table.hpp"
#include "runtime/str_tables.hpp"

namespace ostrivel_studios {

using ImageTable = runtime::SharedTable<runtime::ImageTable>;
using ImageSizeTable =
    runtime::SharedTable<runtime::StrMap<std::pair<std::uint32_t, std::uint32_t>>>;

// The picture of a trimmed URL: an SVG data URI rasterised once, else an image the store's
// media fetches already decoded; "▣" while there is none. It never fetches or decodes. `fill`
// takes the parent's whole width; otherwise thumbnails share their row equally.
ui::Element render_cached_thumb(std::string_view url, const ImageTable& images,
                                const ImageSizeTable& sizes, std::uint32_t background, float height,
                                std::uint32_t glyph, bool fill);

// One large photo on the left, two stacked on the right, from the first three URLs (repeating
// the last when fewer).
ui::Element render_mosaic_thumbs(std::span<const std::string> urls, const ImageTable& images,
                                 const ImageSizeTable& sizes, std::uint32_t background,
                                 float height, std::uint32_t glyph);

// The panel card with its header row (title, monospaced caption); the caller appends the body.
ui::Element build_chart_panel_shell(std::string_view title, std::string_view subtitle,
                                    const VopTheme& theme);

}  // namespace ostrivel_studios
