// The world-stage scene as exact SVG text: palettes, places, the fourth site, fog, minimap and
// stamp plate.

#include <gtest/gtest.h>

#include <string>

#include "ui/svg/svg_raster.hpp"
#include "render/gallery_primitives/gallery.hpp"

namespace gallery_tests {
namespace {

using gallery_primitives::build_world_stage_svg;

// The day scene at the village with nothing optional.
constexpr const char* kDayVillage =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="560" height="300" viewBox="0 0 560 300">)"
    R"(<rect x="0" y="0" width="560" height="300" fill="#1f7a9c"/>)"
    R"(<ellipse cx="282" cy="156" rx="228" ry="118" fill="#7dd3fc" fill-opacity="0.45"/>)"
    R"(<path d="M90 198 C66 134 114 64 206 52 C298 40 434 54 472 118 C504 172 470 248 378 258 C276 268 122 258 90 198 Z" fill="#4d9e5f"/>)"
    R"(<path d="M108 118 C122 72 184 58 232 76 C214 112 162 132 108 118 Z" fill="#3a7d4a"/>)"
    R"(<path d="M342 74 C394 64 452 88 456 128 C412 142 356 124 342 74 Z" fill="#3a7d4a"/>)"
    R"(<path d="M168 92 Q232 136 276 158 T382 222" fill="none" stroke="#7dd3fc" stroke-width="10" stroke-linecap="round"/>)"
    R"(<rect x="260" y="144" width="16" height="14" fill="#c85a3a"/>)"
    R"(<rect x="282" y="150" width="14" height="12" fill="#c85a3a"/>)"
    R"(<rect x="268" y="164" width="14" height="12" fill="#e2e8f0"/>)"
    R"(<rect x="132" y="204" width="12" height="28" fill="#f8fafc"/>)"
    R"(<rect x="132" y="212" width="12" height="6" fill="#dc2626"/>)"
    R"(<circle cx="138" cy="202" r="5" fill="#fde047"/>)"
    R"(<rect x="388" y="84" width="28" height="24" fill="#cbd5e1" stroke="#475569" stroke-width="2"/>)"
    R"(<polygon points="384,84 402,68 420,84" fill="#64748b"/>)"
    R"(<rect x="404" y="202" width="28" height="24" rx="3" fill="#94a3b8" fill-opacity="0.45" stroke="#cbd5e1" stroke-dasharray="3 2"/>)"
    R"(<circle cx="276" cy="158" r="18" fill="none" stroke="#f59e0b" stroke-width="2.5" stroke-dasharray="4 3"/>)"
    R"(<circle cx="276" cy="158" r="5" fill="#f59e0b" stroke="#ffffff" stroke-width="2"/>)"
    R"(<rect x="476" y="12" width="70" height="58" rx="4" fill="#05080f" fill-opacity="0.85" stroke="#475569" stroke-width="1"/>)"
    R"(<ellipse cx="511" cy="41" rx="24" ry="15" fill="#4d9e5f" fill-opacity="0.65"/>)"
    R"(<circle cx="509.5" cy="41.4" r="3.5" fill="#f59e0b"/>)"
    R"(<rect x="14" y="14" width="184" height="20" rx="4" fill="#0f172a" fill-opacity="0.82"/>)"
    R"(<text x="22" y="28" fill="#f8fafc" font-family="monospace" font-size="10">HEARTHSTONE VILLAGE</text>)"
    R"(</svg>)";

// The neon scene at the harbour, built dome, two-tier fog and a stamp.
constexpr const char* kNeonHarborDome =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="560" height="300" viewBox="0 0 560 300">)"
    R"(<rect x="0" y="0" width="560" height="300" fill="#081124"/>)"
    R"(<ellipse cx="282" cy="156" rx="228" ry="118" fill="#22d3ee" fill-opacity="0.45"/>)"
    R"(<path d="M90 198 C66 134 114 64 206 52 C298 40 434 54 472 118 C504 172 470 248 378 258 C276 268 122 258 90 198 Z" fill="#123242"/>)"
    R"(<path d="M108 118 C122 72 184 58 232 76 C214 112 162 132 108 118 Z" fill="#1d4459"/>)"
    R"(<path d="M342 74 C394 64 452 88 456 128 C412 142 356 124 342 74 Z" fill="#1d4459"/>)"
    R"(<path d="M168 92 Q232 136 276 158 T382 222" fill="none" stroke="#22d3ee" stroke-width="10" stroke-linecap="round"/>)"
    R"(<rect x="260" y="144" width="16" height="14" fill="#c084fc"/>)"
    R"(<rect x="282" y="150" width="14" height="12" fill="#c084fc"/>)"
    R"(<rect x="268" y="164" width="14" height="12" fill="#e2e8f0"/>)"
    R"(<rect x="132" y="204" width="12" height="28" fill="#f8fafc"/>)"
    R"(<rect x="132" y="212" width="12" height="6" fill="#dc2626"/>)"
    R"(<circle cx="138" cy="202" r="5" fill="#fde047"/>)"
    R"(<rect x="388" y="84" width="28" height="24" fill="#cbd5e1" stroke="#475569" stroke-width="2"/>)"
    R"(<polygon points="384,84 402,68 420,84" fill="#64748b"/>)"
    R"(<circle cx="418" cy="214" r="24" fill="#10b981" fill-opacity="0.32" stroke="#34d399" stroke-width="2"/>)"
    R"(<polygon points="418,194 435,204 435,224 418,234 401,224 401,204" fill="#059669" fill-opacity="0.65" stroke="#a7f3d0" stroke-width="1.5"/>)"
    R"(<circle cx="276" cy="158" r="46" fill="#38bdf8" fill-opacity="0.16"/>)"
    R"(<circle cx="138" cy="224" r="34" fill="#38bdf8" fill-opacity="0.22"/>)"
    R"(<circle cx="138" cy="224" r="18" fill="none" stroke="#38bdf8" stroke-width="2.5" stroke-dasharray="4 3"/>)"
    R"(<circle cx="138" cy="224" r="5" fill="#38bdf8" stroke="#ffffff" stroke-width="2"/>)"
    R"(<defs><mask id="fogm"><rect x="0" y="0" width="560" height="300" fill="white"/>)"
    R"(<circle cx="138" cy="224" r="122" fill="black"/></mask></defs>)"
    R"svg(<rect x="0" y="0" width="560" height="300" fill="#05080f" fill-opacity="0.58" mask="url(#fogm)"/>)svg"
    R"(<rect x="476" y="12" width="70" height="58" rx="4" fill="#05080f" fill-opacity="0.85" stroke="#475569" stroke-width="1"/>)"
    R"(<ellipse cx="511" cy="41" rx="24" ry="15" fill="#123242" fill-opacity="0.65"/>)"
    R"(<circle cx="493.8" cy="52.8" r="3.5" fill="#38bdf8"/>)"
    R"(<rect x="14" y="14" width="184" height="20" rx="4" fill="#0f172a" fill-opacity="0.82"/>)"
    R"(<text x="22" y="28" fill="#f8fafc" font-family="monospace" font-size="10">TIDAL LIGHTHOUSE</text>)"
    R"(<rect x="14" y="266" width="160" height="20" rx="4" fill="#0f172a" fill-opacity="0.82"/>)"
    R"(<text x="22" y="280" fill="#34d399" font-family="monospace" font-size="10">STAMP: abcd-1_XYZ</text>)"
    R"(</svg>)";

// Matches an exact run of characters, so attribute order and spacing in the part searched for must
// be those the builder writes.
bool has(const std::string& svg, std::string_view part) {
    return svg.find(part) != std::string::npos;
}

// Compares two whole scenes byte for byte, so a moved, reordered or reformatted element fails here
// even when the picture would look the same. The later tests search for fragments instead and vary
// one concern at a time.
TEST(WorldStageScene, GoldenScenes) {
    const auto day = build_world_stage_svg("", "", "", "", "");
    EXPECT_EQ(day.svg, kDayVillage);
    // The backdrop comes back as a number as well as in the first rect's fill, and the two must
    // agree: 0x1f7a9c here and #1f7a9c in the text.
    EXPECT_EQ(day.background, 0x1f7a9cu);

    // The arguments are theme, lighting, fog, world and stamp, in that order. This world name
    // matches both harbour and dome: the harbour wins the place, at 138,224, while the dome still
    // gets built at the fourth site. The stamp loses its space and slash and reads abcd-1_XYZ.
    const auto neon =
        build_world_stage_svg("cyber-neon", "night", "two-tier", "old-harbor-dome", "ab c/d-1_XYZ");
    EXPECT_EQ(neon.svg, kNeonHarborDome);
    EXPECT_EQ(neon.background, 0x081124u);
    // Both are SVG the checked rasteriser accepts.
    EXPECT_TRUE(ui::render_svg_raw(day.svg));
    // Only this scene carries the defs, the mask and the url reference to it, so the day scene
    // alone would not show that the rasteriser takes them.
    EXPECT_TRUE(ui::render_svg_raw(neon.svg));
}

// The theme is looked at first and the lighting only matters within some themes. cyber-neon gives
// the same colours by night and by day, while medieval-parchment turns from 0x0b1526 to 0xc8d6d0.
// Names match by exact case, so Cyber-Neon with Night falls back to the default day palette.
TEST(WorldStageScene, PaletteFollowsThemeThenLighting) {
    struct Case {
        const char* hud;
        const char* lighting;
        std::uint32_t backdrop;
        const char* roofs;
        // Whether the wide halo is drawn around the village centre. It follows the palette and not
        // the chosen place: the neon golden scene has it at 276,158 although its place is the
        // harbour.
        bool glow;
    } cases[] = {
        {"", "", 0x1f7a9c, "#c85a3a", false},
        {"cyber-neon", "night", 0x081124, "#c084fc", true},
        {"cyber-neon", "day", 0x081124, "#c084fc", true},
        {"medieval-parchment", "night", 0x0b1526, "#f59e0b", true},
        {"medieval-parchment", "day", 0xc8d6d0, "#9a3412", false},
        {"dark-pixel-dungeon", "", 0x0b1526, "#f59e0b", true},
        {"Cyber-Neon", "Night", 0x1f7a9c, "#c85a3a", false},
    };
    for (const auto& c : cases) {
        const auto scene = build_world_stage_svg(c.hud, c.lighting, "", "", "");
        EXPECT_EQ(scene.background, c.backdrop) << c.hud << " " << c.lighting;
        // The 16 by 14 rect is the first village roof, and no other shape in the golden scenes has
        // that size, so the fill right after it is the roof colour.
        EXPECT_TRUE(has(scene.svg, std::string(R"(width="16" height="14" fill=")") + c.roofs))
            << c.hud << " " << c.lighting;
        EXPECT_EQ(has(scene.svg, R"(r="46")"), c.glow) << c.hud << " " << c.lighting;
    }
}

// The world name is searched for keywords, not compared whole: "old relic" still finds the
// citadel. The search respects case, so "Harbor" falls back to the village, just as a plain
// "village" does. One choice of place drives the plate, the ring and the minimap dot together,
// while the state of the fourth site is decided separately.
TEST(WorldStageScene, WorldPicksPlatePlaceMinimapAndSite) {
    struct Case {
        const char* world;
        const char* plate;
        const char* ring;  // the place ring's centre
        const char* dot;   // the minimap dot's centre
        // Whether the fourth site shows the built dome. It is true for the harbour row too,
        // because that name also contains "dome".
        bool dome;
    } cases[] = {
        {"old-harbor-dome", "TIDAL LIGHTHOUSE", R"(cx="138" cy="224" r="18")",
         R"(cx="493.8" cy="52.8")", true},
        {"Harbor", "HEARTHSTONE VILLAGE", R"(cx="276" cy="158" r="18")", R"(cx="509.5" cy="41.4")",
         false},
        {"shrine", "WATERFALL SHRINE", R"(cx="146" cy="92" r="18")", R"(cx="494.7" cy="29.9")",
         false},
        {"old relic", "CLOCKWORK CITADEL", R"(cx="402" cy="96" r="18")", R"(cx="523.9" cy="30.6")",
         false},
        {"conservatory", "SOLAR ECO-DOME", R"(cx="418" cy="214" r="18")", R"(cx="525.8" cy="51.1")",
         true},
        {"village", "HEARTHSTONE VILLAGE", R"(cx="276" cy="158" r="18")", R"(cx="509.5" cy="41.4")",
         false},
    };
    for (const auto& c : cases) {
        const auto svg = build_world_stage_svg("", "", "", c.world, "").svg;
        // The closing tag is part of the match, so a plate with extra words after the expected
        // name fails.
        EXPECT_TRUE(has(svg, std::string(R"(font-size="10">)") + c.plate + "</text>")) << c.world;
        EXPECT_TRUE(has(svg, c.ring)) << c.world;
        // The expected dots are the place scaled into the minimap and rounded to one decimal: x is
        // 478 + cx * 64 / 560 and y is 14 + cy * 52 / 300. The harbour at 138,224 gives
        // 493.8,52.8. Moving a place therefore means changing its dot here as well.
        EXPECT_TRUE(has(svg, std::string("<circle ") + c.dot + R"( r="3.5")")) << c.world;
        // The radius tells the dome from the place ring: for "conservatory" both are centred on
        // 418,214, but the ring has radius 18 and the dome 24.
        EXPECT_EQ(has(svg, R"(<circle cx="418" cy="214" r="24")"), c.dome) << c.world;
        // The dashed empty plot stands in for the dome, so exactly one of the two must be present.
        EXPECT_EQ(has(svg, R"(<rect x="404" y="202")"), !c.dome) << c.world;
    }
}

// In an SVG mask white lets the fog show and black holds it back, so the black disc is the clear
// area around the place. This fog is opaque and its disc has radius 108; the two-tier fog of the
// neon golden scene has opacity 0.58 and radius 122.
TEST(WorldStageScene, FogMasksAllButADiscAroundThePlace) {
    const auto black = build_world_stage_svg("", "", "black-unexplored", "shrine", "").svg;
    EXPECT_TRUE(has(black, R"(<defs><mask id="fogm"><rect x="0" y="0" width="560" height="300" )"
                           R"(fill="white"/><circle cx="146" cy="92" r="108" fill="black"/>)"
                           R"(</mask></defs><rect x="0" y="0" width="560" height="300" )"
                           R"svg(fill="#05080f" mask="url(#fogm)"/>)svg"));
    // The mask sits between the place dot and the minimap.
    EXPECT_LT(black.find(R"(stroke="#ffffff")"), black.find("<defs>"));
    // SVG paints in document order, so the minimap has to come after the fog or it would be
    // covered by it.
    EXPECT_LT(black.find("</defs>"), black.find(R"(<rect x="476")"));
    // Unknown fog names, and known ones in another case, mean no fog instead of an error.
    // Searching for the bare word catches both the mask element and the attribute that refers to
    // it.
    for (auto fog : {"none", "", "Two-Tier", "fog"})
        EXPECT_FALSE(has(build_world_stage_svg("", "", fog, "shrine", "").svg, "mask")) << fog;
}

// Letters, digits, hyphen and underscore stay and the rest is dropped, including the bytes of é
// and ß. At most eighteen characters are kept, not counting the "STAMP: " prefix, so the alphabet
// row ends at r. An empty stamp or "none" draws no plate, but a stamp whose characters are all
// dropped still draws one, with nothing after the prefix.
TEST(WorldStageScene, StampPlateKeepsSafeCharactersUpToEighteen) {
    struct Case {
        const char* stamp;
        std::optional<std::string> text;  // none: no plate
    } cases[] = {
        {"ab c/d-1_XYZ", "STAMP: abcd-1_XYZ"},
        {"abcdefghijklmnopqrstuvwxyzABCD", "STAMP: abcdefghijklmnopqr"},
        {"none", std::nullopt},
        {"", std::nullopt},
        {"<&>\"'!?", "STAMP: "},
        {"é-ß", "STAMP: -"},
    };
    for (const auto& c : cases) {
        const auto svg = build_world_stage_svg("", "", "", "", c.stamp).svg;
        // The stamp plate is known by its y of 266, since the name plate shares its x of 14.
        const bool plate = has(svg, R"(<rect x="14" y="266")");
        EXPECT_EQ(plate, c.text.has_value()) << c.stamp;
        if (c.text) {
            // Matching through the closing svg tag also proves that the stamp is the last thing
            // drawn.
            EXPECT_TRUE(has(svg, R"(font-size="10">)" + *c.text + "</text></svg>")) << c.stamp;
        }
    }
}

}  // namespace
}  // namespace gallery_tests
