/*
 * Builds a complete SVG text for a named icon by putting a stored shape body inside a common root
 * element. The table holds only the inner shapes: view box, stroke colour, stroke width and round
 * ends are set once on the root, and the shapes inherit them. An entry that sets a stroke of its
 * own would therefore stop following the requested colour. Each hit builds a new string, so calls
 * share nothing but the constant table.
 */
#include "vop_engine/vop_icons/vop_icons.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace vop_icons {
namespace {

// The shapes share the page language's icon set where names overlap, so a page looks the
// same compiled or drawn here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kIcons{{
    {"check", R"(<path d="m5 12 5 5 9-10"/>)"},
    {"chevron-down", R"(<path d="m5 9 7 7 7-7"/>)"},
    {"chevron-right", R"(<path d="m9 5 7 7-7 7"/>)"},
    {"copy",
     R"(<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3"/>)"},
    {"edit", R"(<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="m13 7 4 4"/>)"},
    {"file", R"(<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4"/>)"},
    {"folder", R"(<path d="M3 6h6l2 2h10v11H3z"/>)"},
    {"globe",
     R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18"/>)"},
    {"home", R"(<path d="M3 11 12 3l9 8"/><path d="M5 10v10h5v-6h4v6h5V10"/>)"},
    {"info", R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7v.5"/>)"},
    {"mail", R"(<rect x="3" y="5" width="18" height="14" rx="2"/><path d="m3 7 9 6 9-6"/>)"},
    {"moon", R"(<path d="M20 14A8 8 0 1 1 10 4a6 6 0 0 0 10 10z"/>)"},
    {"panel-left", R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M9 4v16"/>)"},
    {"panel-right", R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M15 4v16"/>)"},
    {"photo",
     R"(<rect x="3" y="5" width="18" height="14" rx="2"/><circle cx="9" cy="10" r="2"/><path d="m21 16-5-5-9 8"/>)"},
    {"qr-code",
     R"(<rect x="3" y="3" width="7" height="7"/><rect x="14" y="3" width="7" height="7"/><rect x="3" y="14" width="7" height="7"/><path d="M14 14h3v3h-3zM20 14v.5M14 20h.5M17 17h4v4h-4"/>)"},
    {"search", R"(<circle cx="10" cy="10" r="6"/><path d="m15 15 6 6"/>)"},
    {"settings",
     R"(<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0"/><circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>)"},
    {"sun",
     R"(<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M2 12h2M20 12h2M5 5l1.5 1.5M17.5 17.5 19 19M5 19l1.5-1.5M17.5 6.5 19 5"/>)"},
    {"trash", R"(<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13"/>)"},
    {"user", R"(<circle cx="12" cy="8" r="4"/><path d="M4 21c1-4 4-6 8-6s7 2 8 6"/>)"},
    {"file-text", R"(<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4M9 12h6M9 16h6"/>)"},
    {"folder-plus", R"(<path d="M3 6h6l2 2h10v11H3z"/><path d="M12 11v5M9.5 13.5h5"/>)"},
    {"grid",
     R"(<rect x="4" y="4" width="6" height="6"/><rect x="14" y="4" width="6" height="6"/><rect x="4" y="14" width="6" height="6"/><rect x="14" y="14" width="6" height="6"/>)"},
    {"image",
     R"(<rect x="3" y="5" width="18" height="14" rx="2"/><circle cx="9" cy="10" r="2"/><path d="m21 16-5-5-9 8"/>)"},
    {"list", R"(<path d="M9 6h11M9 12h11M9 18h11M4 6h.5M4 12h.5M4 18h.5"/>)"},
    {"play", R"(<path d="M7 4v16l13-8z"/>)"},
    {"upload", R"(<path d="M12 16V4M6 10l6-6 6 6M4 20h16"/>)"},
    {"x", R"(<path d="M6 6l12 12M18 6 6 18"/>)"},
}};

}  // namespace

std::optional<std::string> icon_svg(std::string_view name, std::uint32_t color) {
    // A linear scan in which the first match wins, so a repeated name further down would never be
    // drawn. The table's declared size must equal its number of entries: a larger one would leave
    // blank pairs at the end, and an empty name would then match one and give an icon without
    // shapes.
    for (const auto& [key, body] : kIcons) {
        if (key != name) continue;
        // Room for the hash sign, six digits and the terminating zero.
        char stroke[8];
        // The mask drops anything above the low 24 bits, so 0xff00aaff gives "#00aaff"; unmasked,
        // its eight digits would be cut to "#ff00aa". The zero padding keeps small values at six
        // digits, 0x1f giving "#00001f".
        std::snprintf(stroke, sizeof stroke, "#%06x", color & 0xffffffu);
        std::string svg =
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke=")";
        svg += stroke;
        svg += R"(" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)";
        svg += body;
        svg += "</svg>";
        return svg;
    }
    return std::nullopt;
}

}  // namespace vop_icons
