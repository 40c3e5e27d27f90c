/*
 * Draws an avatar as SVG text: a rounded dark square carrying an 8 by 8 grid whose right half
 * mirrors the left. A running hash seeded from the parsed record decides whether a cell stays
 * background or takes one of two palette colours, so the same record and size give the same
 * picture.
 */
#include <cstdint>

#include "core/fnv.hpp"
#include "render/runemark/looks.hpp"
#include "render/runemark/svg_text.hpp"

namespace runemark {
namespace {

constexpr std::string_view kBackground =
    "<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{0}\" rx=\"{}\" fill=\"{}\"/>";
constexpr std::string_view kSquare =
    "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{2}\" fill=\"{}\"/>";
constexpr std::string_view kRoot =
    "\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" data-vop-variant=\"blockies\" "
    "data-motif-version=\"blockies\">{}</svg>";

}  // namespace

std::string render_blockies_svg(const ParsedRunemark& p, double size, std::string_view size_text) {
    std::string elements = fill_format(kBackground, {size_text, fmt_num(size * 0.16), p.dark});
    const double cell = size * 0.125;
    // Squares overlap their neighbours a little so no seam shows between them.
    const std::string w = fmt_num(cell + 0.3);
    // Each pick depends on the mixes before it, so reordering the loops or skipping a mix changes
    // the later cells.
    core::Fnv1a32 h(p.hash ^ 0x5bd1e995u);
    std::uint32_t s = p.tail_hash & 0xffu;
    for (int r = 0; r < 8; ++r) {
        const std::string y = fmt_num(r * cell);
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t pick = h.mix(s + k).value() % 3;
            if (pick == 0) continue;
            std::string_view colour = pick == 1 ? p.bright : p.light;
            // With cell 10, column 1 lands at x 10 and its twin at (7 - 1) * 10 = 60.
            append_format(elements, kSquare, {fmt_num(k * cell), y, w, colour});
            append_format(elements, kSquare, {fmt_num((7 - k) * cell), y, w, colour});
        }
        s += 7;
    }
    std::string out(kSvgOpen);
    append_format(out, kRoot, {size_text, elements});
    return out;
}

}  // namespace runemark
