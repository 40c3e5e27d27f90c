/*
 * Builds a complete theme from three optional names and a dark flag by looking them up in constant
 * tables. The palette supplies the colours; the tone supplies corner radii, text sizes, style
 * flags and the starting fonts; a font pair, when recognised, replaces the heading and body fonts.
 * No name causes an error, because each lookup has its own answer for names it does not know. The
 * tables are filled by position, so the order of the members in the row types is part of the data.
 */
#include "core/vop_theme.hpp"

#include <array>

namespace {

// Thirteen values of one type, filled by position: swapping two members compiles without complaint
// and shifts colours in every palette. Each value in the table fits in the low 24 bits.
struct Colours {
    std::uint32_t bg, surface, surface_muted, border, text, text_muted, accent, accent_bg,
        on_accent, danger, success, warning, info;
};

// Holds both variants under one name, so switching between light and dark changes the colours
// without another name to look up.
struct PaletteRow {
    std::string_view name;
    Colours light;
    Colours dark;
};

// The last row answers for every unrecognised palette.
constexpr std::array<PaletteRow, 14> kPalettes = {{
    {"teal",
     {0xF5F9F7, 0xFFFFFF, 0xEDF2EF, 0xD7E0DC, 0x111A17, 0x52635D, 0x007B6A, 0xE3F3EE, 0xFFFFFF, 0xC92A2A, 0x287A3D, 0xA16207, 0x1F7A6E},
     {0x061211, 0x101D1A, 0x162721, 0x20302B, 0xE8F2EE, 0x98A8A3, 0x2EC8AE, 0x163F38, 0x06120F, 0xF87171, 0x72D98E, 0xFBBF24, 0x4FD9C0}},
    {"warm",
     {0xF5F3EF, 0xFEFDFB, 0xEEEBE6, 0xE0DCD4, 0x2C2418, 0x736756, 0x8A6208, 0xFEF7E5, 0xFEF7E5, 0xC53030, 0x4D8A30, 0xA16207, 0x2563EB},
     {0x0A0E14, 0x131820, 0x1C2130, 0x1D2433, 0xE8E5DF, 0x8A939D, 0xE6B450, 0x2A2000, 0x0A0E14, 0xF07178, 0x91B362, 0xEAB308, 0x60A5FA}},
    {"blue",
     {0xF8FAFC, 0xFFFFFF, 0xF1F5F9, 0xE2E8F0, 0x0F172A, 0x64748B, 0x2563EB, 0xDBEAFE, 0xFFFFFF, 0xDC2626, 0x059669, 0xD97706, 0x2563EB},
     {0x0B1120, 0x131C2E, 0x1A2535, 0x1E293B, 0xE2E8F0, 0x94A3B8, 0x3B82F6, 0x1E3A8A, 0xFFFFFF, 0xF87171, 0x34D399, 0xFBBF24, 0x60A5FA}},
    {"vivid",
     {0xF0F4FF, 0xFFFFFF, 0xE8EDF8, 0xD0D8E8, 0x1A1A2E, 0x5A6078, 0xC81070, 0xFCE7F3, 0xFFFFFF, 0xDC2626, 0x059669, 0xD97706, 0x2563EB},
     {0x0A0E1A, 0x111827, 0x192030, 0x1E293B, 0xE8EDF5, 0x8892A8, 0xFF1493, 0x2D0C24, 0xFFFFFF, 0xF87171, 0x34D399, 0xFBBF24, 0x60A5FA}},
    {"amber",
     {0xFDFAF5, 0xFFFFFF, 0xF8F1E5, 0xE7DCC8, 0x291D0E, 0x786349, 0xD97706, 0xFEF3C7, 0xFFFFFF, 0xDC2626, 0x059669, 0xD97706, 0x2563EB},
     {0x110D07, 0x1C160E, 0x261E13, 0x362A1A, 0xFEF3C7, 0xB8A382, 0xF59E0B, 0x451A03, 0x110D07, 0xF87171, 0x34D399, 0xFBBF24, 0x60A5FA}},
    {"purple",
     {0xFAF8FF, 0xFFFFFF, 0xF2EEFF, 0xE8E0F0, 0x1A1A2E, 0x71717A, 0x7C3AED, 0xEDE9FE, 0xFFFFFF, 0xDC2626, 0x059669, 0xD97706, 0x2563EB},
     {0x0A0A0A, 0x1A1A1A, 0x222222, 0x2A2A2A, 0xFFFFFF, 0x8A8A94, 0xA855F7, 0x2A1440, 0xFFFFFF, 0xF87171, 0x34D399, 0xFBBF24, 0x60A5FA}},
    {"indigo",
     {0xF8F9FF, 0xFFFFFF, 0xF1F3FF, 0xE0E7FF, 0x1E1B4B, 0x64748B, 0x4F46E5, 0xE0E7FF, 0xFFFFFF, 0xDC2626, 0x059669, 0xD97706, 0x2563EB},
     {0x0C0E18, 0x141726, 0x1C2033, 0x2A3048, 0xF1F5F9, 0x94A3B8, 0x6366F1, 0x312E81, 0xFFFFFF, 0xF87171, 0x34D399, 0xFBBF24, 0x60A5FA}},
    {"natural",
     {0xFAFAF8, 0xFFFFFF, 0xF0EFEC, 0xE2E1DD, 0x1A1A1F, 0x6B6B78, 0x2A6E00, 0xECFCCB, 0xFFFFFF, 0xC53030, 0x0F766E, 0xA16207, 0x2563EB},
     {0x0A0A0F, 0x1A1A25, 0x22222D, 0x2A2A38, 0xE8E6F0, 0x8B89A0, 0xC4F04D, 0x1F2B0D, 0x0A0A0F, 0xF07178, 0x91B362, 0xEAB308, 0x60A5FA}},
    {"neutral",
     {0xFAFAFA, 0xFFFFFF, 0xF4F4F5, 0xE4E4E7, 0x18181B, 0x71717A, 0x18181B, 0xF4F4F5, 0xFAFAFA, 0xC92A2A, 0x2F7D4F, 0xA16207, 0x52525B},
     {0x09090B, 0x141417, 0x1C1C1F, 0x27272A, 0xF4F4F5, 0x94A3B8, 0xE4E4E7, 0x27272A, 0x09090B, 0xE5484D, 0x3D9A6C, 0xD4A017, 0xA1A1AA}},
    {"emerald",
     {0xF5FBF8, 0xFFFFFF, 0xECF7F2, 0xD1E7DD, 0x064E3B, 0x4B6B5E, 0x059669, 0xD1FAE5, 0xFFFFFF, 0xDC2626, 0x059669, 0xD97706, 0x2563EB},
     {0x07130E, 0x0F1F18, 0x152A20, 0x1F3A2D, 0xECFDF5, 0x86A89A, 0x10B981, 0x064E3B, 0x07130E, 0xF87171, 0x34D399, 0xFBBF24, 0x60A5FA}},
    {"electric",
     {0xF8FAFC, 0xFFFFFF, 0xEDF2F7, 0xE2E8F0, 0x0F172A, 0x475569, 0x0E7490, 0xE0F2FE, 0xFFFFFF, 0xDC2626, 0x059669, 0xD97706, 0x2563EB},
     {0x0B1120, 0x131C2E, 0x1A2535, 0x1E293B, 0xE2E8F0, 0x94A3B8, 0x22D3EE, 0x0E2A38, 0x0B1120, 0xF87171, 0x34D399, 0xFBBF24, 0x60A5FA}},
    {"corvane-signature",
     {0xFCFDFC, 0xFFFFFF, 0xF1F5F3, 0xD7E0DC, 0x111A17, 0x52635D, 0x007B6A, 0xE3F3EE, 0xFFFFFF, 0xC92A2A, 0x1E7E45, 0x9A6505, 0x0F5C8C},
     {0x061211, 0x101D1A, 0x162721, 0x20302B, 0xE8F2EE, 0x98A8A3, 0x2EC8AE, 0x163F38, 0x06120F, 0xF87171, 0x5CE08B, 0xFBBF24, 0x60A5FA}},
    {"linkwell",
     {0xFAFAF9, 0xFFFFFF, 0xF4F4F5, 0xE4E4E7, 0x18181B, 0x64748B, 0x0F766E, 0xCCFBF1, 0xFFFFFF, 0xE02E2E, 0x15892B, 0xD97706, 0x236DD7},
     {0x0C0E14, 0x141720, 0x1B1F2B, 0x2A3040, 0xF4F4F6, 0x94A3B8, 0x2EC8AE, 0x134E4A, 0x061211, 0xF98A8A, 0x49DC6E, 0xFD9357, 0x73ACFA}},
    {"",
     {0xFAFAF9, 0xFFFFFF, 0xF4F4F5, 0xE4E4E7, 0x18181B, 0x64748B, 0x0F766E, 0xCCFBF1, 0xFFFFFF, 0xDC2626, 0x059669, 0xD97706, 0x2563EB},
     {0x0C0E14, 0x141720, 0x1B1F2B, 0x2A3040, 0xF4F4F6, 0x94A3B8, 0x2EC8AE, 0x134E4A, 0x061211, 0xF87171, 0x34D399, 0xFBBF24, 0x60A5FA}},
}};

// Everything a theme takes from its tone. Radii and text sizes are floats filled by position;
// whole constants such as 32 are allowed in the braces because they convert exactly.
struct ToneRow {
    std::string_view name;
    std::string_view font_heading, font_body;
    float radius_sm, radius_md, radius_lg;
    float title, heading, subheading, body, caption;
    // In the table only "editorial" sets the first two and only "bold" sets the third.
    bool editorial, tinted_page, bold;
};

// The name under which macOS knows its own interface font.
constexpr std::string_view kSystemFont = ".AppleSystemUIFont";
// Used by the "mono" tone and the two mono font pairs, and as the monospaced font of every theme.
constexpr std::string_view kMonoFont = "Menlo";

// The first row is "clean", which also answers for absent and unrecognised tones.
constexpr std::array<ToneRow, 5> kTones = {{
    {"clean", kSystemFont, kSystemFont, 4, 8, 10, 32, 22, 17, 14.5f, 12.5f, false, false, false},
    {"mono", kMonoFont, kMonoFont, 0, 0, 0, 30, 20, 16, 14, 12, false, false, false},
    {"bold", "Avenir Next", kSystemFont, 0, 0, 0, 44, 26, 19, 15, 12.5f, false, false, true},
    {"reading", "Songti SC", kSystemFont, 4, 8, 10, 38, 24, 18.5f, 16, 13, false, false, false},
    {"editorial", "Songti SC", kSystemFont, 8, 12, 32, 46, 28, 20, 15.5f, 13, true, true, false},
}};

// Heading and body are replaced together; a pair cannot change just one of them.
struct FontPairRow {
    std::string_view name;
    std::string_view heading, body;
};

// Several names share the same fonts: "bold", "geometric" and "kinetic-display" all give Heiti SC
// over Avenir Next. Some names are also tones but need not agree with them: the tone "bold" sets
// its headings in Avenir Next, the pair "bold" in Heiti SC. There is no fallback row here.
constexpr std::array<FontPairRow, 13> kFontPairs = {{
    {"mono", kMonoFont, kMonoFont},
    {"technical-mono", kMonoFont, kMonoFont},
    {"bold", "Heiti SC", "Avenir Next"},
    {"geometric", "Heiti SC", "Avenir Next"},
    {"kinetic-display", "Heiti SC", "Avenir Next"},
    {"clean", "Hiragino Sans GB", kSystemFont},
    {"precision-ui", "Hiragino Sans GB", kSystemFont},
    {"editorial", "Songti SC", kSystemFont},
    {"editorial-serif", "Songti SC", kSystemFont},
    {"classic-song", "Songti TC", "STSong"},
    {"literary-wenkai", "STSong", "Songti SC"},
    {"poetic-fangsong", "Songti SC", "STSong"},
    {"corvane-editorial", kSystemFont, kSystemFont},
}};

// The match is exact, including case. The returned reference points into a constant table and
// stays valid for the whole run.
const PaletteRow& palette_row(std::string_view name) {
    // Stops one row short: with 14 rows it compares indexes 0 to 12, and index 13 is returned only
    // as the fallback. A new palette must therefore go before the last row.
    for (std::size_t i = 0; i + 1 < kPalettes.size(); ++i) {
        if (kPalettes[i].name == name) return kPalettes[i];
    }
    return kPalettes.back();
}

// The match is exact, so "Bold" is not found and gets the first row. Moving "clean" from the front
// would change what unknown tones look like.
const ToneRow& tone_row(std::string_view name) {
    for (const auto& row : kTones) {
        if (row.name == name) return row;
    }
    return kTones.front();
}

// Returns a pointer rather than a reference because an unknown name has no substitute row; null
// tells the caller to keep the tone's fonts.
const FontPairRow* font_pair_row(std::string_view name) {
    for (const auto& row : kFontPairs) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace

// For example, no tone, palette "blue", pair "mono" and dark give background 0x0B1120, accent
// 0x3B82F6, Menlo for headings and body, and the radii 4, 8 and 10 and title size 32 of "clean".
VopTheme VopTheme::from_axes_with_tone(std::optional<std::string_view> tone,
                                       std::optional<std::string_view> palette,
                                       std::optional<std::string_view> font_pair, bool dark) {
    // An absent palette and an unrecognised one differ: the first gives "teal", the second the
    // last row of the table.
    const PaletteRow& p = palette_row(palette.value_or("teal"));
    const Colours& c = dark ? p.dark : p.light;
    // The requested name is kept beside the row because the test for lifted panels compares the
    // name. An unrecognised tone takes the sizes and fonts of "clean" but is not lifted.
    const std::string_view tone_name = tone.value_or("clean");
    const ToneRow& t = tone_row(tone_name);

    VopTheme theme;
    theme.bg = c.bg;
    theme.surface = c.surface;
    theme.surface_muted = c.surface_muted;
    // Dark plain themes lift raised panels onto the muted surface so they stand off the page.
    const bool lifts = dark && (tone_name == "clean" || tone_name == "reading");
    // In dark "teal" with the "clean" tone, raised panels get 0x162721 instead of the surface
    // colour 0x101D1A. In light themes they are the same as the surface.
    theme.surface_raised = lifts ? c.surface_muted : c.surface;
    theme.border = c.border;
    theme.text = c.text;
    theme.text_muted = c.text_muted;
    theme.accent = c.accent;
    theme.accent_bg = c.accent_bg;
    theme.on_accent = c.on_accent;
    theme.danger = c.danger;
    theme.success = c.success;
    theme.warning = c.warning;
    theme.info = c.info;

    // The tone's fonts go in first so that an absent or unknown pair leaves usable ones in place.
    theme.font_heading = t.font_heading;
    theme.font_body = t.font_body;
    if (font_pair) {
        // Only the two fonts change: tone "editorial" with pair "technical-mono" shows Menlo but
        // keeps the radii 8, 12 and 32 and the title size 46.
        if (const FontPairRow* f = font_pair_row(*font_pair)) {
            theme.font_heading = f->heading;
            theme.font_body = f->body;
        }
    }
    // Set after the pair and independent of it, so code text looks the same under every tone.
    theme.font_mono = kMonoFont;
    theme.radius_sm = t.radius_sm;
    theme.radius_md = t.radius_md;
    theme.radius_lg = t.radius_lg;
    // Sizes come from the tone alone, even when a pair has replaced the fonts they were listed
    // with.
    theme.title_size = t.title;
    theme.heading_size = t.heading;
    theme.subheading_size = t.subheading;
    theme.body_size = t.body;
    theme.caption_size = t.caption;
    theme.editorial = t.editorial;
    theme.tinted_page = t.tinted_page;
    theme.bold = t.bold;
    return theme;
}
