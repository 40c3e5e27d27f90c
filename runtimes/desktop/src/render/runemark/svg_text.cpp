/*
 * Turns numbers, points and templates into the SVG text that the looks are built from. Coordinates
 * go through round1 and append_num, so equal input gives equal bytes, while append_format puts
 * ready-made strings into a template by position. The maker mark and the shield inscription path
 * build on these helpers, taking design units and writing pixels. Nothing here escapes text, so
 * callers must do that before they pass arguments in.
 */
#include "render/runemark/svg_text.hpp"

#include <array>
#include <cmath>

#include "core/decimal_text.hpp"

namespace runemark {
namespace {

// The mark's two outlines in their own box: 48 wide, 56 tall, centre (24, 28). A shield ring
// (the inner outline wound the other way, so it stays open under the non-zero rule) and a rune.
constexpr std::string_view kHallmarkOutline =
    "M24 0L48 10L44 38L24 56L4 38L0 10ZM24 6L6 14L9 36L24 49L39 36L42 14Z";
constexpr std::string_view kHallmarkRune =
    "M20 14H25V42H20ZM25 14L34 21L25 28ZM25 30L34 42H29L25 36Z";

// The points are in design units and the first count of them are used. The count must equal the
// number of placeholders in form, 13 for four cubics and 9 for the line form.
struct ShieldPath {
    std::string_view silhouette;
    std::string_view form;
    std::array<Point, 13> points;
    std::size_t count;
};

// Each placeholder takes a whole "x,y" pair.
constexpr std::string_view kFourCubics = "M {} C {} {} {} C {} {} {} C {} {} {} C {} {} {}";
constexpr std::string_view kLineCubicsLine = "M {} L {} C {} {} {} C {} {} {} L {}";

// Points run from the upper left round the bottom to the upper right, so text along the path reads
// left to right. The last row is the fallback and must stay last; "heater-shield" has no row of
// its own and uses it.
constexpr std::array<ShieldPath, 4> kShieldPaths{{
    {"bastion-shield",
     kFourCubics,
     {{{17.5, 22},
       {16.2, 39.5},
       {19.8, 57},
       {30.2, 73},
       {36.4, 82.2},
       {42.8, 86.8},
       {50, 86.8},
       {57.2, 86.8},
       {63.6, 82.2},
       {69.8, 73},
       {80.2, 57},
       {83.8, 39.5},
       {82.5, 22}}},
     13},
    {"iberian-shield",
     kLineCubicsLine,
     {{{19.2, 23},
       {19.2, 55},
       {19.2, 72},
       {33, 85.4},
       {50, 85.4},
       {67, 85.4},
       {80.8, 72},
       {80.8, 55},
       {80.8, 23}}},
     9},
    {"swiss-escutcheon",
     kLineCubicsLine,
     {{{19.2, 23},
       {19.2, 52.5},
       {19.2, 71.8},
       {32.8, 86.2},
       {50, 86.2},
       {67.2, 86.2},
       {80.8, 71.8},
       {80.8, 52.5},
       {80.8, 23}}},
     9},
    {"",
     kFourCubics,
     {{{18, 22},
       {17.2, 38},
       {19.8, 52.5},
       {27.6, 65.8},
       {33.8, 77.2},
       {42.2, 86.2},
       {50, 86.2},
       {57.8, 86.2},
       {66.2, 77.2},
       {72.4, 65.8},
       {80.2, 52.5},
       {82.8, 38},
       {82, 22}}},
     13},
}};

}  // namespace

// Works on tenths: 0.25 becomes 2.5, is pushed to 3 and gives 0.3, and -0.25 gives -0.3 because
// the bias takes the sign of the value.
double round1(double v) {
    double p = v * 10;
    p = std::trunc(p + std::copysign(0.49999999999999994, p)) / 10;
    // A small negative such as -0.04 truncates to -0, which compares equal to 0 and is replaced by
    // +0.
    return p == 0 ? 0.0 : p;
}

void append_num(std::string& out, double v) {
    core::append_fixed(out, round1(v), 1, core::TrailingZeros::Drop);
}

std::string fmt_num(double v) {
    std::string out;
    append_num(out, v);
    return out;
}

std::string points_attr(const Polygon& points) {
    std::string out;
    // A guess of ten bytes per point to save regrowth; longer text still fits.
    out.reserve(points.size() * 10);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) out.push_back(' ');
        append_num(out, points[i].x);
        out.push_back(',');
        append_num(out, points[i].y);
    }
    return out;
}

// The arguments must not point into out, because growing it can move its bytes.
void append_format(std::string& out, std::string_view format,
                   std::initializer_list<std::string_view> args) {
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c == '{') {
            std::size_t j = i + 1;
            std::size_t index = 0;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9')
                index = index * 10 + std::size_t(format[j++] - '0');
            // Without a closing brace right after the digits, the "{" is copied as an ordinary
            // character.
            if (j < format.size() && format[j] == '}') {
                if (j == i + 1) index = next;
                // An index past the last argument writes nothing, yet still moves the bare count
                // on.
                if (index < args.size()) out += args.begin()[index];
                next = index + 1;
                i = j + 1;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
}

std::string fill_format(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    append_format(out, format, args);
    return out;
}

std::string render_hallmark_group(double cx, double cy, double h, double size, double opacity) {
    // The scale that makes the 56-unit box h tall, kept to three decimals. For h = 6 at size 200,
    // 12 / 56 = 0.2142... becomes 0.214.
    double k = round1(((h * size / 100) / 56) * 100) / 100;
    if (k == 0) k = 0;
    std::string out = "<g data-corvane-hallmark=\"true\" transform=\"translate(";
    // Moves the box's centre (24, 28), scaled by k, onto the target. With k = 0.214, cx = 50 and
    // size 200, this is 100 - 5.136, written "94.9".
    append_num(out, cx * size / 100 - 24 * k);
    out.push_back(' ');
    append_num(out, cy * size / 100 - 28 * k);
    out += ") scale(";
    // A scale as a 32-bit float: k = 8.2 / 100 is 0.08199999999999999 as a double but "0.082" this
    // way, so it never shows more than its three decimals.
    core::append_shortest(out, float(k));
    out += ")\" fill=\"#F3C64F\" fill-opacity=\"";
    core::append_shortest(out, float(opacity));
    out += "\"><path d=\"";
    out += kHallmarkOutline;
    out += "\"/><path d=\"";
    out += kHallmarkRune;
    out += "\"/></g>";
    return out;
}

std::string shield_inscription_svg_path(std::string_view silhouette, double size) {
    const ShieldPath* shape = &kShieldPaths.back();
    for (const auto& p : kShieldPaths)
        if (p.silhouette == silhouette) shape = &p;
    // Room for the longest form; with nine points the last four strings stay empty and no
    // placeholder asks for them.
    std::array<std::string, 13> texts;
    for (std::size_t i = 0; i < shape->count; ++i) {
        // At size 200 the point (18, 22) becomes "36,44".
        texts[i] = fmt_num(shape->points[i].x * size / 100);
        texts[i] += ',';
        append_num(texts[i], shape->points[i].y * size / 100);
    }
    return fill_format(shape->form,
                       {texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                        texts[7], texts[8], texts[9], texts[10], texts[11], texts[12]});
}

}  // namespace runemark
