/*
 * Sets an avatar's role and DID text into its outline and adds the maker marks that go with them.
 * add_v3_inscription works out how far the DID text must shrink, then hands over to add_shield or
 * add_ring by silhouette name. Both put the text's guide path into the defs list and refer to it
 * by id from the inscription list, so the two lists must end up in the same picture and the id
 * must be unique there. Later appends paint over earlier ones, so the order within a list matters.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/xml_text.hpp"
#include "render/runemark/emblems.hpp"
#include "render/runemark/looks.hpp"
#include "render/runemark/silhouettes.hpp"
#include "render/runemark/svg_text.hpp"

namespace runemark {
namespace {

// Refers to a clip path named by the caller's id plus "_fc", so that definition has to use the
// same id.
constexpr std::string_view kBanner =
    "<polygon points=\"{}\" clip-path=\"url(#{}_fc)\" fill=\"{}\" fill-opacity=\"0.93\" "
    "stroke=\"{}\" stroke-opacity=\"0.64\" stroke-width=\"{}\"/>";
constexpr std::string_view kShieldPath = "<path id=\"{}\" d=\"{}\"/>";
// A numbered placeholder also moves the bare ones: after "{3}" the next "{}" is argument 4, the
// gold line's width. Moving an attribute can therefore shift the arguments that follow it.
constexpr std::string_view kShieldGroup =
    "<g data-motif-inscription=\"true\"><path d=\"{}\" fill=\"none\" stroke=\"{}\" "
    "stroke-opacity=\"0.90\" stroke-width=\"{}\" stroke-linecap=\"round\"/><path d=\"{0}\" "
    "fill=\"none\" stroke=\"{3}\" stroke-opacity=\"0.34\" stroke-width=\"{}\" "
    "stroke-linecap=\"round\"/><text x=\"{}\" y=\"{}\" font-family=\"Menlo, monospace\" "
    "text-anchor=\"middle\" font-size=\"{}\" font-weight=\"700\" fill=\"{3}\">{8}</text><text "
    "dy=\"{}\" font-family=\"Menlo, monospace\" font-size=\"{}\" font-weight=\"600\" "
    "fill=\"{}\"><textPath href=\"#{}\" startOffset=\"50%\" "
    "text-anchor=\"middle\">{}</textPath></text></g>";
// Sweep flag 1 goes clockwise on screen, over the top of the ring.
constexpr std::string_view kUpperArc = "<path id=\"{}\" d=\"M {},{} A {},{3} 0 0,1 {},{}\"/>";
// The large-arc flag is 1 because this arc spans 212 degrees, and sweep 0 takes it under the
// centre from left to right, so its text stands upright.
constexpr std::string_view kLowerArc = "<path id=\"{}\" d=\"M {},{} A {},{3} 0 1,0 {},{}\"/>";
constexpr std::string_view kRingGroup =
    "<g data-motif-inscription=\"true\"><circle cx=\"{}\" cy=\"{0}\" r=\"{}\" fill=\"none\" "
    "stroke=\"{}\" stroke-opacity=\"0.90\" stroke-width=\"{}\"/><circle cx=\"{0}\" cy=\"{0}\" "
    "r=\"{4}\" fill=\"none\" stroke=\"{}\" stroke-opacity=\"0.58\" stroke-width=\"{}\"/><circle "
    "cx=\"{0}\" cy=\"{0}\" r=\"{7}\" fill=\"none\" stroke=\"{5}\" stroke-opacity=\"0.58\" "
    "stroke-width=\"{}\"/><text font-family=\"Menlo, monospace\" font-size=\"{8}\" "
    "font-weight=\"700\" fill=\"{5}\"><textPath href=\"#{9}\" startOffset=\"50%\" "
    "text-anchor=\"middle\">{}</textPath></text><text font-family=\"Menlo, monospace\" "
    "font-size=\"{}\" font-weight=\"600\" fill=\"{}\"><textPath href=\"#{}\" startOffset=\"50%\" "
    "text-anchor=\"middle\">{}</textPath></text></g>";

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

void add_shield(V3Lists& lists, const ParsedRunemark& p, double size, std::string_view id,
                std::string_view silhouette, const Polygon& field, double did_scale) {
    // Turns a fraction of the size into pixel text: at size 200, 0.052 gives "10.4".
    auto t = [&](double f) { return fmt_num(f * size); };
    Polygon banner = clip_rect_box(field, 10, 10.5, 90, 19.2);
    // Fewer than three points enclose no area, so no banner is drawn.
    if (banner.size() > 2)
        append_format(lists.body, kBanner,
                      {points_attr(scale_polygon(banner, size, 1)), id, p.dark, kGold, t(0.008)});
    const std::string path_id = std::string(id) + "_sp";
    const std::string path = shield_inscription_svg_path(silhouette, size);
    append_format(lists.defs, kShieldPath, {path_id, path});
    // Font size of the DID text; 0.34 of it becomes the dy below, which lowers the baseline so
    // that the letters straddle the border line.
    const double f2 = 0.0295 * size * did_scale;
    append_format(lists.inscription, kShieldGroup,
                  {path, p.dark, t(0.052), kGold, t(0.006), fmt_num(round1(size * 0.5)), t(0.163),
                   t(0.041), core::escape_xml(p.role_type), fmt_num(f2 * 0.34), fmt_num(f2),
                   p.light, path_id, core::escape_xml(p.did_text)});
    lists.inscription += render_hallmark_group(50, 24.4, 6, size, 0.82);
}

void add_ring(V3Lists& lists, const ParsedRunemark& p, double size, std::string_view id,
              std::string_view silhouette, double did_scale) {
    // The lozenge's edges lie about 31.4 units from the centre. Its band reaches 27.6 + 2.8 = 30.4
    // and fits, while the usual 33 + 3.3 = 36.3 would cross them.
    const bool lozenge = silhouette == "heraldic-lozenge";
    const double ring = lozenge ? 27.6 : 33;
    const double band = lozenge ? 0.056 : 0.066;
    const double role_factor = lozenge ? 0.032 : 0.037;
    const double did_factor = lozenge ? 0.0235 : 0.0275;

    // Rounded before use, so that the arc ends are computed from the same centre and radii that
    // are printed.
    const double half = round1(size * 0.5);
    const double c = round1(size * ring / 100);
    // Upper letters grow outward from their baseline and lower ones inward, so the baselines sit
    // on opposite sides of the band's middle. At size 200 they are 63.8 and 68.2 around 66.
    const double r_in = round1(c - 0.011 * size);
    const double r_out = round1(c + 0.011 * size);
    auto x_at = [&](double r, double deg) { return fmt_num(half + r * std::cos(radians(deg))); };
    auto y_at = [&](double r, double deg) { return fmt_num(half + r * std::sin(radians(deg))); };

    const std::string upper_id = std::string(id) + "_ta";
    const std::string lower_id = std::string(id) + "_ba";
    append_format(lists.defs, kUpperArc,
                  {upper_id, x_at(r_in, 212), y_at(r_in, 212), fmt_num(r_in), x_at(r_in, 328),
                   y_at(r_in, 328)});
    append_format(lists.defs, kLowerArc,
                  {lower_id, x_at(r_out, 196), y_at(r_out, 196), fmt_num(r_out), x_at(r_out, 344),
                   y_at(r_out, 344)});

    const double b = round1(size * band);
    append_format(lists.inscription, kRingGroup,
                  {fmt_num(half), fmt_num(c), p.dark, fmt_num(b), fmt_num(round1(c - b / 2)), kGold,
                   fmt_num(0.007 * size), fmt_num(round1(c + b / 2)), fmt_num(role_factor * size),
                   upper_id, core::escape_xml(p.role_type), fmt_num(did_scale * did_factor * size),
                   p.light, lower_id, core::escape_xml(p.did_text)});
    // The marks fill the gaps between the arc ends, 196 to 212 degrees on the left and 328 to 344
    // on the right.
    for (double deg : {203.0, 337.0})
        lists.inscription +=
            render_hallmark_group(round1(50 + ring * std::cos(radians(deg))),
                                  round1(50 + ring * std::sin(radians(deg))), 4.8, size, 0.84);
}

}  // namespace

// The names must match the silhouette table exactly. A name added here without a row of its own in
// the shield path table gets that table's fallback path.
bool is_shield_silhouette(std::string_view silhouette) {
    return silhouette == "swiss-escutcheon" || silhouette == "iberian-shield" ||
           silhouette == "bastion-shield" || silhouette == "heater-shield";
}

void add_v3_inscription(V3Lists& lists, const ParsedRunemark& p, double size, std::string_view id,
                        std::string_view silhouette, const Polygon& field) {
    // Long DID texts shrink to fit; the labels the parser makes are never that long.
    const double length = p.did_text.empty() ? 1.0 : double(p.did_text.size());
    // The length counts bytes: up to 46 keep the full font size, and 92 give 46 / 92 = 0.5.
    const double did_scale = std::min(46 / length, 1.0);
    if (is_shield_silhouette(silhouette))
        add_shield(lists, p, size, id, silhouette, field, did_scale);
    else
        add_ring(lists, p, size, id, silhouette, did_scale);
}

}  // namespace runemark
