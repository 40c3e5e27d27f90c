/*
 * Draws motif versions 1 and 2 of a parsed runemark as SVG text. Both renderers fill fixed
 * templates into string fragments and the root template last, because the root holds the finished
 * fragments. Version 2 stacks polygons from back to front and adds layers as the size grows, while
 * version 1 lays translucent hexagons on a coloured field and cuts both with a clip shape.
 * Coordinates are computed from size but the width, height and viewBox print size_text, so both
 * must stand for the same number.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "render/runemark/emblems.hpp"
#include "render/runemark/looks.hpp"
#include "render/runemark/silhouettes.hpp"
#include "render/runemark/svg_text.hpp"

namespace runemark {
namespace {

// The position is the role index, so reordering entries changes which role gets which shape.
// Shapes may repeat: 5 and 13 both give cyber-octagon.
constexpr std::array<std::string_view, 25> kV2Silhouettes{
    "portrait-crest", "iso-cube",       "silicon-die",    "app-squircle",   "contract-tablet",
    "cyber-octagon",  "gem-hexagon",    "vault-keystone", "bastion-shield", "fellowship-quatrefoil",
    "ledger-seal",    "tether-anchor",  "twin-flow-seal", "cyber-octagon",  "wax-rosette",
    "tinket-puzzle",  "app-squircle",   "minted-coin",    "forge-lozenge",  "iso-cube",
    "iso-cube",       "portrait-crest", "portrait-crest", "mint-lozenge",   "silicon-die"};

// Percentage coordinates refer to the bounding box of the filled shape, so the gradient needs no
// size.
constexpr std::string_view kV2Defs =
    "<defs><linearGradient id=\"{}\" x1=\"0%\" y1=\"0%\" x2=\"100%\" y2=\"100%\"><stop "
    "offset=\"0%\" "
    "stop-color=\"{}\" stop-opacity=\"0.32\"/><stop offset=\"55%\" stop-color=\"{}\" "
    "stop-opacity=\"0\"/></linearGradient></defs>";
constexpr std::string_view kPolygon = "<polygon points=\"{}\" fill=\"{}\"/>";
constexpr std::string_view kOutline =
    "<polygon points=\"{}\" fill=\"none\" stroke=\"{}\" stroke-opacity=\"0.28\" "
    "stroke-width=\"{}\"/>";
constexpr std::string_view kWing = "<polygon points=\"{}\" fill=\"{}\" fill-opacity=\"{}\"/>";
constexpr std::string_view kCrest = "<polygon points=\"{}\" fill=\"{}\" fill-opacity=\"0.88\"/>";
// The text starts with the quote that closes the attribute kSvgOpen leaves open, so nothing may be
// written between the two.
constexpr std::string_view kV2Root =
    "\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" data-vop-variant=\"runemark-v2\" "
    "data-motif-version=\"2\" data-role-type=\"{1}\" data-silhouette=\"{2}\" "
    "data-lod=\"{3}\">{4}<g>{5}</g></svg>";

constexpr std::string_view kBandClip =
    "<rect x=\"0\" y=\"{}\" width=\"{}\" height=\"{}\" rx=\"{}\" ry=\"{3}\" fill=\"none\"/>";
constexpr std::string_view kGemClip = "<polygon points=\"{}\"/>";
constexpr std::string_view kCircleClip = "<circle cx=\"{}\" cy=\"{0}\" r=\"{0}\"/>";
constexpr std::string_view kSquareClip =
    "<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{0}\" rx=\"{}\" ry=\"{1}\" fill=\"none\"/>";
constexpr std::string_view kCell =
    "<polygon points=\"{}\" fill=\"#ffffff\" fill-opacity=\"0.5\" transform=\"translate({} {})\"/>";
// The arguments are size, clip id, clip shape, field colour and cells, in that order. A numbered
// brace repeats or picks one by position, so {1} must stay the id for the url to find the
// clipPath.
constexpr std::string_view kV1Root =
    "\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" data-vop-variant=\"runemark-v1\" "
    "data-motif-version=\"1\"><defs><clipPath id=\"{}\">{}</clipPath></defs><g "
    "clip-path=\"url(#{1})\"><rect x=\"0\" y=\"0\" width=\"{0}\" height=\"{0}\" "
    "fill=\"{3}\"/>{}</g></svg>";

std::string_view v2_silhouette(unsigned role_index) {
    if (role_index < kV2Silhouettes.size()) return kV2Silhouettes[role_index];
    return role_index == 63 ? "sovereign-star" : "app-squircle";
}

std::string decimal(unsigned v) {
    char buf[16];
    return {buf, std::to_chars(buf, buf + sizeof buf, v).ptr};
}

}  // namespace

std::string render_v2_svg(const ParsedRunemark& p, double size, std::string_view size_text) {
    // A size of 24 gives 1, anything above it and below 56 gives 2, and 56 gives 3.
    const int lod = size <= 24 ? 1 : size < 56 ? 2 : 3;
    const std::string_view silhouette = v2_silhouette(p.role_index);
    const Polygon base = get_silhouette_base(silhouette);
    const std::string gradient_id = look_id("rmk2g_", p);
    auto points = [&](const Polygon& poly, double scale) {
        return points_attr(scale_polygon(poly, size, scale));
    };

    std::string defs;
    if (lod == 3) append_format(defs, kV2Defs, {gradient_id, p.bright, p.dark});

    std::string body;
    append_format(body, kPolygon, {points(base, 1), p.bright});
    // The dark copy on top leaves a border of the bright shape showing. The smaller factor at
    // level 1 makes that border wider, so it still reads at 24 units and below.
    const std::string inner = points(base, lod == 1 ? 0.82 : 0.875);
    append_format(body, kPolygon, {inner, p.dark});
    if (lod == 3) {
        // Needs the gradient put into defs above, which is written under the same level 3 test.
        append_format(body, kPolygon, {inner, fill_format("url(#{})", {gradient_id})});
        append_format(body, kOutline, {points(base, 0.79), p.bright, fmt_num(0.012 * size)});
    }
    if (lod >= 2) {
        const std::string_view wing_fill = p.emblem_flag ? p.bright : p.light;
        const std::string_view wing_opacity = p.emblem_flag ? "0.92" : "0.78";
        for (const auto& poly : wing_polygons(p.wing_variant))
            append_format(body, kWing, {points(poly, 1), wing_fill, wing_opacity});
        for (const auto& poly : crest_polygons(p.crest_variant))
            append_format(body, kCrest, {points(poly, 1), p.bright});
    }
    // Level 1 has no wings, crest or centre diamond, so the totem is drawn 28 % larger there.
    for (const auto& poly : totem_polygons(p.totem_variant))
        append_format(body, kPolygon, {points(poly, lod == 1 ? 1.28 : 1), p.light});
    if (lod >= 2)
        append_format(body, kPolygon,
                      {points({{50, 45.5}, {54.5, 50}, {50, 54.5}, {45.5, 50}}, 1), p.accent});

    std::string out(kSvgOpen);
    append_format(
        out, kV2Root,
        {size_text, decimal(p.role_index), silhouette, decimal(unsigned(lod)), defs, body});
    return out;
}

std::string render_v1_svg(const ParsedRunemark& p, double size, std::string_view size_text) {
    // The corner radius grows with the size and stops at 10: size 40 gives 6, size 80 gives 10,
    // and 90 would give 11 without the cap.
    const std::string rr = size > 80 ? "10" : fmt_num(std::floor(size * 0.1 + 2));
    std::string clip;
    switch (p.role_index) {
        case 0:  // a horizontal band of 70 % height
            // The long constant is what 1 - 0.7 yields in doubles; half of it is the margin above
            // the band. At size 100 the band starts at 15 and ends at 85.
            clip = fill_format(kBandClip, {fmt_num(size * 0.30000000000000004 * 0.5), size_text,
                                           fmt_num(0.7 * size), rr});
            break;
        case 6:
            clip =
                fill_format(kGemClip, {points_attr(scale_polygon(get_silhouette_base("gem-hexagon"),
                                                                 size, 1.0869565217391304))});
            break;
        case 17:
            clip = fill_format(kCircleClip, {fmt_num(0.5 * size)});
            break;
        default:
            clip = fill_format(kSquareClip, {size_text, rr});
    }

    const double r = round1(size * 0.25);
    const double m = size * 0.5;
    Polygon hexagon;
    for (int k = 0; k < 6; ++k) {
        // Starting at -90 degrees puts the first corner at the top: at size 100 it is (50, 25),
        // and the fourth is (50, 75).
        double theta = (60.0 * k - 90) * std::numbers::pi / 180;
        hexagon.push_back({round1(m + r * std::cos(theta)), round1(m + r * std::sin(theta))});
    }
    const std::string h = points_attr(hexagon);
    const double cell = size / 9;
    std::string cells;
    // One centred hexagon is reused and moved for each cell. At size 90 a step is 10, so a = 0
    // shifts by 10 - 45 = -35 and the centre lands at x = 10. Where two of the half-opaque
    // hexagons overlap, a quarter of the field colour shows through.
    for (auto [a, b] : p.cells)
        append_format(
            cells, kCell,
            {h, fmt_num((a + 1) * cell - size * 0.5), fmt_num((b + 1) * cell - size * 0.5)});

    std::string out(kSvgOpen);
    append_format(out, kV1Root, {size_text, look_id("rmk1c_", p), clip, p.field, cells});
    return out;
}

}  // namespace runemark
