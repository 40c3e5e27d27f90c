#pragma once

// Character-level text helpers of the voice module. Lengths count Unicode scalar values.

#include <cstddef>
#include <string>
#include <string_view>

namespace voice {

// The first `n` characters (whole UTF-8 sequences) of the text.
std::string_view take_chars(std::string_view text, std::size_t n);
std::size_t char_count(std::string_view text);
// 1 to 32 bytes of ASCII letters, digits, "-" and "_".
bool is_language_code(std::string_view text);

}  // namespace voice
