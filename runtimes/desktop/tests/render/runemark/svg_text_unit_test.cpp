/*
 * Pins the exact text that the runemark helpers write into SVG, comparing whole strings so that a
 * changed digit or space fails. Number formatting comes first because the later tests build on its
 * one-decimal form: point lists, shield outlines and the hallmark's translate all show it. Hex
 * decoding and placeholder filling are checked by themselves, with malformed input among the rows.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/runemark/input.hpp"
#include "render/runemark/svg_text.hpp"

namespace {

// Tenths decide the result: 12.25 is 122.5 tenths and goes to 123, so "12.3", and -12.25 mirrors
// it. 0.15 is stored a little below its decimal value and must still give "0.2". Large values are
// written out in full, without an exponent.
TEST(RunemarkText, NumbersRoundToOneDecimalHalvesAwayFromZero) {
    struct Row {
        double value;
        std::string_view text;
    } rows[] = {
        {3, "3"},
        {2.96, "3"},
        {12.25, "12.3"},
        {-12.25, "-12.3"},
        {-0.04, "0"},
        {-0.05, "-0.1"},
        {0.05, "0.1"},
        {7.5, "7.5"},
        {-0.0, "0"},
        {1e-10, "0"},
        {-1e-10, "0"},
        {0.049999, "0"},
        {32.25, "32.3"},
        {0.15, "0.2"},
        {-2.5, "-2.5"},
        {99.99, "100"},
        {1234567.891, "1234567.9"},
        {1e20, "100000000000000000000"},
        {-1e20, "-100000000000000000000"},
        {0.49999999999999994, "0.5"},
    };
    for (const auto& row : rows) EXPECT_EQ(runemark::fmt_num(row.value), row.text) << row.value;
    // The text rows can't show a negative zero that is dropped only while printing, so the sign
    // bit of round1 itself is checked.
    EXPECT_FALSE(std::signbit(runemark::round1(-0.0)));
    EXPECT_FALSE(std::signbit(runemark::round1(-0.04)));
}

TEST(RunemarkText, PointsAttributeJoinsPairsWithSingleSpaces) {
    EXPECT_EQ(runemark::points_attr({{50, 5}, {89.96, 26}}), "50,5 90,26");
    // Both rules meet in one pair: -0.01 loses its sign as well as its digits, and 0.25 is a half
    // that goes up to 0.3.
    EXPECT_EQ(runemark::points_attr({{-0.01, 0.25}}), "0,0.3");
    EXPECT_EQ(runemark::points_attr({}), "");
}

// "+0aF" and "0a F" have an even length, so they fail on their characters alone, while "0aF" fails
// on its length alone.
TEST(RunemarkText, HexDecodingNeedsEvenLengthAndHexDigits) {
    using Bytes = std::vector<std::uint8_t>;
    struct Row {
        std::string_view digits;
        std::optional<Bytes> bytes;
    } rows[] = {
        {"0aFF", Bytes{0x0a, 0xff}}, {"", Bytes{}},          {"0aF", std::nullopt},
        {"+0aF", std::nullopt},      {"0a F", std::nullopt}, {"0g", std::nullopt},
        {"\xc3\xa9", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(runemark::decode_hex_even(row.digits), row.bytes);
}

// An explicit index moves the counter for the bare ones: in "{1}{3}{}{}" the bare pair continues
// after 3 and takes arguments 4 and 5, "e" and "f". Braces around anything but digits or nothing
// stay as they are.
TEST(RunemarkText, BarePlaceholdersFollowTheOneUsedBefore) {
    struct Row {
        std::string_view format, out;
    } rows[] = {
        {"{}-{}-{}", "a-b-c"},  {"{2}{}", "cd"},  {"{}{0}{}", "aab"},
        {"{1}{3}{}{}", "bdef"}, {"x{5}y", "xfy"}, {"{9}|{}", "|"},  // past the arguments: nothing
        {"{a}{ }{", "{a}{ }{"}, {"{{}}", "{a}"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(runemark::fill_format(row.format, {"a", "b", "c", "d", "e", "f"}), row.out)
            << row.format;
}

TEST(RunemarkText, ShieldInscriptionPaths) {
    EXPECT_EQ(runemark::shield_inscription_svg_path("iberian-shield", 100),
              "M 19.2,23 L 19.2,55 C 19.2,72 33,85.4 50,85.4 C 67,85.4 80.8,72 80.8,55 L 80.8,23");
    // Drawn at 50, so the coordinates are seen to scale with the size: the tip sits at x 25, half
    // the width.
    EXPECT_EQ(
        runemark::shield_inscription_svg_path("swiss-escutcheon", 50),
        "M 9.6,11.5 L 9.6,26.3 C 9.6,35.9 16.4,43.1 25,43.1 C 33.6,43.1 40.4,35.9 40.4,26.3 L "
        "40.4,11.5");
    EXPECT_EQ(runemark::shield_inscription_svg_path("bastion-shield", 100),
              "M 17.5,22 C 16.2,39.5 19.8,57 30.2,73 C 36.4,82.2 42.8,86.8 50,86.8 C 57.2,86.8 "
              "63.6,82.2 69.8,73 C 80.2,57 83.8,39.5 82.5,22");
    const std::string other =
        "M 18,22 C 17.2,38 19.8,52.5 27.6,65.8 C 33.8,77.2 42.2,86.2 50,86.2 C 57.8,86.2 66.2,77.2 "
        "72.4,65.8 C 80.2,52.5 82.8,38 82,22";
    EXPECT_EQ(runemark::shield_inscription_svg_path("heater-shield", 100), other);
    EXPECT_EQ(runemark::shield_inscription_svg_path("", 100), other);
}

TEST(RunemarkText, HallmarkPlacesAndScalesTheMark) {
    // The numbers fit a mark 56 units wide: 6% of 64 is 3.84, and 3.84 / 56 gives 0.069. The
    // offset uses that rounded scale: 32 - 24 * 0.069 is 30.344, so 30.3, where the unrounded
    // scale would give 30.4.
    const std::string at64 = runemark::render_hallmark_group(50, 24.4, 6, 64, 0.82);
    EXPECT_TRUE(
        at64.starts_with("<g data-corvane-hallmark=\"true\" transform=\"translate(30.3 "
                         "13.7) scale(0.069)\" fill=\"#F3C64F\" fill-opacity=\"0.82\"><path d=\""))
        << at64;
    EXPECT_TRUE(at64.ends_with("\"/></g>"));
    EXPECT_EQ(std::count(at64.begin(), at64.end(), '<'), 4);  // g, two paths, /g

    EXPECT_NE(runemark::render_hallmark_group(50, 24.4, 6, 32, 0.82).find("scale(0.034)"),
              std::string::npos);
    // At scale 1 the offset shows the mark's own anchor, 24 across and 28 down: 50 - 24 = 26 and
    // 50 - 28 = 22.
    EXPECT_NE(runemark::render_hallmark_group(50, 50, 56, 100, 1)
                  .find("translate(26 22) scale(1)\" fill=\"#F3C64F\" fill-opacity=\"1\""),
              std::string::npos);
    // 8.2 / 100 is 0.08199999999999999 as a double; the scale keeps its three decimals.
    EXPECT_NE(runemark::render_hallmark_group(19.6, 37.1, 4.8, 96, 0.84).find("scale(0.082)"),
              std::string::npos);
    // A mark too small to show has scale 0, never "-0".
    EXPECT_NE(runemark::render_hallmark_group(50, 50, 0.001, 8, 0.84).find("scale(0)"),
              std::string::npos);
}

}  // namespace
