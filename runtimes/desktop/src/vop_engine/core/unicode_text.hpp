#pragma once

// Small UTF-8 helpers for the page model's text rules.

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Unicode White_Space code points.
bool is_unicode_space(std::uint32_t cp);

// Decodes the code point at s[i] and advances i; malformed bytes decode one at a time as
// U+FFFD so a scan never stalls.
std::uint32_t next_code_point(std::string_view s, std::size_t& i);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, std::uint32_t cp);

// Drops Unicode white space at both ends.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace core
