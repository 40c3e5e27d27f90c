/*
 * Checks how the renderer reads CSS written as text or JSON: lengths, colours, gradients, borders,
 * radii, embedded SVG pictures and the named console styles. Nearly every test walks a table of
 * inputs and wanted results, where an empty optional means that the reader must refuse the input.
 * The tests share no changing state and can run in any order. Those that need a theme build their
 * own from one helper, so the numbers set there come back as wanted values further down and the
 * two must be changed together.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "render/renderer/css_values.hpp"

namespace {

using renderer::SizeLength;

// Gives every field set here a value different from the others, so a result shows which field it
// was read from. White and black also occur as literals in the tables, so a match on those two
// alone proves less.
VopTheme test_theme() {
    VopTheme t;
    t.bg = 0x101010;
    t.surface = 0xFFFFFF;
    t.surface_muted = 0x202020;
    t.border = 0x303030;
    t.text = 0x000000;
    t.text_muted = 0x505050;
    t.accent = 0x0000FF;
    t.accent_bg = 0x707070;
    t.on_accent = 0x808080;
    t.danger = 0xFF0000;
    t.success = 0x00FF00;
    t.radius_sm = 4;
    t.radius_md = 8;
    t.radius_lg = 14;
    return t;
}

// Only lengths that come to a fixed pixel count are accepted, with a rem worth 16 px. Units that
// need a font, a parent or a viewport give nothing, also inside calc or clamp. Zero is the one
// number that may stand without a unit.
TEST(CssPx, Table) {
    struct Case {
        const char* in;
        std::optional<float> want;
    };
    // Expressions are worked out before the sign is checked: calc(4px - 1rem) is 4 - 16 = -12 and
    // is refused, as -4px is. The bounds of clamp win over its middle value, so clamp(18px, 1rem,
    // 20px) raises 16 to 18.
    const Case cases[] = {
        {"", {}},
        {"  0  ", 0.f},
        {"12", {}},
        {"12px", 12.f},
        {"12 px", 12.f},
        {"-4px", {}},
        {"-0px", 0.f},
        {"1.5rem", 24.f},
        {".5rem", 8.f},
        {"2ch", {}},
        {"1em", {}},
        {"50%", {}},
        {"10vw", {}},
        {"auto", {}},
        {"1e1px", 10.f},
        {"1.px", 1.f},
        {"px", {}},
        {"infpx", {}},
        {"clamp(12px, 2vw, 20px)", {}},
        {"clamp(12px, 2vw, auto)", {}},
        {"clamp(12px, 16px, 20px)", 16.f},
        {"clamp(12px, 30px, 20px)", 20.f},
        {"clamp(18px, 1rem, 20px)", 18.f},
        {"clamp(12px, 20px)", {}},
        {"var(--gap, 8px)", 8.f},
        {"var(--gap)", {}},
        {"calc(100vh - 120px)", {}},
        {"calc(1rem + 2px)", 18.f},
        {"calc(2 * (4px + 1px) / 5)", 2.f},
        {"min(4px, 1rem)", 4.f},
        {"max(4px, 1rem, 2px)", 16.f},
        {"calc(4px - 1rem)", {}},
        {"calc(100% - 8px)", {}},
        {"calc(100vh + 8px)", {}},
        {"calc(4px * 2px)", {}},
        {"calc(4px / 2px)", {}},
        {"calc(4px + 2)", {}},
        {"calc(4px -2px)", {}},
    };
    for (const auto& c : cases) {
        auto got = renderer::parse_css_px(c.in);
        // A mismatch in presence ends the test here, because both optionals are dereferenced
        // below.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.want) << c.in;
        }
    }
}

TEST(CssSizeLength, Table) {
    using K = SizeLength::Kind;
    struct Case {
        core::JsonValue in;
        // There is no optional in this table: a default SizeLength is the answer for input that is
        // refused, such as a negative number, a boolean, null or a percentage other than 100%.
        SizeLength want;
    };
    // A bare JSON number counts as pixels, whereas text needs its unit. The word fill is matched
    // in lower case only, but spaces around a text value do not matter.
    const Case cases[] = {
        {core::JsonValue(12), {K::Pixels, 12}},
        {core::JsonValue(-3), {}},
        {core::JsonValue(2.5), {K::Pixels, 2.5f}},
        {core::JsonValue(std::string("fill")), {K::Full, 0}},
        {core::JsonValue(std::string(" 100% ")), {K::Full, 0}},
        {core::JsonValue(std::string("Fill")), {}},
        {core::JsonValue(std::string("50%")), {}},
        {core::JsonValue(std::string("1rem")), {K::Pixels, 16}},
        {core::JsonValue(std::string("2ch")), {}},
        {core::JsonValue(std::string("calc(100vh - 20px)")), {}},
        {core::JsonValue(true), {}},
        {core::JsonValue(nullptr), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(renderer::size_length(c.in), c.want);
}

TEST(CssHexColor, Table) {
    // An arbitrary fallback that no valid input below spells, so getting it back proves that the
    // text was refused.
    const std::uint32_t def = 0x123456;
    // Three digits are doubled one by one, so a, b, c become AA, BB, CC. The hash is optional.
    EXPECT_EQ(renderer::parse_hex_color("#abc", def), 0xAABBCCu);
    EXPECT_EQ(renderer::parse_hex_color(" abc ", def), 0xAABBCCu);
    EXPECT_EQ(renderer::parse_hex_color("#AaBbCc", def), 0xAABBCCu);
    // Four and eight digits, which carry alpha elsewhere in CSS, are refused by this reader.
    for (const char* bad : {"#abcd", "#aabbccdd", "##abc", "", "#gggggg"})
        EXPECT_EQ(renderer::parse_hex_color(bad, def), def) << bad;
    EXPECT_EQ(renderer::parse_hex_color(std::nullopt, def), def);
}

TEST(CssCommaSplit, Table) {
    using V = std::vector<std::string_view>;
    // Only round brackets protect a comma; the square ones in the last check do not. An empty
    // piece is kept between two commas but dropped at the end, and a stray closing bracket must
    // not stop later commas from splitting.
    EXPECT_EQ(renderer::split_top_level_commas("a, (b, c), d"), (V{"a", "(b, c)", "d"}));
    EXPECT_EQ(renderer::split_top_level_commas("a,,b"), (V{"a", "", "b"}));
    EXPECT_EQ(renderer::split_top_level_commas("a,"), (V{"a"}));
    EXPECT_EQ(renderer::split_top_level_commas(""), V{});
    EXPECT_EQ(renderer::split_top_level_commas(")a,b"), (V{")a", "b"}));
    EXPECT_EQ(renderer::split_top_level_commas("[a,b]"), (V{"[a", "b]"}));
}

TEST(CssComponents, Table) {
    struct Case {
        const char* in;
        std::optional<std::array<int, 3>> rgb;
        float alpha;
    };
    // Channels are rounded and held to 0..255: 50% is 127.5 and becomes 128, 300 becomes 255, and
    // -5 becomes 0. An infinite channel is held to 255 and nan counts as 0, but an infinite alpha
    // refuses the whole colour. The name rgb may carry an alpha, while rgba must have one.
    const Case cases[] = {
        {"rgb(255, 0, 0)", std::array{255, 0, 0}, 1},
        {"rgb(255 0 0 / 50%)", std::array{255, 0, 0}, 0.5f},
        {"rgba(0,0,0)", {}, 0},
        {"rgb(0,0,0,0.5)", std::array{0, 0, 0}, 0.5f},
        {"RGBA(1,2,3,0.25)", std::array{1, 2, 3}, 0.25f},
        {"rgb(100%, 50%, 0%)", std::array{255, 128, 0}, 1},
        {"rgb(300, -5, 10.4)", std::array{255, 0, 10}, 1},
        {"rgb(1,2,3,150%)", std::array{1, 2, 3}, 1},
        {"rgb(nan, inf, 1)", std::array{0, 255, 1}, 1},
        // Beyond the float range: a long mantissa with a negative exponent is still too large,
        // and leading zeros with a positive exponent still too small.
        {"rgb(1e-50, 1"
         "0000000000"
         "0000000000"
         "0000000000"
         "0000000000"
         "e-1, "
         "0.0000000000"
         "0000000000"
         "0000000000"
         "0000000000"
         "00000000001e1)",
         std::array{0, 255, 0}, 1},
        {"rgb(1 2 3 /)", {}, 0},
        {"rgb(1 2)", {}, 0},
        {"Rgb(1,2,3)", {}, 0},
        {"rgb (1,2,3)", {}, 0},
        {"rgb(1,2,x)", {}, 0},
        {"rgb(1,2,3,inf)", {}, 0},
    };
    for (const auto& c : cases) {
        auto got = renderer::parse_css_rgba_components(c.in);
        ASSERT_EQ(got.has_value(), c.rgb.has_value()) << c.in;
        if (!got) continue;
        EXPECT_EQ((std::array<int, 3>{got->r, got->g, got->b}), *c.rgb) << c.in;
        EXPECT_FLOAT_EQ(got->alpha, c.alpha) << c.in;
    }
}

TEST(CssRgba, Table) {
    auto theme = test_theme();
    struct Case {
        const char* in;
        std::optional<ui::Color> want;
    };
    // Alpha survives here as a byte: 0.5 × 255 = 127.5, rounded to 128. Colour names such as red
    // are not known, and a gradient is not a colour.
    const Case cases[] = {
        {"TRANSPARENT", ui::Color{0, 0, 0, 0}},
        {"#11223344", ui::Color::rgba(0x11223344)},
        {"rgba(0,0,0,0.5)", ui::Color{0, 0, 0, 128}},
        {"#112233zz", ui::Color::rgb(0x112233)},
        {"var(--color-accent)", ui::Color::rgb(0x0000FF)},
        {"linear-gradient(#000, #fff)", {}},
        {"red", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(renderer::resolve_css_rgba(c.in, theme), c.want) << c.in;
}

// This reader returns a colour without alpha, so rgba(0,0,0,0.5) comes out as the mid grey
// 0x808080, while the eight-digit hex form just loses its last two digits.
TEST(CssOpaqueColour, Table) {
    auto theme = test_theme();
    // One level more than the nesting limit allows. Each fallback is read one level deeper,
    // starting from 0, so four nested vars reach #fff at level 4 and resolve, while this one would
    // reach it at level 5.
    const std::string five_levels = "var(--a, var(--b, var(--c, var(--d, var(--e, #fff)))))";
    struct Case {
        std::string in;
        std::optional<std::uint32_t> want;
    };
    // In color-mix the first percentage sets the weight even if a second is given: 30% black
    // leaves 0.7 × 255 = 178.5, so 0xB3. A percentage on the second colour counts only when the
    // first has none. Transparent mixes as white, and an unreadable colour as the accent. A var
    // whose name the theme knows ignores its fallback.
    const Case cases[] = {
        {"rgba(0,0,0,0.5)", 0x808080},
        {"rgba(0,0,0,0.9995)", 0x000000},
        {"#11223344", 0x112233},
        {"#abc", 0xAABBCC},
        {"#12345z", {}},
        {"#12345", {}},
        {"transparent", {}},
        {"color-mix(in srgb, #000 25%, #fff)", 0xBFBFBF},
        {"color-mix(in srgb, #000, #fff 25%)", 0x404040},
        {"color-mix(in srgb, #000, #fff)", 0x808080},
        {"color-mix(in srgb, #000 30%, #fff 90%)", 0xB3B3B3},
        {"color-mix(in srgb, transparent 40%, #000)", 0x666666},
        {"color-mix(in srgb, bogus, #000)", 0x000080},
        {"color-mix(in srgb, #000)", {}},
        {"var(--missing, #fff)", 0xFFFFFF},
        {"WHITE", 0xFFFFFF},
        {"Black", 0x000000},
        {"var(--a, var(--b, var(--c, var(--d, #fff))))", 0xFFFFFF},
        {five_levels, {}},
        {"var(--color-text-muted)", 0x505050},
        {"var(--color-text)", 0x000000},
        {"var(--color-accent-hover)", 0x0000FF},
        {"var(--color-accent, #fff)", 0x0000FF},
        {"1px solid var(--color-border)", 0x303030},
        {"var(--color-bg-subtle)", 0x202020},
        {"var(--color-bg)", 0x101010},
        {"var(--color-hero-ink)", renderer::blend_rgb(0x000000, 0x0000FF, 0.82f)},
        {"var(--color-warning)", {}},
        {"var(--x)", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderer::resolve_css_color_depth(c.in, theme, 0), c.want) << c.in;
    // Starting at the limit refuses even a plain colour, so the depth is tested before the text is
    // read.
    EXPECT_EQ(renderer::resolve_css_color_depth("#fff", theme, 5), std::nullopt);
}

TEST(CssBlend, Table) {
    // The weight belongs to the first colour: red gets 0.25 × 255 = 63.75, so 0x40, and blue the
    // remaining 191.25, so 0xBF. Weights outside 0..1 are held to that range.
    EXPECT_EQ(renderer::blend_rgb(0xFF0000, 0x0000FF, 0.25f), 0x4000BFu);
    EXPECT_EQ(renderer::blend_rgb(0xFF0000, 0x0000FF, 2.f), 0xFF0000u);
    EXPECT_EQ(renderer::blend_rgb(0xFF0000, 0x0000FF, -1.f), 0x0000FFu);
}

TEST(CssBackground, Table) {
    auto theme = test_theme();
    // A row with an angle expects a gradient and leaves solid unread; a row without one must set
    // solid, since it is dereferenced below.
    struct Case {
        const char* in;
        std::optional<ui::Color> solid;
        std::optional<float> angle;
        std::uint32_t from = 0, to = 0;
    };
    // Only the first and last colours of a gradient are kept, so the #888 in the middle is
    // dropped. Corners and unreadable angles fall back to 180 degrees, and a single colour becomes
    // a solid fill. Gradient colours lose their alpha, while a solid background keeps it.
    const Case cases[] = {
        {"linear-gradient(#000, #fff)", {}, 180.f, 0x000000, 0xFFFFFF},
        {"linear-gradient(to right, #000, #fff)", {}, 90.f, 0x000000, 0xFFFFFF},
        {"linear-gradient(TO LEFT, #000, #fff)", {}, 270.f, 0x000000, 0xFFFFFF},
        {"linear-gradient(to top, #000, #fff)", {}, 0.f, 0x000000, 0xFFFFFF},
        {"linear-gradient(45deg, #000 0%, #888 50%, #fff 100%)", {}, 45.f, 0x000000, 0xFFFFFF},
        {"linear-gradient(-30deg, #000, #fff)", {}, -30.f, 0x000000, 0xFFFFFF},
        {"linear-gradient(to bottom right, #000, #fff)", {}, 180.f, 0x000000, 0xFFFFFF},
        {"linear-gradient(xdeg, #000, #fff)", {}, 180.f, 0x000000, 0xFFFFFF},
        {"linear-gradient(rgba(0,0,0,.5), #fff)", {}, 180.f, 0x808080, 0xFFFFFF},
        {"linear-gradient(90deg, #000)", ui::Color::rgb(0x000000), {}},
        {"rgba(0,0,0,.5)", ui::Color{0, 0, 0, 128}, {}},
        {"var(--color-accent)", ui::Color::rgb(0x0000FF), {}},
    };
    for (const auto& c : cases) {
        auto e = renderer::apply_css_background(ui::div(), c.in, theme);
        if (c.angle) {
            ASSERT_TRUE(e.style.gradient().has_value()) << c.in;
            EXPECT_FLOAT_EQ(e.style.gradient()->angle_deg, *c.angle) << c.in;
            ASSERT_EQ(e.style.gradient()->stops.size(), 2u) << c.in;
            EXPECT_EQ(e.style.gradient()->stops[0].color, ui::Color::rgb(c.from)) << c.in;
            EXPECT_EQ(e.style.gradient()->stops[0].position, 0.f);
            EXPECT_EQ(e.style.gradient()->stops[1].color, ui::Color::rgb(c.to)) << c.in;
            EXPECT_EQ(e.style.gradient()->stops[1].position, 1.f);
        } else {
            EXPECT_FALSE(e.style.gradient().has_value()) << c.in;
            EXPECT_EQ(e.style.background, *c.solid) << c.in;
        }
    }
    // A background set beforehand shows that refused text leaves the element as it was, instead of
    // clearing it.
    const ui::Color preset{1, 2, 3, 255};
    for (const char* unchanged :
         {"linear-gradient(90deg, nope, nada)", "radial-gradient(#000, #fff)",
          "LINEAR-GRADIENT(#000, #fff)", "bogus"}) {
        auto e = renderer::apply_css_background(ui::div().bg(preset), unchanged, theme);
        EXPECT_EQ(e.style.background, preset) << unchanged;
        EXPECT_FALSE(e.style.gradient().has_value()) << unchanged;
    }
}

TEST(CssBorderColour, Table) {
    auto theme = test_theme();
    struct Case {
        const char* in;
        std::optional<ui::Color> want;
    };
    // The colour is picked out of the whole shorthand and keeps its alpha: 0.1 × 255 = 25.5,
    // rounded to 26. A border without a readable colour gives nothing.
    const Case cases[] = {
        {"1px solid #e5e7eb", ui::Color::rgb(0xE5E7EB)},
        {"1px solid var(--color-border)", ui::Color::rgb(0x303030)},
        {"2px dashed rgba(0,0,0,.1)", ui::Color{0, 0, 0, 26}},
        {"1px solid color-mix(in srgb, #000 50%, #fff)", ui::Color::rgb(0x808080)},
        {"none", {}},
        {"NONE", {}},
        {"0", {}},
        {"1px solid red", {}},
        {"1px solid", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderer::extract_css_border_rgba(c.in, theme), c.want) << c.in;
}

TEST(CssSvgDataUri, Table) {
    struct Case {
        const char* in;
        std::optional<std::string_view> want;
    };
    // The address comes back without its outer quotes, and quotes of the other kind inside it
    // stay. Whatever follows the closing bracket is ignored, but an outer quote left open refuses
    // the value.
    const Case cases[] = {
        {"url(\"data:image/svg+xml;utf8,<svg a='1'></svg>\") no-repeat",
         "data:image/svg+xml;utf8,<svg a='1'></svg>"},
        {"url('data:image/svg+xml;utf8,<svg a=\"1\"/>')", "data:image/svg+xml;utf8,<svg a=\"1\"/>"},
        {"url(data:image/svg+xml;base64,PHN2Zz4=) center", "data:image/svg+xml;base64,PHN2Zz4="},
        {"url( \"data:image/svg+xml;utf8,x\" )", "data:image/svg+xml;utf8,x"},
        {"url(\"data:image/svg+xml;utf8,<svg/>)", {}},
        {"url(foo.png)", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(renderer::extract_css_svg_data_uri(c.in), c.want) << c.in;
}

TEST(CssBorderRadius, Table) {
    auto theme = test_theme();
    struct Case {
        const char* in;
        std::optional<float> want;
    };
    // 999 stands for fully round: 50% maps to it and larger pixel values are cut down to it, while
    // other percentages are refused. Unlike the colours above, a radius var with a fallback takes
    // the fallback, 6, over the theme's 8.
    const Case cases[] = {
        {"8px", 8.f},
        {"0", 0.f},
        {"50%", 999.f},
        {"999px", 999.f},
        {"9999px", 999.f},
        {"25%", {}},
        {"var(--radius-md)", 8.f},
        {"var(--radius-md, 6px)", 6.f},
        {"var(--radius-sm)", 4.f},
        {"var(--radius-lg)", 14.f},
        {"calc(var(--radius-lg) - 4px)", 6.f},
        {"calc(100vh - 20px)", {}},
        {"bogus", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderer::resolve_css_border_radius(c.in, theme), c.want) << c.in;
    // The same text must now give 4 instead of 6, which shows that the answer follows the theme
    // passed in and is not a constant.
    theme.radius_lg = 10;
    EXPECT_EQ(renderer::resolve_css_border_radius("calc(var(--radius-lg) - 4px)", theme), 4.f);
}

TEST(CssConsolePresets, KeysInOrder) {
    auto body = renderer::console_variant_box_style("console-body");
    ASSERT_TRUE(body);
    std::vector<std::string> keys;
    for (const auto& m : *body) keys.push_back(m.first);
    // The comparison is of a sequence, so reordering the preset's keys fails the test as surely as
    // losing one.
    EXPECT_EQ(keys, (std::vector<std::string>{"width", "maxWidth", "margin", "padding", "display",
                                              "flexDirection", "gap"}));
    EXPECT_EQ(body->find("padding")->as_string(), "28px 32px");
    auto heading = renderer::console_variant_box_style("console-heading");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->size(), 6u);
    EXPECT_EQ(heading->find("borderBottom")->as_string(), "1px solid var(--color-border)");
    // Preset names must match whole and in their exact case; a longer name that starts with a
    // known one is not accepted.
    EXPECT_FALSE(renderer::console_variant_box_style("Console-Body"));
    EXPECT_FALSE(renderer::console_variant_box_style("console-body-wide"));
}

}  // namespace
