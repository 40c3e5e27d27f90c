#include "vop_engine/core/decimal_text.hpp"

#include <charconv>
#include <limits>

namespace core {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Far beyond any exponent a double can reach either way, so saturating here keeps the sign
// of the sum right however long the exponent is written.
constexpr long long kExponentCap = 1'000'000'000;

}  // namespace

bool out_of_range_decimal_is_large(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // Position of the first significant digit against the decimal point: 1 for "1.5", 0 for
    // ".5", -2 for ".005".
    long long position = 0;
    bool seen_point = false, seen_significant = false;
    for (; i < text.size() && (is_digit(text[i]) || text[i] == '.'); ++i) {
        if (text[i] == '.') {
            seen_point = true;
        } else if (!seen_significant && text[i] == '0') {
            if (seen_point) --position;
        } else {
            seen_significant = true;
            if (!seen_point) ++position;
        }
        if (seen_significant && seen_point) {
            // Nothing after this changes the position.
            while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
            break;
        }
    }
    if (!seen_significant) return false;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

std::optional<double> read_decimal(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    if (r.ptr != end || text.empty()) return std::nullopt;
    if (r.ec == std::errc()) return value;
    if (r.ec != std::errc::result_out_of_range) return std::nullopt;
    const double magnitude =
        out_of_range_decimal_is_large(text) ? std::numeric_limits<double>::infinity() : 0.0;
    return text.starts_with('-') ? -magnitude : magnitude;
}

}  // namespace core
