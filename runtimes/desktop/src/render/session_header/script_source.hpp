#pragma once

// The two script texts shipped with the program (the session header's and the page-access
// module's) and the two readings taken out of them: a double-quoted string constant and a text
// table written one entry per line. Neither is a script parser; both read the line shapes the
// shipped texts keep.

#include <map>
#include <string>
#include <string_view>

namespace session_header {

extern const std::string_view SESSION_HEADER_SOURCE;
extern const std::string_view PAGE_ACCESS_SOURCE;

// Language, then key, then text.
using TextTable =
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// Everything behind the first `needle` up to the next double quote, unchanged; "" when the needle
// or the closing quote is missing.
std::string quoted_after(std::string_view source, std::string_view needle);

// The object literal declared after the first `marker`, read from behind its first "= {" line by
// line until a line "};": "lang: {" opens a language, a line starting with "}" closes it, and
// `key: "text",` lines fill it. Empty when the marker or the "= {" is missing.
TextTable parse_text_table(std::string_view source, std::string_view marker);

}  // namespace session_header
