/*
 * Checks how tone, palette, font pair and dark mode together decide the colours, sizes, radii,
 * flags and font families of a VopTheme. Every theme is built through from_axes_with_tone, nearly
 * always by way of the short helper below. Many tests compare two whole themes, so that one axis
 * can be shown to change certain fields and leave the others alone. Particular care goes to
 * absent, empty and unknown names, which do not all lead to the same result.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/vop_theme.hpp"

namespace {

using Opt = std::optional<std::string_view>;
// Stands for an axis that was not given. An empty string is a given but unknown name, and the
// palette and raised surface tests show the two giving different results.
constexpr auto kNone = std::nullopt;

VopTheme theme(Opt tone, Opt palette, Opt font_pair, bool dark) {
    return VopTheme::from_axes_with_tone(tone, palette, font_pair, dark);
}

}  // namespace

TEST(VopTheme, DefaultsAreTealLightCleanWithoutFlags) {
    VopTheme t = theme(kNone, kNone, kNone, false);
    EXPECT_EQ(t.font_heading, ".AppleSystemUIFont");
    EXPECT_EQ(t.font_body, ".AppleSystemUIFont");
    EXPECT_EQ(t.font_mono, "Menlo");
    const std::uint32_t colours[] = {t.bg,     t.surface,   t.surface_muted, t.surface_raised, t.border,
                                     t.text,   t.text_muted, t.accent,       t.accent_bg,      t.on_accent,
                                     t.danger, t.success,   t.warning,       t.info};
    // The order must follow the list of fields above, since the loop compares by index and prints
    // only that index on failure.
    const std::uint32_t teal[] = {0xF5F9F7, 0xFFFFFF, 0xEDF2EF, 0xFFFFFF, 0xD7E0DC, 0x111A17, 0x52635D,
                                  0x007B6A, 0xE3F3EE, 0xFFFFFF, 0xC92A2A, 0x287A3D, 0xA16207, 0x1F7A6E};
    for (std::size_t i = 0; i < std::size(teal); ++i) EXPECT_EQ(colours[i], teal[i]) << i;
    // Exact comparison of floats works here because values such as 14.5 and 12.5 have exact binary
    // forms.
    EXPECT_EQ((std::array{t.radius_sm, t.radius_md, t.radius_lg}), (std::array{4.f, 8.f, 10.f}));
    EXPECT_EQ((std::array{t.title_size, t.heading_size, t.subheading_size, t.body_size, t.caption_size}),
              (std::array{32.f, 22.f, 17.f, 14.5f, 12.5f}));
    EXPECT_FALSE(t.editorial || t.tinted_page || t.bold);
    // Naming the defaults must give the same theme as leaving them out, in every field.
    EXPECT_EQ(theme("clean", "teal", kNone, false), t);
}

TEST(VopTheme, BluePaletteInBothModes) {
    VopTheme light = theme(kNone, "blue", kNone, false);
    VopTheme dark = theme(kNone, "blue", kNone, true);
    const std::uint32_t light_expected[] = {0xF8FAFC, 0xFFFFFF, 0xF1F5F9, 0xE2E8F0, 0x0F172A,
                                            0x64748B, 0x2563EB, 0xDBEAFE, 0xFFFFFF};
    const std::uint32_t dark_expected[] = {0x0B1120, 0x131C2E, 0x1A2535, 0x1E293B, 0xE2E8F0,
                                           0x94A3B8, 0x3B82F6, 0x1E3A8A, 0xFFFFFF};
    // surface_raised is left out of this selection because it also depends on the tone;
    // RaisedSurfaceLiftsOnlyForDarkPlainTones covers it.
    auto pick = [](const VopTheme& t) {
        return std::array{t.bg, t.surface, t.surface_muted, t.border, t.text, t.text_muted,
                          t.accent, t.accent_bg, t.on_accent};
    };
    auto l = pick(light);
    auto d = pick(dark);
    for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i], light_expected[i]) << i;
        EXPECT_EQ(d[i], dark_expected[i]) << i;
    }
}

TEST(VopTheme, PaletteNamesMatchExactly) {
    // An unknown palette does not fall back to the default teal but to a row of its own, with
    // accent 0x0F766E instead of 0x007B6A. "Teal" and the empty string count as unknown too; only
    // an absent palette gives teal.
    VopTheme other = theme(kNone, "no-such-palette", kNone, false);
    EXPECT_EQ(other.accent, 0x0F766Eu);
    EXPECT_EQ(other.danger, 0xDC2626u);
    EXPECT_EQ(theme(kNone, "Teal", kNone, false), other);
    EXPECT_EQ(theme(kNone, "", kNone, false), other);
    EXPECT_NE(theme(kNone, kNone, kNone, false), other);

    // "linkwell" differs from the fallback row only in its status colours.
    for (bool dark : {false, true}) {
        VopTheme link = theme(kNone, "linkwell", kNone, dark);
        VopTheme fallback = theme(kNone, "zzz", kNone, dark);
        // The inequality shows that the name is recognised at all. Once the four status colours
        // are copied over, equality shows that nothing else differs.
        EXPECT_NE(link, fallback);
        link.danger = fallback.danger;
        link.success = fallback.success;
        link.warning = fallback.warning;
        link.info = fallback.info;
        EXPECT_EQ(link, fallback);
    }
    EXPECT_EQ(theme(kNone, "warm", kNone, true).accent, 0xE6B450u);
    EXPECT_EQ(theme(kNone, "neutral", kNone, false).info, 0x52525Bu);
    EXPECT_EQ(theme(kNone, "corvane-signature", kNone, true).success, 0x5CE08Bu);
}

TEST(VopTheme, RaisedSurfaceLiftsOnlyForDarkPlainTones) {
    struct Row {
        Opt tone;
        bool dark;
        std::uint32_t raised;
    };
    // In the dark blue palette 0x131C2E is the surface colour and 0x1A2535 the muted one. A raised
    // surface takes the muted shade only when the tone is absent, "clean" or "reading"; other
    // tones, unknown and empty ones included, keep the plain surface. In light mode both kinds of
    // row stay at white.
    const Row rows[] = {
        {kNone, true, 0x1A2535},     {"clean", true, 0x1A2535},     {"reading", true, 0x1A2535},
        {"mono", true, 0x131C2E},    {"bold", true, 0x131C2E},      {"editorial", true, 0x131C2E},
        {"fancy", true, 0x131C2E},   {"", true, 0x131C2E},          {kNone, false, 0xFFFFFF},
        {"reading", false, 0xFFFFFF},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(theme(row.tone, "blue", kNone, row.dark).surface_raised, row.raised)
            << row.tone.value_or("(absent)") << " dark=" << row.dark;
    }
}

TEST(VopTheme, TonesSetSizesRadiiFlagsAndFonts) {
    VopTheme bold = theme("bold", kNone, kNone, false);
    EXPECT_EQ(bold.font_heading, "Avenir Next");
    EXPECT_TRUE(bold.bold);
    // The bold tone squares the corners off, where the default radius is 8.
    EXPECT_EQ(bold.radius_md, 0.f);
    VopTheme editorial = theme("editorial", kNone, kNone, false);
    EXPECT_TRUE(editorial.editorial && editorial.tinted_page && !editorial.bold);
    EXPECT_EQ((std::array{editorial.radius_sm, editorial.radius_md, editorial.radius_lg}),
              (std::array{8.f, 12.f, 32.f}));
    EXPECT_EQ(editorial.title_size, 46.f);
    VopTheme reading = theme("reading", kNone, kNone, false);
    EXPECT_EQ(reading.font_heading, "Songti SC");
    EXPECT_EQ(reading.subheading_size, 18.5f);
    EXPECT_EQ(reading.caption_size, 13.f);
    VopTheme mono = theme("mono", kNone, kNone, false);
    EXPECT_EQ(mono.font_body, "Menlo");
    EXPECT_EQ(mono.caption_size, 12.f);
    VopTheme wrong_case = theme("Editorial", kNone, kNone, false);
    // An unknown tone matches the default in light mode. In dark mode the raised surface would
    // differ, as the "fancy" row above shows.
    EXPECT_EQ(wrong_case, theme(kNone, kNone, kNone, false));
}

TEST(VopTheme, RecognisedFontPairReplacesTheTonesFamilies) {
    struct Row {
        Opt tone;
        Opt pair;
        std::string_view heading;
        std::string_view body;
    };
    // A recognised pair sets heading and body together, even over a tone with its own fonts. An
    // unknown, empty or absent pair leaves the tone's families: "serif" under mono stays Menlo,
    // and editorial keeps Songti SC for headings.
    const Row rows[] = {
        {"mono", "corvane-editorial", ".AppleSystemUIFont", ".AppleSystemUIFont"},
        {"mono", "serif", "Menlo", "Menlo"},
        {"bold", "bold", "Heiti SC", "Avenir Next"},
        {kNone, "technical-mono", "Menlo", "Menlo"},
        {kNone, "kinetic-display", "Heiti SC", "Avenir Next"},
        {kNone, "precision-ui", "Hiragino Sans GB", ".AppleSystemUIFont"},
        {kNone, "editorial-serif", "Songti SC", ".AppleSystemUIFont"},
        {kNone, "classic-song", "Songti TC", "STSong"},
        {kNone, "literary-wenkai", "STSong", "Songti SC"},
        {kNone, "poetic-fangsong", "Songti SC", "STSong"},
        {"editorial", kNone, "Songti SC", ".AppleSystemUIFont"},
        {"editorial", "", "Songti SC", ".AppleSystemUIFont"},
    };
    for (const auto& row : rows) {
        VopTheme t = theme(row.tone, kNone, row.pair, false);
        EXPECT_EQ(t.font_heading, row.heading) << row.pair.value_or("(absent)");
        EXPECT_EQ(t.font_body, row.body) << row.pair.value_or("(absent)");
        EXPECT_EQ(t.font_mono, "Menlo");
    }
    // Tone and pair share the name "bold" but are looked up separately. The tone alone gives
    // Avenir Next headings, and adding the pair turns them into Heiti SC.
    VopTheme bold = theme("bold", kNone, "bold", false);
    EXPECT_EQ((std::array{bold.title_size, bold.heading_size, bold.subheading_size, bold.body_size,
                          bold.caption_size}),
              (std::array{44.f, 26.f, 19.f, 15.f, 12.5f}));
}

TEST(VopTheme, AcceptsOwnedOptionalTexts) {
    // Calls from_axes_with_tone directly, because the helper's Opt parameters would turn the owned
    // strings into views before the call under test.
    std::optional<std::string> tone = "bold";
    std::optional<std::string> palette;
    EXPECT_TRUE(VopTheme::from_axes_with_tone(tone, palette, std::nullopt, false).bold);
}
