#pragma once

// Escaping text for the SVG documents the program writes itself (avatars, diagrams, graphs).

#include <string>
#include <string_view>

namespace core {

// Escape writes "&apos;", Numeric "&#39;" (HTML 4 readers know only the numeric form).
enum class XmlApostrophe { Keep, Escape, Numeric };

// "&", "<", ">" and the double quote as entities, so the text is safe both as element content and
// inside a double-quoted attribute. The apostrophe passes unless asked for: avatar pictures are
// cached by their exact text and keep it.
std::string escape_xml(std::string_view text, XmlApostrophe apostrophe = XmlApostrophe::Keep);

}  // namespace core
