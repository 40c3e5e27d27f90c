/*
 * Checks the colours of the two badge kinds against numbers worked out in advance. Text badges mix
 * an intent's colour into the theme's surface at one strength for the background and a stronger
 * one for the border. Tone badges pick a background and text colour by tone, with a dark flag that
 * alters the text. Both start from the same light palette, so the expected values depend on it.
 */
#include "render/renderer/text_badges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using renderer::BadgeColors;

// Light "blue" palette: surface #ffffff, danger #dc2626, info #2563eb.
VopTheme blue_light() {
    // The axes left as nullopt take the theme's defaults; the final false asks for the light
    // variant.
    return VopTheme::from_axes_with_tone(std::nullopt, "blue", std::nullopt, false);
}

TEST(TextBadgeColors, TintsTheIntentOverTheSurface) {
    const VopTheme t = blue_light();
    // The expected values below are computed from these two colours, so a changed palette stops
    // the test here instead of failing every row.
    ASSERT_EQ(t.surface, 0xffffffu);
    ASSERT_EQ(t.danger, 0xdc2626u);
    struct Case {
        const char* intent;
        BadgeColors expected;
    };
    // The border follows the same sum: 220 × 0.36 + 255 × 0.64 = 242.4, which is 0xf2, and 38 ×
    // 0.36 + 255 × 0.64 = 176.88, which rounds to 0xb1.
    const std::vector<Case> cases = {
        // 220 × 0.16 + 255 × 0.84 = 249.4; 38 × 0.16 + 255 × 0.84 = 220.28; border at 0.36.
        {"danger", {0xf9dcdc, 0xf2b1b1, 0xdc2626}},
        {"error", {0xf9dcdc, 0xf2b1b1, 0xdc2626}},
        {"info", {0xe5ecfd, 0xc2d3f9, 0x2563eb}},
        {"warning", {0xf9e9d7, 0xf1cea5, 0xd97706}},
        {"muted", {0xf5f6f6, 0xe7e8ea, t.text_muted}},
        // Exact match only: a capital letter takes the fallback row.
        {"Info", {0xf3f3f4, t.border, t.text_muted}},
        {"", {0xf3f3f4, t.border, t.text_muted}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intent);
        const BadgeColors got = renderer::text_badge_colors(t, c.intent);
        // Printed in hex so a failure can be compared with the table above.
        EXPECT_EQ(got.background, c.expected.background) << std::hex << got.background;
        EXPECT_EQ(got.border, c.expected.border) << std::hex << got.border;
        EXPECT_EQ(got.foreground, c.expected.foreground) << std::hex << got.foreground;
    }
}

TEST(ToneBadge, ColoursByToneWithFixedInfoAndWarningHues) {
    VopTheme t = blue_light();
    t.warning = 0x123456;  // the warning tone ignores the theme's role
    struct Case {
        const char* tone;
        bool dark;
        std::uint32_t bg, fg;
    };
    // For info and warning the dark flag changes the text colour and keeps the background. An
    // empty tone gets the same muted pair as "neutral".
    const std::vector<Case> cases = {
        {"info", false, 0xe0e9fc, 0x1d4ed8},
        {"info", true, 0xe0e9fc, 0x60a5fa},
        {"warning", true, 0xf9e9d7, 0xfbbf24},
        {"warning", false, 0xf9e9d7, 0xb45309},
        {"danger", false, 0xf9dcdc, 0xdc2626},
        {"accent", false, t.accent_bg, t.accent},
        {"neutral", false, t.surface_muted, t.text_muted},
        {"", false, t.surface_muted, t.text_muted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tone) + (c.dark ? " dark" : " light"));
        const ui::Element e = renderer::tone_badge(t, "Ready", c.tone, c.dark);
        EXPECT_EQ(e.style.background, ui::Color::rgb(c.bg));
        EXPECT_EQ(e.style.text.color, ui::Color::rgb(c.fg));
        EXPECT_EQ(e.style.text.size, 10.5f);
        EXPECT_EQ(e.style.text.weight, 600);
        EXPECT_EQ(e.style.radius.top_left, 999.f);
        // The label may sit on the badge itself or on its first child; joining the two accepts
        // either shape.
        EXPECT_EQ(e.text() + (e.children.empty() ? "" : e.children[0].text()), "Ready");
    }
}

}  // namespace
