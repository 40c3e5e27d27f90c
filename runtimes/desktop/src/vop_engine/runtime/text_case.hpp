#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The first character of UTF-8 `text` replaced by its full upper-case mapping (which may be more
// than one character, "ß" gives "SS"); the rest unchanged. Text that does not start with a valid
// UTF-8 character is returned as it is.
std::string upper_first_char(std::string_view text);

bool is_utf8_text(std::string_view text);

// Unicode White_Space.
bool is_white_space(char32_t c);
// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// Byte length of the UTF-8 character that starts `text` (1 for an invalid lead byte).
std::size_t utf8_char_length(std::string_view text);

}  // namespace runtime
