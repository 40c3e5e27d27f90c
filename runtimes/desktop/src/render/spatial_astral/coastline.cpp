/*
 * Turns the embedded outline text into rings of longitude and latitude in degrees.
 * world_land_rings cuts the quoted part out of the module text, decode_land_rings splits and sums
 * it, and the result stays in a function-local static that later calls hand out by reference.
 * Malformed input yields fewer items or rings, not an error.
 */
#include "render/spatial_astral/coastline.hpp"

#include <charconv>
#include <cstdint>

#include "runtime/unicode_text.hpp"

namespace spatial_astral {

std::string_view encoded_land_text(std::string_view module_text) {
    const auto first = module_text.find('"');
    const auto last = module_text.rfind('"');
    if (first == std::string_view::npos || last == first) return {};
    return module_text.substr(first + 1, last - first - 1);
}

std::vector<LandRing> decode_land_rings(std::string_view encoded) {
    std::vector<LandRing> rings;
    std::vector<std::int32_t> ints;
    while (true) {
        const auto semi = encoded.find(';');
        std::string_view piece = encoded.substr(0, semi);
        ints.clear();
        while (true) {
            const auto comma = piece.find(',');
            std::string_view item = runtime::trim_unicode_whitespace(piece.substr(0, comma));
            // from_chars rejects a leading plus, so one is removed here; "+-5" keeps its plus and
            // is therefore dropped, not read as -5.
            if (item.starts_with('+') && !item.substr(1).starts_with('-')) item.remove_prefix(1);
            std::int32_t v = 0;
            auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
            if (!item.empty() && ec == std::errc{} && end == item.data() + item.size())
                ints.push_back(v);
            if (comma == std::string_view::npos) break;
            piece.remove_prefix(comma + 1);
        }
        if (ints.size() >= 6) {
            LandRing ring;
            ring.reserve(ints.size() / 2);
            std::int32_t lon = 0, lat = 0;
            // The sums stay in integer tenths, so no rounding builds up: 100,200,5,-5 gives (10.0,
            // 20.0), then (10.5, 19.5). An unpaired last integer is ignored.
            for (std::size_t i = 0; i + 1 < ints.size(); i += 2) {
                lon += ints[i];
                lat += ints[i + 1];
                ring.emplace_back(lon / 10.0, lat / 10.0);
            }
            rings.push_back(std::move(ring));
        }
        if (semi == std::string_view::npos) break;
        encoded.remove_prefix(semi + 1);
    }
    return rings;
}

const std::vector<LandRing>& world_land_rings() {
    static const std::vector<LandRing> rings = decode_land_rings(encoded_land_text(kWorldLand110m));
    return rings;
}

}  // namespace spatial_astral
