#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The text in double quotes with backslash escapes for '"', '\\' and non-printing characters
// (\n, \r, \t, \0, other controls as \u{hex}), so an untrusted value shows unambiguously in a
// message. Ill-formed UTF-8 bytes are written as \x{hex}.
std::string debug_quote(std::string_view text);

}  // namespace runtime
