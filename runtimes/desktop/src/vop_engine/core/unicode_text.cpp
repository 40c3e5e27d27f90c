/*
 * Decodes, encodes and trims UTF-8 without ever failing: a malformed byte becomes U+FFFD and the
 * scan goes on. trim_unicode_space walks the text through next_code_point and tests each result
 * with is_unicode_space; append_utf8 goes the other way, from number to bytes.
 */
#include "vop_engine/core/unicode_text.hpp"

namespace core {

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Needs i < s.size(). Example: E2 82 AC starts with 0x2, becomes 0x82 and then 0x20AC, and i moves
// by 3.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    std::uint32_t cp = c;
    if (c >= 0xC0 && c < 0xE0) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF8) {
        len = 4;
        cp = c & 0x07;
    } else if (c >= 0x80) {
        ++i;
        return 0xFFFD;
    }
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh and
        // a plain letter there is not lost.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

// The result is a view into s and lives no longer than its memory. For " a b " first is 1 and
// last_end is 4, giving "a b"; inner space stays because last_end moves on with each later
// non-space.
std::string_view trim_unicode_space(std::string_view s) {
    std::size_t first = std::string_view::npos;
    std::size_t last_end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        if (!is_unicode_space(next_code_point(s, i))) {
            if (first == std::string_view::npos) first = at;
            last_end = i;
        }
    }
    if (first == std::string_view::npos) return {};
    return s.substr(first, last_end - first);
}

// The ranges follow the payload of each length: 7, 11, 16 and 21 bits. U+20AC gives E2 82 AC. The
// value is not checked here.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace core
