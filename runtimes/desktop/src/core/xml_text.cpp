/*
 * Replaces markup characters in a single pass over the input, so the ampersand of an entity just
 * written is not escaped again: "a<b" becomes "a&lt;b".
 */
#include "core/xml_text.hpp"

namespace core {

std::string escape_xml(std::string_view text) {
    std::string out;
    // A lower bound: each replacement makes the result longer than the input.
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
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace core
