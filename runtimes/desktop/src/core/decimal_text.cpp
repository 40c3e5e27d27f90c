#include "core/decimal_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace core {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Far beyond any exponent a double can reach either way, so saturating here keeps the sign
// of the sum right however long the exponent is written.
constexpr long long kExponentCap = 1'000'000'000;

// No picture asks for more; the buffer below holds any double written with this many.
constexpr int kMostDecimals = 64;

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

void append_fixed(std::string& out, double value, int decimals, TrailingZeros zeros) {
    if (!std::isfinite(value)) value = 0;
    decimals = std::clamp(decimals, 0, kMostDecimals);
    // The largest double has 309 digits before the point.
    std::array<char, 312 + kMostDecimals> buffer;
    const char* end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals).ptr;
    std::string_view text(buffer.data(), std::size_t(end - buffer.data()));
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string_view::npos)
        text.remove_prefix(1);
    if (zeros == TrailingZeros::Drop && text.find('.') != std::string_view::npos) {
        text.remove_suffix(text.size() - 1 - text.find_last_not_of('0'));
        if (text.ends_with('.')) text.remove_suffix(1);
    }
    out += text;
}

std::string fixed(double value, int decimals, TrailingZeros zeros) {
    std::string out;
    append_fixed(out, value, decimals, zeros);
    return out;
}

void append_shortest(std::string& out, float value) {
    if (!std::isfinite(value) || value == 0) value = 0;
    // The longest float text is 15 characters ("-1.17549435e-38").
    std::array<char, 32> text;
    out.append(text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr);
}

std::string shortest(float value) {
    std::string out;
    append_shortest(out, value);
    return out;
}

}  // namespace core
