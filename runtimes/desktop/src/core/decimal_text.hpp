#pragma once

// Decimal numbers as text, read and written. std::from_chars refuses a value beyond the range of
// double, whether it is too large or too small; these readers keep the value instead, as every
// decimal text names a number. The writers make the numbers of the SVG and CSS the program writes
// itself: the same value always gives the same bytes (pictures are cached by their text), whatever
// the process's locale.

#include <optional>
#include <string>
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

enum class TrailingZeros { Keep, Drop };

// `value` rounded to `decimals` digits after the point (the nearest such text to the double's
// exact value, ties to even), never in exponent form and never with a "-" on a text of zeros; a
// non-finite value is written as zero. Drop takes off trailing zeros after the point, and the
// point with them: 2.50 is "2.5", 3.00 is "3".
void append_fixed(std::string& out, double value, int decimals,
                  TrailingZeros zeros = TrailingZeros::Keep);
std::string fixed(double value, int decimals, TrailingZeros zeros = TrailingZeros::Keep);

// The shortest text that reads back as the same 32-bit float: 4.0f is "4", 12.5f is "12.5",
// 0.082f "0.082" (which as a double would be 0.08199999809265137). A non-finite value is "0".
void append_shortest(std::string& out, float value);
std::string shortest(float value);

}  // namespace core
