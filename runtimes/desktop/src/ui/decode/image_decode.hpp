#pragma once

// Pictures from their bytes: rasters decoded once into a shared cache keyed by their bytes'
// digest, SVG rasterised through librsvg once per size.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/ui_handles.hpp"
#include "ui/geometry.hpp"

namespace ui {

// Decodes PNG, JPEG, WebP or GIF bytes (the first frame); the result is shared and cached.
std::expected<ImageRef, std::string> decode_image(std::string_view bytes);

// The name Qt's image reader knows the bytes' format by, as their first bytes tell it (PNG, JPEG,
// WebP, GIF); null for anything else. A reader handed the name with its format detection off
// loads that format's plugin alone (PNG needs none); otherwise it loads every image plugin
// installed, and the libraries under them (TIFF, MNG, ICNS, colour management: a megabyte and
// more), to ask each about the bytes.
const char* qt_image_format(std::string_view bytes);

// The bytes of pixels the cache of rasterised SVG holds, the other sizes its pictures keep
// included.
std::size_t cached_svg_bytes();
// The bytes of pixels the cache of decoded rasters holds.
std::size_t cached_decoded_bytes();

// Rasterises SVG text at a size in pixels; cached per (text, size). The result is a vector
// picture (it redraws itself at a screen's pixels). References to anything outside the document
// (files, URLs) are not loaded.
std::expected<ImageRef, std::string> rasterize_svg(std::string_view svg, int width, int height);

// The document's own size in px: its width and height, else its view box; nothing when the
// text does not read as SVG or gives no size. External references are not loaded.
std::optional<Size> svg_intrinsic_size(std::string_view svg);

}  // namespace ui
