/*
 * Checks the SVG text of the four looks, versions 3, 2 and 1 and the blockies, by searching it for
 * exact fragments. Each test builds an identifier that selects a role, renders it at a chosen size
 * and looks for the elements that belong there, or for the absence of those that do not. Size
 * matters twice: it scales the coordinates, and in versions 3 and 2 it also decides the level of
 * detail. The fragments include attribute order and number format, so a change in how elements are
 * written fails here even when the picture stays the same.
 */
#include <gtest/gtest.h>

#include <regex>

#include "render/runemark/input.hpp"
#include "render/runemark/runemark.hpp"
#include "render/runemark/svg_text.hpp"

namespace {

using runemark::RunemarkMode;

// 26 zero bytes, which select role slot 0. Its colours return in the tests below: #BCAC00 is the
// accent, #581516 the counter colour and #FFD4D0 the metal.
const std::string kZeros(52, '0');

// 26 bytes: the role's slot in the first byte, the rest zero unless given.
std::string key(unsigned role_index, std::vector<std::uint8_t> rest = {}) {
    std::vector<std::uint8_t> b(26, 0);
    // The slot takes the upper six bits, so role_index must stay within 0 to 63; a larger one
    // would lose its high bits in the cast.
    b[0] = std::uint8_t(role_index << 2);
    // rest[i] becomes byte i + 1 of the key. Up to 25 values fit, and further ones are ignored so
    // that the key stays at 26 bytes.
    for (std::size_t i = 0; i < rest.size() && i + 1 < b.size(); ++i) b[i + 1] = rest[i];
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (auto v : b) {
        hex.push_back(digits[v >> 4]);
        hex.push_back(digits[v & 15]);
    }
    return hex;
}

// A refusal is recorded as a failure here and the caller goes on with an empty string, so the
// tests need no check of their own.
std::string render(std::string_view text, RunemarkMode mode, float size) {
    auto svg = runemark::render_runemark_svg(text, mode, size);
    EXPECT_TRUE(svg) << text;
    return svg.value_or("");
}

bool has(const std::string& svg, std::string_view part) {
    return svg.find(part) != std::string::npos;
}

// Counts by plain text search, starting again one character after each hit.
std::size_t count(const std::string& svg, std::string_view part) {
    std::size_t n = 0;
    for (auto at = svg.find(part); at != std::string::npos; at = svg.find(part, at + 1)) ++n;
    return n;
}

// Detail grows in four steps. Level 1 goes up to and including 28, level 2 to just below 56, level
// 3 to just below 96 and level 4 starts at 96, which is why the rows sit directly on both sides of
// each limit.
TEST(RunemarkVersion3, LevelsOfDetailByClampedSize) {
    struct Row {
        float size;
        char lod;
    } rows[] = {{8, '1'}, {28, '1'}, {28.5f, '2'}, {55.9f, '2'}, {56, '3'}, {95, '3'}, {96, '4'}};
    for (const auto& row : rows)
        EXPECT_TRUE(has(render(kZeros, RunemarkMode::Version3, row.size),
                        std::string("data-lod=\"") + row.lod + "\""))
            << row.size;

    // At the largest size of level 1 the outlines, the rim, the gradients and the jewel are left
    // out; flat fills remain.
    const std::string small = render(kZeros, RunemarkMode::Version3, 28);
    EXPECT_FALSE(has(small, "stroke=\"#10141D\""));
    EXPECT_FALSE(has(small, "_rim"));
    EXPECT_FALSE(has(small, "linearGradient"));
    EXPECT_TRUE(has(small, "fill=\"#F3C64F\"/>"));  // the boss, gold without a stroke
    EXPECT_FALSE(has(small, "#BCAC00"));            // no jewel in the accent colour
    EXPECT_FALSE(has(small, "fill-opacity=\"0.9\""));

    // Half a pixel more brings the outlines and the jewel, but gradients wait for level 3.
    const std::string next = render(kZeros, RunemarkMode::Version3, 28.5f);
    EXPECT_TRUE(has(next, "stroke=\"#10141D\" stroke-opacity=\"0.48\" stroke-width=\"0.6\""));
    EXPECT_TRUE(has(next, "fill=\"#BCAC00\"/>"));
    EXPECT_TRUE(has(next, "fill-opacity=\"0.9\""));
    EXPECT_FALSE(has(next, "linearGradient"));

    const std::string detailed = render(kZeros, RunemarkMode::Version3, 56);
    EXPECT_EQ(count(detailed, "<linearGradient"), 3u);
    // The fill refers to a gradient by id, so the reference has to carry the same role, hash and
    // size parts as the definition.
    EXPECT_TRUE(has(detailed, "fill=\"url(#rmk3_0_0_14a5_56_or)\""));
    EXPECT_FALSE(has(detailed, "data-motif-inscription"));
    EXPECT_FALSE(has(render(kZeros, RunemarkMode::Version3, 95), "data-motif-inscription"));
}

// The size in an id is the clamped size rounded to a whole number: 32.4 ends in 32, 32.5 in 33,
// and 4 is first raised to 8. The ids contain no decimal point for that reason.
TEST(RunemarkVersion3, IdsCarryTheWholeSize) {
    struct Row {
        float size;
        std::string_view id;
    } rows[] = {{32.2f, "rmk3_0_0_14a5_32_fc"},
                {32.4f, "rmk3_0_0_14a5_32_fc"},
                {32.5f, "rmk3_0_0_14a5_33_fc"},
                {4, "rmk3_0_0_14a5_8_fc"}};
    for (const auto& row : rows)
        EXPECT_TRUE(has(render(kZeros, RunemarkMode::Version3, row.size),
                        "<clipPath id=\"" + std::string(row.id) + "\">"))
            << row.size;
}

TEST(RunemarkVersion3, RoleChoices) {
    // Slot 40 draws the fallback shield without an ornament but writes its own number.
    const std::string fallback = render(key(40), RunemarkMode::Version3, 40);
    EXPECT_TRUE(has(fallback, "data-role-type=\"40\" data-silhouette=\"swiss-escutcheon\""));
    EXPECT_FALSE(has(fallback, "fill-opacity=\"0.92\""));
    // Role 16 (a store) has its ornament at lod 2 and 3 only.
    const std::string store = render(key(16), RunemarkMode::Version3, 40);
    EXPECT_EQ(count(store, "fill-opacity=\"0.92\""), 1u);
    // At 40 pixels one unit is 0.4, so the ornament runs from x = 34 to 66 at its top and from 30
    // to 70 below, symmetric about the middle.
    EXPECT_TRUE(has(store, "<polygon points=\"13.6,5 26.4,5 28,6.8 12,6.8\""));
    EXPECT_FALSE(has(render(key(16), RunemarkMode::Version3, 96), "fill-opacity=\"0.92\""));
    // At lod 4 wings (scaled 0.84) only on shields.
    EXPECT_TRUE(has(render(kZeros, RunemarkMode::Version3, 96), "fill-opacity=\"0.88\""));
    // Role 1 is drawn as a hexagon with a ring, so the same size that gives the shield its wings
    // gives it none.
    EXPECT_FALSE(has(render(key(1), RunemarkMode::Version3, 96), "fill-opacity=\"0.88\""));
}

// At level 4 a shield carries its role in the banner and its DID along a path of its own, the one
// whose id ends in "_sp". The text refers to that path and is centred on it by an offset of 50%
// with a middle anchor.
TEST(RunemarkVersion3, ShieldInscription) {
    const std::string svg = render(kZeros, RunemarkMode::Version3, 96);
    EXPECT_TRUE(has(svg, "<path id=\"rmk3_0_0_14a5_96_sp\" d=\"M 17.3,21.1 C "));
    EXPECT_TRUE(has(svg,
                    "<text x=\"48\" y=\"15.6\" font-family=\"Menlo, monospace\" "
                    "text-anchor=\"middle\" font-size=\"3.9\" font-weight=\"700\" "
                    "fill=\"#F3C64F\">ACCOUNT</text>"));
    EXPECT_TRUE(has(svg,
                    "<textPath href=\"#rmk3_0_0_14a5_96_sp\" startOffset=\"50%\" "
                    "text-anchor=\"middle\">did:pyx:000000\u20260000</textPath>"));
    EXPECT_EQ(count(svg, "data-corvane-hallmark"), 1u);
    EXPECT_TRUE(has(svg, runemark::render_hallmark_group(50, 24.4, 6, 96, 0.82)));
    // The banner closes the body group.
    const auto body_end = svg.find("</g><g data-motif-inscription");
    // The positions below are cut out of the string with this index, so the test must stop if it
    // was not found.
    ASSERT_NE(body_end, std::string::npos);
    // Searching backwards finds the last polygon of the body. If the piece up to the closing tag
    // has a single "<", nothing is drawn after the banner and nothing in the body can cover it.
    const auto banner = svg.rfind("<polygon", body_end);
    const std::string last = svg.substr(banner, body_end - banner);
    EXPECT_EQ(count(last, "<"), 1u) << last;
    EXPECT_TRUE(
        has(svg.substr(banner, body_end - banner),
            "clip-path=\"url(#rmk3_0_0_14a5_96_fc)\" fill=\"#581516\" fill-opacity=\"0.93\" "
            "stroke=\"#F3C64F\""));
}

// Silhouettes without a shield's border carry their texts on a ring, which is smaller for the
// lozenge. A size of 100 makes one pixel equal one unit, so the expected numbers can be read as
// field coordinates.
TEST(RunemarkVersion3, RingInscriptions) {
    struct Row {
        unsigned role;
        std::string_view silhouette;
        double ring;
        // The two marks sit on the ring itself, 23 degrees above the horizontal. For radius 33 the
        // offsets are 33 * cos 23 = 30.4 and 33 * sin 23 = 12.9, giving x = 19.6 and 80.4 at y =
        // 37.1.
        double left_x, mark_y, right_x;
    } rows[] = {
        {63, "sovereign-star", 33, 19.6, 37.1, 80.4},
        {1, "gem-hexagon", 33, 19.6, 37.1, 80.4},
        {2, "octagonal-signet", 33, 19.6, 37.1, 80.4},
        {18, "heraldic-lozenge", 27.6, 24.6, 39.2, 75.4},
    };
    for (const auto& row : rows) {
        const std::string svg = render(key(row.role), RunemarkMode::Version3, 100);
        EXPECT_TRUE(has(svg, "data-silhouette=\"" + std::string(row.silhouette) + "\""));
        const std::string c = runemark::fmt_num(row.ring);
        EXPECT_TRUE(has(svg, "<circle cx=\"50\" cy=\"50\" r=\"" + c + "\" fill=\"none\""))
            << row.silhouette;
        EXPECT_EQ(count(svg, "data-corvane-hallmark"), 2u);
        const std::string left =
            runemark::render_hallmark_group(row.left_x, row.mark_y, 4.8, 100, 0.84);
        const std::string right =
            runemark::render_hallmark_group(row.right_x, row.mark_y, 4.8, 100, 0.84);
        // Searching for both marks as one string also fixes their order and that nothing stands
        // between them.
        ASSERT_TRUE(has(svg, left + right)) << row.silhouette;
    }
    // R 33 at 100 px: the upper curve over the top on 31.9, the lower one under it on 34.1.
    const std::string star = render(key(63), RunemarkMode::Version3, 100);
    // Both arcs start on the left and end on the right, so both texts read from left to right. The
    // upper one spans 116 degrees clockwise and needs no large-arc flag; the lower one spans 212
    // degrees the other way round and therefore sets it.
    EXPECT_TRUE(has(star, "d=\"M 22.9,33.1 A 31.9,31.9 0 0,1 77.1,33.1\""));
    EXPECT_TRUE(has(star, "d=\"M 17.2,40.6 A 34.1,34.1 0 1,0 82.8,40.6\""));
    EXPECT_TRUE(has(star, ">UNIVERSAL</textPath>"));
}

// Version 2 has three levels, seen here at 24, 40 and 56 pixels. Only the largest of these has a
// gradient and with it a defs element, and the gradient's id carries no size, unlike the ids of
// version 3.
TEST(RunemarkVersion2, LevelsOfDetail) {
    const std::string small = render(kZeros, RunemarkMode::Version2, 24);
    EXPECT_TRUE(has(small, "data-silhouette=\"portrait-crest\" data-lod=\"1\"><g>"));
    EXPECT_EQ(count(small, "<polygon"), 3u);  // two silhouettes and the totem
    EXPECT_FALSE(has(small, "<defs>"));
    const std::string large = render(kZeros, RunemarkMode::Version2, 56);
    EXPECT_TRUE(has(large, "data-lod=\"3\"><defs><linearGradient id=\"rmk2g_0_0_14a5\""));
    EXPECT_TRUE(has(large, "fill=\"url(#rmk2g_0_0_14a5)\""));
    EXPECT_TRUE(has(large, "stroke-opacity=\"0.28\" stroke-width=\"0.7\""));
    EXPECT_TRUE(has(large, "fill=\"#FC7E78\" fill-opacity=\"0.92\""));  // wings, emblem flag set
    EXPECT_TRUE(has(large, "fill-opacity=\"0.88\""));
    EXPECT_TRUE(has(large, "fill=\"#BCAC00\"/>"));
    EXPECT_TRUE(has(render(kZeros, RunemarkMode::Version2, 40), "data-lod=\"2\"><g>"));
    // The silhouette depends on the version as well as the role: slot 40 is a squircle here and a
    // Swiss escutcheon in version 3.
    EXPECT_TRUE(has(render(key(40), RunemarkMode::Version2, 40),
                    "data-role-type=\"40\" data-silhouette=\"app-squircle\""));
    // Without the emblem flag the wings are light and less opaque.
    for (std::uint8_t first = 0; first < 255; ++first) {
        // Varies byte 2 until a key without the flag turns up. That byte also selects the palette
        // row, so the expected light colour is taken from the same parsed key and not written as a
        // constant.
        auto p = runemark::parse_runemark(key(0, {0, first}));
        if (p->emblem_flag) continue;
        EXPECT_TRUE(has(render(key(0, {0, first}), RunemarkMode::Version2, 56),
                        "fill=\"" + std::string(p->light) + "\" fill-opacity=\"0.78\""));
        // One such key is enough.
        break;
    }
}

// Version 1 clips eight moved shapes to an outline chosen by the role: a band, a circle, a hexagon
// or a rounded square. The corner radius is a whole number that reaches 10 at 80 pixels and is
// still 10 at 200.
TEST(RunemarkVersion1, CornersClipsAndCells) {
    struct Row {
        float size;
        std::string_view rr;
    } radii[] = {{32, "5"}, {16, "3"}, {80, "10"}, {200, "10"}, {81, "10"}, {79, "9"}};
    for (const auto& row : radii)
        EXPECT_TRUE(has(render(key(40), RunemarkMode::Version1, row.size),
                        " rx=\"" + std::string(row.rr) + "\" ry=\"" + std::string(row.rr) + "\""))
            << row.size;

    // The band leaves 15% free above and below: 4.8 + 22.4 + 4.8 = 32.
    const std::string band = render(kZeros, RunemarkMode::Version1, 32);
    EXPECT_TRUE(has(band,
                    "<clipPath id=\"rmk1c_0_0_14a5\"><rect x=\"0\" y=\"4.8\" width=\"32\" "
                    "height=\"22.4\" rx=\"5\" ry=\"5\" fill=\"none\"/></clipPath>"));
    // Every cell of the zero key is (0, 0): moved 12.4 up and left.
    EXPECT_EQ(count(band, "transform=\"translate(-12.4 -12.4)\""), 8u);
    // A hexagon of radius 8 about (16, 16): the top is at 16 - 8 = 8 and the sides at 16 ± 8 * cos
    // 30, which gives 22.9 and 9.1.
    EXPECT_TRUE(has(band, "<polygon points=\"16,8 22.9,12 22.9,20 16,24 9.1,20 9.1,12\""));
    EXPECT_TRUE(has(band, "fill=\"#E94E4E\"/>"));
    EXPECT_TRUE(has(render(key(17), RunemarkMode::Version1, 32), "<clipPath id=\"rmk1c_17_0_"));
    EXPECT_TRUE(has(render(key(17), RunemarkMode::Version1, 32),
                    "><circle cx=\"16\" cy=\"16\" r=\"16\"/>"));
    // The clip hexagon touches the top and bottom of the tile, so its sides lie at 50 ± 43.3.
    EXPECT_TRUE(has(render(key(6), RunemarkMode::Version1, 100),
                    "><polygon points=\"50,0 93.3,25 93.3,75 50,100 6.7,75 6.7,25\"/>"));
    for (unsigned role : {1u, 25u, 63u})
        EXPECT_TRUE(has(render(key(role), RunemarkMode::Version1, 32),
                        "\"><rect x=\"0\" y=\"0\" width=\"32\" height=\"32\" rx=\"5\" ry=\"5\" "
                        "fill=\"none\"/></clipPath>"))
            << role;
    // Cell (7, 7): b[24] + b[25] = 63.
    std::vector<std::uint8_t> rest(25, 0);
    // rest[23] and rest[24] are bytes 24 and 25 of the key, the pair of the last cell. Their sum
    // 63 = 7 * 8 + 7 is the corner opposite (0, 0), hence the same shift with the sign reversed.
    rest[23] = 60, rest[24] = 3;
    EXPECT_TRUE(has(render(key(1, rest), RunemarkMode::Version1, 32), "translate(12.4 12.4)"));
}

// The grid has eight columns and rows, 4 pixels each at this size. The squares are 4.3 wide, so
// neighbours overlap a little.
TEST(RunemarkBlockies, SymmetricSquaresOnADarkGround) {
    const std::string svg = render(kZeros, RunemarkMode::Blockies, 32);
    EXPECT_TRUE(has(svg,
                    "data-motif-version=\"blockies\"><rect x=\"0\" y=\"0\" width=\"32\" "
                    "height=\"32\" rx=\"5.1\" fill=\"#581516\"/>"));
    // The fixed width of 4.3 keeps the ground, which is 32 wide, out of the matches.
    static const std::regex square(
        R"re(<rect x="([\d.]+)" y="([\d.]+)" width="4.3" height="4.3" fill="(#[0-9A-F]{6})"/>)re");
    std::map<std::pair<int, int>, std::string> cells;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), square);
         it != std::sregex_iterator(); ++it) {
        int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]);
        EXPECT_EQ(x % 4, 0);
        EXPECT_EQ(y % 4, 0);
        EXPECT_TRUE((*it)[3] == "#FC7E78" || (*it)[3] == "#FFD4D0");
        // Dividing by the step of 4 turns pixels into a column and row from 0 to 7.
        cells[{x / 4, y / 4}] = (*it)[3];
    }
    EXPECT_GT(cells.size(), 8u);
    EXPECT_LT(cells.size(), 64u);  // some pairs leave the ground showing
    for (const auto& [at, colour] : cells) {
        // Column 0 pairs with 7, 1 with 6 and so on, in the same row.
        auto mirror = cells.find({7 - at.first, at.second});
        // The iterator is dereferenced next, so a missing partner has to end the test here.
        ASSERT_NE(mirror, cells.end());
        EXPECT_EQ(mirror->second, colour);
    }
}

}  // namespace
