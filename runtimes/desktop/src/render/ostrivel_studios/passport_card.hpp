#pragma once

// The passport card: identity header with the small globe, counting tiles, extremes, airport
// corridor and the machine-readable zone. Tiles, extremes and airport chips drill into the
// library with the steps built at render.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "core/vop_event.hpp"
#include "core/vop_theme.hpp"
#include "render/ostrivel_studios/passport_stats.hpp"
#include "render/renderer/vop_host.hpp"

namespace ostrivel_studios {

// Its labels are in `locale`; what comes from the photos (places, cameras, figures) stays as it is.
// Its tiles drill into the library of the shell `shell`.
ui::Element build_passport_card(const PassportStats& stats, std::string_view node_id,
                                std::string_view shell, const VopTheme& theme,
                                std::string_view locale,
                                const renderer::UiCx& cx);

// A clickable element of the passport node `node_id` with its own id: a click dispatches the
// steps built at render (none: nothing happens); `hover_border`, when not 0, colours the border
// under the pointer.
ui::Element passport_clickable(std::string_view node_id, std::string id,
                               std::vector<VopEventStep> steps, std::uint32_t hover_border,
                               const renderer::UiCx& cx);

// Coordinates with two decimals and the hemisphere's letter: "33.87°S", "2.35°E".
std::string latitude_text(double lat);
std::string longitude_text(double lng);

// An airport chip's detail in `locale`; the distance only beyond 80 km.
std::string corridor_detail(const PassportAirport& airport, std::uint64_t km,
                            std::string_view locale);

// Two lines of 44 characters: the fixed document line, then counts and years padded with "<"
// or cut.
std::string machine_readable_zone(const PassportStats& stats);

}  // namespace ostrivel_studios
