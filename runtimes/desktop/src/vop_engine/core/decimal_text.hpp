#pragma once

// Reading decimal numbers written as text. std::from_chars refuses a value beyond the range of
// double, whether it is too large or too small; these readers keep the value instead, as every
// decimal text names a number.

#include <optional>
#include <string_view>

namespace core {

// `text` read whole as std::from_chars reads it (optional "-", digits with an optional point,
// optional exponent, or inf, infinity or nan), except that a value too large for a double reads
// as an infinity of its sign and one too small to hold as a zero of its sign. Nothing when the
// text is not a number from its first to its last byte.
std::optional<double> read_decimal(std::string_view text);

// For a well-formed decimal text (no "inf" or "nan") whose value std::from_chars found out of
// range of the target type: whether it lies above the range (true) or below it (false). The
// decimal exponent of the first significant digit decides.
bool out_of_range_decimal_is_large(std::string_view text);

}  // namespace core
