/*
 * Walks the text one code point at a time and appends either an escape or the original bytes to a
 * quoted string.
 */
#include "vop_engine/runtime/debug_quote.hpp"

#include "vop_engine/runtime/unicode_text.hpp"

namespace runtime {

namespace {

void append_hex(std::string& out, std::string_view prefix, unsigned value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    // Runs at least once, so zero gives the digit "0" rather than empty braces.
    do {
        digits.insert(digits.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    out += prefix;
    out += digits;
    out += '}';
}

}  // namespace

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto c = decode_utf8_at(text, pos);
        if (!c) {
            // Writes just the byte at `start`. The loop relies on decode_utf8_at moving `pos`
            // forward even when it fails.
            append_hex(out, "\\x{", static_cast<unsigned char>(text[start]));
            continue;
        }
        switch (*c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (is_control_char(*c)) {
                    append_hex(out, "\\u{", static_cast<unsigned>(*c));
                } else {
                    // Copies the source bytes of the whole character, so printable non-ASCII text
                    // stays readable.
                    out.append(text.substr(start, pos - start));
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace runtime
