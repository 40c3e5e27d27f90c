#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The first character of UTF-8 `text` replaced by its full upper-case mapping (which may be more
// than one character, "ß" gives "SS"); the rest unchanged. Text that does not start with a valid
// UTF-8 character is returned as it is.
std::string upper_first_char(std::string_view text);
// Every character replaced by its full upper-case mapping; ill-formed bytes copied unchanged.
std::string unicode_upper(std::string_view text);

bool is_utf8_text(std::string_view text);

}  // namespace runtime
