#pragma once

// Small Unicode text rules shared by the guards and records of this module: UTF-8 decoding,
// the whitespace and control classes, trimming and case mapping. Strings are UTF-8 bytes; an
// ill-formed sequence is never whitespace and counts as "not clean" for the guards.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/unicode_text.hpp"

namespace runtime {

using core::append_utf8;
using core::decode_utf8_at;
using core::is_valid_utf8;
// The bytes as UTF-8 text, each ill-formed byte replaced by U+FFFD (for a child's output).
std::string utf8_lossy(std::string_view bytes);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_whitespace(char32_t c);
// C0 and C1 controls with DEL: U+0000..U+001F, U+007F..U+009F.
bool is_control_char(char32_t c);

// True when the text holds a control character or is not well-formed UTF-8.
bool has_control_char(std::string_view text);
// True when the text holds whitespace, a control character, or is not well-formed UTF-8.
bool has_whitespace_or_control(std::string_view text);

std::string_view trim_unicode_whitespace(std::string_view text);
bool is_blank(std::string_view text);

std::string ascii_lower(std::string_view text);
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);
// Full Unicode lower-casing (the context-free special mapping of U+0130 and the final sigma
// rule included); ill-formed bytes are copied unchanged.
std::string unicode_lower(std::string_view text);

}  // namespace runtime
