#pragma once

// Escaping text for the SVG documents the program writes itself (avatars, diagrams, graphs, maps).

#include <string>
#include <string_view>

namespace core {

// "&", "<", ">", the double quote and the apostrophe as entities ("&#39;" for the apostrophe,
// which every XML and HTML reader knows), so the text is safe as element content and inside an
// attribute quoted either way: a page's own SVG template may quote its attributes with
// apostrophes.
std::string escape_xml(std::string_view text);

}  // namespace core
