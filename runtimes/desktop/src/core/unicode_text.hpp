#pragma once

// Small UTF-8 helpers for the page model's text rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Unicode White_Space code points.
bool is_unicode_space(std::uint32_t cp);

// The one UTF-8 decoder: the scalar value that starts at `pos`, moving `pos` past it. An
// ill-formed sequence (overlong, surrogate, truncated, above U+10FFFF) gives nothing and moves
// `pos` by one byte, so a scan never stalls.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos);
bool is_valid_utf8(std::string_view text);

// The same for scans that show what they find: each ill-formed byte reads as U+FFFD.
std::uint32_t next_code_point(std::string_view s, std::size_t& i);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, std::uint32_t cp);

// Drops Unicode white space at both ends.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace core
