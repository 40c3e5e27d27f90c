/*
 * Draws motif version 3 of a runemark as layered SVG and builds the id text that all the motif
 * versions here use. The size picks a level of detail from 1 to 4, and the level picks a row of
 * scale factors and decides which layers exist. Gradients and the clip path gather in one list and
 * shapes in another, in painting order, and the root template joins them at the end. At level 4
 * the inscription step receives the same lists and must run before that joining.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>

#include "render/runemark/emblems.hpp"
#include "render/runemark/looks.hpp"
#include "render/runemark/silhouettes.hpp"
#include "render/runemark/svg_text.hpp"

namespace runemark {
namespace {

// Except for jewel, these are scales of a shape relative to the full mark. Boss has to stay larger
// than boss_centre, since the difference is the visible gold ring.
struct LodMeasures {
    double field;
    double boss;
    double boss_centre;
    double totem;
    double jewel;  // half-diagonal; 0 when not drawn
    double gloss;  // scale of the gloss line; 0 when not drawn
};

// Row n - 1 serves level n. The last two rows need a gloss value because the gloss line is drawn
// from level 3 up without testing for 0.
constexpr std::array<LodMeasures, 4> kLods{{
    {0.84, 0.6, 0.51, 0.96, 0, 0},
    {0.885, 0.53, 0.465, 0.82, 3.8, 0},
    {0.885, 0.53, 0.465, 0.82, 3.8, 0.815},
    {0.885, 0.445, 0.395, 0.7, 3.1, 0.848},
}};

// The suffixes _rim, _or, _g and _fc keep the definitions of one avatar apart under a shared id. A
// url in a later template has to use the same suffix as the definition here.
constexpr std::string_view kRimGradient =
    "<linearGradient id=\"{}_rim\" x1=\"8%\" y1=\"4%\" x2=\"92%\" y2=\"96%\"><stop offset=\"0%\" "
    "stop-color=\"#FFFFFF\" stop-opacity=\"0.52\"/><stop offset=\"24%\" stop-color=\"#FFF6D6\" "
    "stop-opacity=\"0.18\"/><stop offset=\"50%\" stop-color=\"#000000\" "
    "stop-opacity=\"0.10\"/><stop "
    "offset=\"76%\" stop-color=\"#FFFFFF\" stop-opacity=\"0.22\"/><stop offset=\"100%\" "
    "stop-color=\"#050811\" stop-opacity=\"0.48\"/></linearGradient>";
constexpr std::string_view kBossGradient =
    "<linearGradient id=\"{}_or\" x1=\"12%\" y1=\"6%\" x2=\"88%\" y2=\"94%\"><stop offset=\"0%\" "
    "stop-color=\"#FFF7CC\"/><stop offset=\"34%\" stop-color=\"{}\"/><stop offset=\"72%\" "
    "stop-color=\"#BA8214\"/><stop offset=\"100%\" stop-color=\"#FFE48A\"/></linearGradient>";
constexpr std::string_view kGlossGradient =
    "<linearGradient id=\"{}_g\" x1=\"14%\" y1=\"4%\" x2=\"84%\" y2=\"92%\"><stop offset=\"0%\" "
    "stop-color=\"#FFFFFF\" stop-opacity=\"0.30\"/><stop offset=\"38%\" stop-color=\"#FFFFFF\" "
    "stop-opacity=\"0.07\"/><stop offset=\"58%\" stop-color=\"{}\" stop-opacity=\"0.03\"/><stop "
    "offset=\"100%\" stop-color=\"#04070F\" stop-opacity=\"0.34\"/></linearGradient>";

constexpr std::string_view kFieldClip = "<clipPath id=\"{}_fc\"><path d=\"{}\"/></clipPath>";
// The third argument is a run of further attributes, not a value. It is either empty or begins
// with its own space, as kOuterStroke and kBossStroke do.
constexpr std::string_view kFilledPath = "<path d=\"{}\" fill=\"{}\"{}/>";
constexpr std::string_view kOuterStroke =
    " stroke=\"#10141D\" stroke-opacity=\"0.48\" stroke-width=\"{}\"";
constexpr std::string_view kRim = "<path d=\"{}\" fill=\"url(#{}_rim)\"/>";
constexpr std::string_view kEdge =
    "<path d=\"{}\" fill=\"none\" stroke=\"#FFFFFF\" stroke-opacity=\"0.38\" stroke-width=\"{}\"/>";
constexpr std::string_view kPlainPath = "<path d=\"{}\" fill=\"{}\"/>";
constexpr std::string_view kFieldGroup = "<g clip-path=\"url(#{}_fc)\">{}</g>";
constexpr std::string_view kFieldEdge =
    "<path d=\"{}\" fill=\"none\" stroke=\"#050811\" stroke-opacity=\"0.54\" stroke-width=\"{}\"/>";
constexpr std::string_view kBossShadow =
    "<path d=\"{}\" transform=\"translate(0 {})\" fill=\"#04070F\" fill-opacity=\"0.44\"/>";
constexpr std::string_view kBossStroke =
    " stroke=\"#141821\" stroke-opacity=\"0.48\" stroke-width=\"{}\"";
constexpr std::string_view kTotemShadow =
    "<polygon points=\"{}\" transform=\"translate(0 {})\" fill=\"#04070F\" "
    "fill-opacity=\"0.42\"/>";
constexpr std::string_view kFilledPolygon = "<polygon points=\"{}\" fill=\"{}\"{}/>";
constexpr std::string_view kTotemStroke =
    " stroke=\"#FFFFFF\" stroke-opacity=\"0.28\" stroke-width=\"{}\"";
constexpr std::string_view kPlainPolygon = "<polygon points=\"{}\" fill=\"{}\"/>";
constexpr std::string_view kGloss = "<path d=\"{}\" fill=\"url(#{}_g)\"/>";
constexpr std::string_view kGlossLine =
    "<path d=\"{}\" fill=\"none\" stroke=\"{}\" stroke-opacity=\"0.48\" stroke-width=\"{}\"/>";
constexpr std::string_view kDivision = "<polygon points=\"{}\" fill=\"{}\" fill-opacity=\"0.93\"/>";
constexpr std::string_view kSmallDiamond =
    "<polygon points=\"{}\" fill=\"{}\" fill-opacity=\"0.22\"/>";
constexpr std::string_view kLargeWing =
    "<polygon points=\"{}\" fill=\"{}\" fill-opacity=\"0.88\"/>";
constexpr std::string_view kEmblem = "<polygon points=\"{}\" fill=\"{}\" fill-opacity=\"0.9\"/>";
constexpr std::string_view kOrnament = "<polygon points=\"{}\" fill=\"{}\" fill-opacity=\"0.92\"/>";
constexpr std::string_view kRoot =
    "\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" data-vop-variant=\"runemark\" "
    "data-motif-version=\"3\" data-role-type=\"{1}\" data-silhouette=\"{2}\" "
    "data-heraldic-division=\"{3}\" data-lod=\"{4}\"><defs>{5}</defs><g>{6}</g>{7}</svg>";

// An extra shape for one role, of one or two polygons. The runs say how many consecutive points
// belong to each polygon, so they must add up to the length of points; {4, 4} splits eight points
// into 0 to 3 and 4 to 7, and a second run of 0 stands for a single polygon. The span only refers
// to the points, so they need static storage like the arrays below.
struct Ornament {
    unsigned role;
    std::array<unsigned char, 2> runs;
    std::span<const Point> points;
};

// The ornaments are drawn on a grid whose centre is (50, 50), and each is symmetric about x = 50.
// Here the two bars span 36 to 45 and 55 to 64.
constexpr std::array<Point, 8> kOrnament5{
    {{36, 12}, {45, 12}, {45, 16}, {36, 16}, {55, 12}, {64, 12}, {64, 16}, {55, 16}}};
constexpr std::array<Point, 8> kOrnament11{
    {{14, 46}, {20, 46}, {20, 54}, {14, 54}, {80, 46}, {86, 46}, {86, 54}, {80, 54}}};
constexpr std::array<Point, 4> kOrnament13{{{35, 84}, {65, 84}, {61, 88.5}, {39, 88.5}}};
// A single outline: a bar from y 12.5 to 15.5 with three teeth reaching down to 19, each 5 wide.
constexpr std::array<Point, 16> kOrnament15{{{33, 12.5},
                                             {67, 12.5},
                                             {67, 15.5},
                                             {61, 15.5},
                                             {61, 19},
                                             {56, 19},
                                             {56, 15.5},
                                             {52.5, 15.5},
                                             {52.5, 19},
                                             {47.5, 19},
                                             {47.5, 15.5},
                                             {44, 15.5},
                                             {44, 19},
                                             {39, 19},
                                             {39, 15.5},
                                             {33, 15.5}}};
constexpr std::array<Point, 4> kOrnament16{{{34, 12.5}, {66, 12.5}, {70, 17}, {30, 17}}};
constexpr std::array<Point, 6> kOrnament19{
    {{38, 14}, {50, 9}, {62, 14}, {59, 17}, {50, 13}, {41, 17}}};
constexpr std::array<Point, 8> kOrnament20{
    {{16, 31}, {21, 28}, {21, 33}, {16, 36}, {84, 31}, {84, 36}, {79, 33}, {79, 28}}};
constexpr std::array<Point, 8> kOrnament21{
    {{24, 17}, {28, 20}, {24, 23}, {20, 20}, {76, 17}, {80, 20}, {76, 23}, {72, 20}}};
constexpr std::array<Point, 4> kOrnament22{{{47, 81}, {53, 81}, {54.5, 89}, {45.5, 89}}};
constexpr std::array<Point, 4> kOrnament23{{{50, 10}, {53.5, 13.5}, {50, 17}, {46.5, 13.5}}};

// Each role appears once, so a mark gets at most one ornament. Roles 23 and 24 share the same
// points.
constexpr std::array<Ornament, 11> kOrnaments{{
    {5, {4, 4}, kOrnament5},
    {11, {4, 4}, kOrnament11},
    {13, {4, 0}, kOrnament13},
    {15, {16, 0}, kOrnament15},
    {16, {4, 0}, kOrnament16},
    {19, {6, 0}, kOrnament19},
    {20, {4, 4}, kOrnament20},
    {21, {4, 4}, kOrnament21},
    {22, {4, 0}, kOrnament22},
    {23, {4, 0}, kOrnament23},
    {24, {4, 0}, kOrnament23},
}};

// The first limit is inclusive and the others are not: 28 gives 1, 55.9 gives 2, 56 gives 3 and 96
// gives 4. The result also indexes kLods, so a new level needs a new row.
int lod_for(double size) {
    if (size <= 28) return 1;
    if (size < 56) return 2;
    if (size < 96) return 3;
    return 4;
}

// The size is part of the id because the field clip path holds coordinates for one size. The same
// mark at 32 and at 64 on one page would otherwise define one id twice with different shapes. The
// size is rounded to a whole number, so 47.5 ends in _48.
std::string avatar_id(const ParsedRunemark& p, double size) {
    std::string id = look_id("rmk3_", p);
    id.push_back('_');
    char buf[16];
    auto whole = std::uint32_t(std::lround(size));
    id.append(buf, std::to_chars(buf, buf + sizeof buf, whole).ptr);
    return id;
}

// d is half the diagonal. The corners run from the top through right, bottom and left: a d of 3 at
// (30, 33) starts at (30, 30).
Polygon diamond(double cx, double cy, double d) {
    return {{cx, cy - d}, {cx + d, cy}, {cx, cy + d}, {cx - d, cy}};
}

void append_polygons(std::string& out, std::string_view format, const std::vector<Polygon>& polys,
                     double size, double scale, std::string_view fill) {
    for (const auto& poly : polys)
        append_format(out, format, {points_attr(scale_polygon(poly, size, scale)), fill});
}

// Builds what lies on the field, for the caller to wrap in the clip group. Level 1 has the
// division alone, levels 2 and 3 add wings, crest and the role's ornament, and level 4 has small
// diamonds instead, with wings only on shield silhouettes.
std::string field_layer(const ParsedRunemark& p, double size, int lod, std::string_view silhouette,
                        const Polygon& field) {
    std::string out;
    // The field polygon arrives already shrunk by the level's field factor, hence the scale of 1
    // here. Passing that factor again would shrink the division twice.
    append_polygons(out, kDivision, get_division_polygons(p.division_index, field, lod == 1), size,
                    1, p.metal);
    if (lod == 4) {
        for (Point c : {Point{30, 33}, Point{70, 33}, Point{30, 65}, Point{70, 65}})
            append_format(out, kSmallDiamond,
                          {points_attr(scale_polygon(diamond(c.x, c.y, 3), size, 1)), p.bright});
    }
    if (lod == 1) return out;
    std::string_view emblem = p.emblem_flag ? p.bright : p.light;
    if (lod == 4) {
        if (is_shield_silhouette(silhouette))
            append_polygons(out, kLargeWing, wing_polygons(p.wing_variant), size, 0.84, emblem);
        return out;
    }
    append_polygons(out, kEmblem, wing_polygons(p.wing_variant), size, 1, emblem);
    append_polygons(out, kEmblem, crest_polygons(p.crest_variant), size, 1, p.bright);
    for (const auto& o : kOrnaments) {
        if (o.role != p.role_index) continue;
        append_polygons(out, kOrnament, polygons_from_runs(o.points, o.runs), size, 1, p.light);
    }
    return out;
}

}  // namespace

// Builds prefix, role, palette row and the low 16 bits of the hash in hex: role 5, row 2 and hash
// 0x1234abcd with "rmk3_" give "rmk3_5_2_abcd". The underscores keep role 1, row 23 apart from
// role 12, row 3. The hex part is not padded, so its length varies.
std::string look_id(std::string_view prefix, const ParsedRunemark& p) {
    std::string id(prefix);
    char buf[16];
    id.append(buf, std::to_chars(buf, buf + sizeof buf, p.role_index).ptr);
    id.push_back('_');
    id.append(buf, std::to_chars(buf, buf + sizeof buf, p.palette_row).ptr);
    id.push_back('_');
    id.append(buf, std::to_chars(buf, buf + sizeof buf, p.hash & 0xffffu, 16).ptr);
    return id;
}

std::string render_v3_svg(const ParsedRunemark& p, double size, std::string_view size_text) {
    const int lod = lod_for(size);
    const LodMeasures& m = kLods[std::size_t(lod - 1)];
    const bool detailed = lod >= 3;
    const std::string_view silhouette = p.role.silhouette;
    const std::string id = avatar_id(p, size);
    auto t = [&](double f) { return fmt_num(f * size); };
    // Stroke widths follow the size but never fall below a minimum that keeps them visible. With
    // 0.012 and 0.6, size 40 would give 0.48 and gets 0.6, while size 100 gets 1.2.
    auto w = [&](double f, double min) { return fmt_num(std::max(f * size, min)); };

    const Polygon field = scale_about_centre(get_silhouette_base(silhouette), m.field);
    const std::string outer = get_silhouette_svg_path(silhouette, size, 1);
    const std::string inner = get_silhouette_svg_path(silhouette, size, m.field);
    const std::string boss = get_silhouette_svg_path(silhouette, size, m.boss);
    const std::string boss_centre = get_silhouette_svg_path(silhouette, size, m.boss_centre);

    V3Lists lists;
    // Written at every level, because the field group refers to it at every level. The gradients
    // are used only from level 3 up and are defined under the same condition.
    append_format(lists.defs, kFieldClip, {id, inner});
    if (detailed) {
        append_format(lists.defs, kRimGradient, {id});
        append_format(lists.defs, kBossGradient, {id, kGold});
        append_format(lists.defs, kGlossGradient, {id, p.bright});
    }

    std::string& body = lists.body;
    // From here on the order of the appends is the order of painting, and a later shape covers an
    // earlier one.
    append_format(body, kFilledPath,
                  {outer, p.bright, lod == 1 ? "" : fill_format(kOuterStroke, {w(0.012, 0.6)})});
    if (detailed) {
        append_format(body, kRim, {outer, id});
        append_format(body, kEdge,
                      {get_silhouette_svg_path(silhouette, size, 0.955), w(0.008, 0.5)});
    }
    // Covers the middle of the outer shape, so that the bright colour, the rim gradient and the
    // white edge remain only as a border.
    append_format(body, kPlainPath, {inner, p.dark});
    append_format(body, kFieldGroup, {id, field_layer(p, size, lod, silhouette, field)});
    if (detailed) {
        append_format(body, kFieldEdge, {inner, w(0.013, 0.6)});
        // Has to come before the boss, which then hides all of the shadow but the strip that the
        // shift of 2 % of the size pushes out below.
        append_format(body, kBossShadow, {boss, t(0.02)});
        append_format(
            body, kFilledPath,
            {boss, fill_format("url(#{}_or)", {id}), fill_format(kBossStroke, {w(0.009, 0.5)})});
    } else {
        append_format(body, kFilledPath, {boss, kGold, ""});
    }
    // Leaves a ring of the boss visible. At level 1 it runs from 0.51 to 0.6 of the silhouette.
    append_format(body, kPlainPath, {boss_centre, p.counter});

    // The point lists are kept because the shadow pass and the fill pass both use them.
    std::vector<std::string> totems;
    for (const auto& poly : totem_polygons(p.totem_variant))
        totems.push_back(points_attr(scale_polygon(poly, size, m.totem)));
    if (detailed) {
        const std::string shift = t(0.012);
        // All shadows go down before the first totem polygon, so no polygon's shadow darkens a
        // neighbouring one.
        for (const auto& points : totems) append_format(body, kTotemShadow, {points, shift});
    }
    const std::string totem_stroke = detailed ? fill_format(kTotemStroke, {w(0.005, 0.4)}) : "";
    for (const auto& points : totems)
        append_format(body, kFilledPolygon, {points, p.light, totem_stroke});
    if (m.jewel > 0)
        append_format(body, kPlainPolygon,
                      {points_attr(scale_polygon(diamond(50, 50, m.jewel), size, 1)), p.accent});
    if (detailed) {
        // The gloss lies over the boss, totem and jewel as well, so it has to follow them.
        append_format(body, kGloss, {inner, id});
        append_format(body, kGlossLine,
                      {get_silhouette_svg_path(silhouette, size, m.gloss), kGold, t(0.01)});
    }
    // Works on the lists themselves, so it has to run before their sizes and texts are read below.
    if (lod == 4) add_v3_inscription(lists, p, size, id, silhouette, field);

    std::string out(kSvgOpen);
    char buf[16];
    std::string role(buf, std::to_chars(buf, buf + sizeof buf, p.role_index).ptr);
    // Works for one-digit levels only.
    std::string lod_text(1, char('0' + lod));
    // The 400 is room for the root template's own text and short values. It only saves
    // reallocations and does not limit the length.
    out.reserve(out.size() + lists.defs.size() + body.size() + lists.inscription.size() + 400);
    append_format(
        out, kRoot,
        {size_text, role, silhouette, p.division, lod_text, lists.defs, body, lists.inscription});
    return out;
}

}  // namespace runemark
