/*
 * Pins down the conversions between numbers and decimal text. Reading must turn values too large
 * or too small for a double into infinity or zero and still refuse malformed text. Writing, with a
 * fixed number of decimals or in shortest form, must give plain digits for each input, so negative
 * zero and values that are not finite come out as zero.
 */
#include "core/decimal_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ReadDecimal, KeepsValuesBeyondTheRangeOfDouble) {
    const std::string four_hundred_digits = "1" + std::string(399, '0');
    struct Row {
        std::string text;
        std::optional<double> value;
    };
    // Overflow or underflow is decided by the size of the whole number, not by the sign of its
    // exponent. The 400-digit text is 1e399, so "e-50" leaves 1e349, beyond the double limit of
    // about 1.8e308. In the other direction, 400 zeros after the point make 1e-401, and "e100"
    // lifts that to an ordinary 1e-301. "2e-324" is less than half the smallest subnormal and so
    // becomes zero. Trailing characters are refused even after an exponent that is out of range.
    const std::vector<Row> rows = {
        {"1.5", 1.5},
        {"-2e3", -2000.0},
        {".5", 0.5},
        {"7.", 7.0},
        {"4.9e-324", std::numeric_limits<double>::denorm_min()},
        {"1e-310", 1e-310},
        {"1e-400", 0.0},
        {"2e-324", 0.0},
        {"123456789e-400", 0.0},
        {"0.00000000001e-320", 0.0},
        {"1e-99999999999999999999", 0.0},
        {four_hundred_digits + "e-50", kInf},  // 1e349 written with a negative exponent
        {"0." + std::string(400, '0') + "1e100", 1e-301},
        {"0." + std::string(400, '0') + "1e800", kInf},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e99999999999999999999", kInf},
        {"inf", kInf},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1e", std::nullopt},
        {"1e-400x", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& row : rows) {
        // Long inputs are cut to 20 characters in the trace so that a failure stays readable.
        SCOPED_TRACE(row.text.size() > 40 ? row.text.substr(0, 20) + "…" : row.text);
        EXPECT_EQ(core::read_decimal(row.text), row.value);
    }
}

TEST(ReadDecimal, UnderflowKeepsTheSignAndNanStaysNan) {
    const auto negative_zero = core::read_decimal("-1e-400");
    ASSERT_TRUE(negative_zero.has_value());
    EXPECT_EQ(*negative_zero, 0.0);
    // Negative zero compares equal to zero, so the sign has to be checked by itself.
    EXPECT_TRUE(std::signbit(*negative_zero));
    const auto nan = core::read_decimal("nan");
    ASSERT_TRUE(nan.has_value());
    // NaN is not equal to itself, so this case cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The rows mark where the writers the pictures used each had their own answer: the diagrams wrote
// "inf", "nan" and, past 32 characters, the bytes of a buffer it had not filled; the globe and map
// pictures wrote "0" past 64 characters; the ambient frames and the ontology graph wrote "-0.0";
// the text on a path wrote its ties away from zero.
TEST(WriteFixed, RoundsToTheDecimalsWithoutExponentLocaleOrNegativeZero) {
    using core::TrailingZeros;
    struct Row {
        double value;
        int decimals;
        TrailingZeros zeros;
        std::string_view text;
    };
    // The sign is dropped when the rounded result is zero: -0.04 to one decimal is "0.0", while
    // -0.5 keeps its minus. Infinity and NaN are written as zero with the requested decimals, or
    // as a bare "0" when trailing zeros are dropped. The 1e30 row shows the exact value of the
    // nearest double, not zeros after the leading digits.
    const Row rows[] = {
        {98.4, 1, TrailingZeros::Keep, "98.4"},
        {-12.46, 1, TrailingZeros::Keep, "-12.5"},
        {3.2, 2, TrailingZeros::Keep, "3.20"},
        {3.2, 2, TrailingZeros::Drop, "3.2"},
        {3, 2, TrailingZeros::Drop, "3"},
        {100, 2, TrailingZeros::Drop, "100"},
        {360, 0, TrailingZeros::Keep, "360"},
        {-0.04, 1, TrailingZeros::Keep, "0.0"},
        {-0.001, 2, TrailingZeros::Drop, "0"},
        {-0.0, 3, TrailingZeros::Keep, "0.000"},
        {-0.5, 2, TrailingZeros::Drop, "-0.5"},
        {kInf, 1, TrailingZeros::Keep, "0.0"},
        {-kInf, 2, TrailingZeros::Drop, "0"},
        {kNan, 3, TrailingZeros::Keep, "0.000"},
        {1e20, 1, TrailingZeros::Keep, "100000000000000000000.0"},
        {1e30, 2, TrailingZeros::Drop, "1000000000000000019884624838656"},
        // Exact ties go to the even digit; 0.15 is a little below a tie as a double.
        {0.125, 2, TrailingZeros::Keep, "0.12"},
        {10.0625, 3, TrailingZeros::Keep, "10.062"},
        {0.15, 1, TrailingZeros::Keep, "0.1"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(core::fixed(row.value, row.decimals, row.zeros), row.text)
            << row.value << " to " << row.decimals;
    }
}

TEST(WriteFixed, WritesEveryDigitOfTheLargestDoubles) {
    const std::string text = core::fixed(-std::numeric_limits<double>::max(), 1);
    // The length is one minus sign, 309 integer digits, the point and one decimal. A fixed buffer
    // sized for everyday numbers would be too small for this.
    EXPECT_EQ(text.size(), 312u);
    EXPECT_TRUE(text.starts_with("-17976931348623157")) << text;
    EXPECT_TRUE(text.ends_with(".0")) << text;
    std::string appended = "x=";
    // The text is added after what the string already holds. 2.25 is an exact tie, so it rounds to
    // the even digit and gives 2.2.
    core::append_fixed(appended, 2.25, 1);
    EXPECT_EQ(appended, "x=2.2");
}

// The digits must be the shortest that identify the float itself. Widening 0.082f to double first
// would expose its rounding error as extra digits.
TEST(WriteShortest, IsTheShortestTextOfTheFloatAndZeroForTheRest) {
    struct Row {
        float value;
        std::string_view text;
    };
    const Row rows[] = {
        {4.0f, "4"},
        {12.5f, "12.5"},
        {0.082f, "0.082"},
        {-2.2f, "-2.2"},
        {-0.0f, "0"},
        {std::numeric_limits<float>::infinity(), "0"},
        {std::numeric_limits<float>::quiet_NaN(), "0"},
    };
    for (const auto& row : rows) EXPECT_EQ(core::shortest(row.value), row.text) << row.value;
}

}  // namespace
