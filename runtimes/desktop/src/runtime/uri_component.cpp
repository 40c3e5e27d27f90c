/*
 * Percent-encodes a string byte by byte for one URL component, so a multi-byte UTF-8 character
 * becomes several escapes: "é" (C3 A9) gives "%C3%A9". A "%" already in the text is encoded too,
 * as "%25".
 */
#include "runtime/uri_component.hpp"

namespace photos {

std::string encode_uri_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so that the shift below gives 0..15; a negative char would index outside kHex.
        const auto byte = static_cast<unsigned char>(ch);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                          byte == '_' || byte == '~';
        if (kept) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

}  // namespace photos
