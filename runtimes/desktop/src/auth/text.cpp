/*
 * Text checks and small text builders that work on raw bytes and do not depend on the locale. The
 * Unicode-aware functions all walk their input through decode_at, which either moves the index
 * past one whole sequence or reports failure and leaves the index alone. Each caller decides what
 * a malformed byte means: validation fails, trimming stops, the control scan skips it, and quoting
 * escapes it. The remaining functions compare bytes against ASCII ranges.
 */
#include "auth/text.hpp"

#include <cstdint>
#include <cstdio>

namespace auth {

namespace {

// Decodes one UTF-8 sequence at `i`; returns the code point and advances, or -1 when invalid.
long decode_at(std::string_view s, std::size_t& i) {
    // Bytes are read as unsigned because char may be signed, which would turn values from 0x80 up
    // negative. The caller must pass an index inside the text.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = 0;
    long cp = 0;
    // Smallest code point that needs this sequence length. Anything below it is an overlong form:
    // C0 80 decodes to 0, which is under 0x80, and is refused.
    long min = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    // The last continuation byte sits at i + extra, so that index must exist before the loop reads
    // it.
    if (i + extra >= s.size()) return -1;
    for (int k = 1; k <= extra; ++k) {
        unsigned char n = byte(i + k);
        if ((n & 0xC0) != 0x80) return -1;
        // Each continuation byte adds six bits: C3 A9 starts as 3, and (3 << 6) | 0x29 gives 0xE9.
        cp = (cp << 6) | (n & 0x3F);
    }
    // Surrogates D800 to DFFF and values above 10FFFF fit the bit pattern but are not valid in
    // UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += extra + 1;
    return cp;
}

bool is_unicode_whitespace(long cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Expects a decoded code point. The failure value -1 would count as a control character, so
// callers test for it first.
bool is_control(long cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

// Replaces each "{}" with the next argument, while "{{" and "}}" give single braces. With the
// argument "x", "{{{}}}" becomes "{x}". A placeholder without an argument yields nothing, surplus
// arguments are ignored, and a lone brace is copied. Inserted text is not scanned again, so braces
// inside arguments stay as they are.
std::string fill_pattern(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            ++i;
        } else if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            if (next != args.end()) out += *next++;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Folds only A to Z; bytes of non-ASCII letters must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// Empty text is valid. The loop ends because every successful decode moves i forward.
bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (decode_at(text, i) < 0) return false;
    }
    return true;
}

// Returns a view into the caller's text, so it must not outlive that text. A malformed byte at
// either end stops the trimming there and is kept.
std::string_view trim_unicode(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        long cp = decode_at(text, next);
        if (cp < 0 || !is_unicode_whitespace(cp)) break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last sequence.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        std::size_t probe = begin;
        long cp = decode_at(text, probe);
        // The decoded sequence must end exactly at end. For "a", a space and a stray 80 byte, the
        // backward step lands on the space, whose decode stops one byte short; without this test
        // the stray byte would be cut off along with the space.
        if (cp < 0 || probe != end || !is_unicode_whitespace(cp)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string_view trim_ascii_space(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool has_control_or_whitespace(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        long cp = decode_at(text, i);
        if (cp < 0) {
            // Malformed bytes are skipped one at a time and do not count as a hit, so a false
            // result does not mean the text is valid UTF-8.
            ++i;
            continue;
        }
        if (is_control(cp) || is_unicode_whitespace(cp)) return true;
    }
    return false;
}

// Builds a double-quoted, escaped form in which malformed bytes stay visible. Valid printable
// characters, including non-ASCII ones, are copied unchanged.
std::string quoted_literal(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        long cp = decode_at(text, i);
        if (cp < 0) {
            {
                static constexpr char digits[] = "0123456789abcdef";
                // Two hex digits, high half first: byte C3 becomes \xc3.
                auto b = static_cast<unsigned char>(text[start]);
                out += "\\x";
                out += digits[b >> 4];
                out += digits[b & 0x0F];
            }
            // A failed decode leaves i where it was, so stepping one byte is what keeps the loop
            // moving and lets it pick up the next valid sequence.
            i = start + 1;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (is_control(cp) || (cp != ' ' && is_unicode_whitespace(cp))) {
                    {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "\\u{%lx}", cp);
                    out += buf;
                }
                } else {
                    out.append(text.substr(start, i - start));
                }
        }
    }
    out += '"';
    return out;
}

// Accepts 1 to 8192 bytes of printable ASCII without spaces, double quotes, commas, semicolons or
// backslashes.
bool is_token_text(std::string_view text) {
    if (text.empty() || text.size() > 8192) return false;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E || c == '"' || c == ',' || c == ';' || c == '\\') return false;
    }
    return true;
}

// Tab is allowed but CR and LF are not, so accepted text stays on one line. Empty text passes.
bool is_visible_ascii(std::string_view text) {
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
    }
    return true;
}

// Matches names such as "0m-my-app-0123456789abcdef.localhost". Uppercase letters or a trailing
// port make it fail.
bool is_mesh_vhost(std::string_view host) {
    constexpr std::string_view prefix = "0m-";
    constexpr std::string_view suffix = ".localhost";
    if (!host.starts_with(prefix) || !host.ends_with(suffix)) return false;
    // The subtraction cannot wrap: the suffix contains no '-', so it cannot overlap the prefix,
    // and the host is at least as long as both together.
    std::string_view middle = host.substr(prefix.size(), host.size() - prefix.size() - suffix.size());
    // label '-' tag: the tag is the last 16 bytes, the label before the separating '-'.
    if (middle.size() < 1 + 1 + 16) return false;
    std::string_view tag = middle.substr(middle.size() - 16);
    for (char c : tag) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    // The label may itself contain '-', so the separator is found by counting back from the end.
    // The length check above keeps this index in range.
    if (middle[middle.size() - 17] != '-') return false;
    std::string_view label = middle.substr(0, middle.size() - 17);
    if (label.empty() || label.size() > 40 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
    }
    return true;
}

}  // namespace auth
