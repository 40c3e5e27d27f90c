#pragma once

// The four looks, each from the parsed input, the clamped size and its number text.

#include <string>
#include <string_view>
#include <vector>

#include "render/runemark/geometry.hpp"
#include "render/runemark/input.hpp"

namespace runemark {

// Each look's root format goes on from here with the closing quote of the namespace.
inline constexpr std::string_view kSvgOpen = "<svg xmlns=\"http://www.w3.org/2000/svg";

std::string render_v3_svg(const ParsedRunemark& p, double size, std::string_view size_text);
std::string render_v2_svg(const ParsedRunemark& p, double size, std::string_view size_text);
std::string render_v1_svg(const ParsedRunemark& p, double size, std::string_view size_text);
std::string render_blockies_svg(const ParsedRunemark& p, double size, std::string_view size_text);

// The version-3 lists the inscription adds to.
struct V3Lists {
    std::string defs;
    std::string body;
    std::string inscription;
};

// Shields carry a banner and a border inscription and, at the largest level, wings.
bool is_shield_silhouette(std::string_view silhouette);

// The largest level of detail's inscription: a banner and a border path on shields, a ring
// with two curved texts elsewhere; `field` is the inner field in design units.
void add_v3_inscription(V3Lists& lists, const ParsedRunemark& p, double size, std::string_view id,
                        std::string_view silhouette, const Polygon& field);

// "{prefix}{role}_{row}_{hash & 0xffff in hex}", the stem of the looks' element ids.
std::string look_id(std::string_view prefix, const ParsedRunemark& p);

}  // namespace runemark
