/*
 * Copies the text byte by byte and swaps markup characters for entities; nothing is recognised as
 * already escaped, so an "&amp;" in the input comes out as "&amp;amp;".
 */
#include "vop_engine/core/xml_text.hpp"

namespace core {

std::string escape_xml(std::string_view text, XmlApostrophe apostrophe) {
    std::string out;
    // A lower bound, as each entity is longer than the character it replaces.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                if (apostrophe == XmlApostrophe::Escape)
                    out += "&apos;";
                else if (apostrophe == XmlApostrophe::Numeric)
                    out += "&#39;";
                else
                    out += c;
                break;
            // Bytes of multi-byte UTF-8 characters never equal the ASCII cases above, so they pass
            // through whole.
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace core
