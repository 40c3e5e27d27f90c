/*
 * Checks how core::read_decimal turns text into an optional double: numbers outside the range
 * become zero or infinity, and malformed text gives nullopt. One test compares a table of inputs
 * with exact results, and the other covers negative zero and NaN, which plain equality cannot
 * check.
 */
#include "vop_engine/core/decimal_text.hpp"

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
    // The whole value decides, not the sign of the exponent: 400 zeros after the point and then
    // 1e100 make 1e-401 times 1e100, which is 1e-301. 2e-324 is less than half the smallest
    // denormal, so it rounds to zero.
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
        SCOPED_TRACE(row.text.size() > 40 ? row.text.substr(0, 20) + "…" : row.text);
        EXPECT_EQ(core::read_decimal(row.text), row.value);
    }
}

TEST(ReadDecimal, UnderflowKeepsTheSignAndNanStaysNan) {
    const auto negative_zero = core::read_decimal("-1e-400");
    ASSERT_TRUE(negative_zero.has_value());
    EXPECT_EQ(*negative_zero, 0.0);
    // Negative zero equals zero, so only the sign bit shows that the minus survived.
    EXPECT_TRUE(std::signbit(*negative_zero));
    const auto nan = core::read_decimal("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
