#pragma once

// SVG text from pages (inline SVG, CSS data URIs) to cached images. Rasterising goes through the
// toolkit, which loads nothing outside the document and caps sizes.

#include <optional>
#include <string_view>

#include "ui/geometry.hpp"
#include "ui/handles.hpp"

namespace markdown {

struct SvgRaster {
    ui::ImageRef image;
    ui::Size intrinsic;  // the document's own size in px
};

// Raw SVG text of 4 to 65,536 bytes after trimming that starts with "<svg". The raster is the
// intrinsic size scaled by min(2, 1600 / width, 1600 / height). Failures are cached too.
std::optional<SvgRaster> render_svg_raw(std::string_view svg);

// A "data:image/svg+xml" URI of 18 to 65,536 bytes after trimming, Base64 when the header holds
// ";base64", else percent-encoded; same scale and cap as raw SVG.
std::optional<ui::ImageRef> render_svg_data_uri(std::string_view uri);
// The same with the document's own size, which pictures are fitted by.
std::optional<SvgRaster> render_svg_data_uri_raster(std::string_view uri);

// A Mermaid diagram as a picture. Diagrams are not rendered yet: always none, and callers show
// the source.
std::optional<SvgRaster> render_mermaid_to_image(std::string_view source);

}  // namespace markdown
