/*
 * Small text helpers for the auth code: filling message patterns, comparing and trimming ASCII,
 * quoting, checking characters, and making random text. They share no state and ignore the locale.
 * Most work byte by byte, but quoted_literal decodes UTF-8, and random_b64url is the one that can
 * return an error.
 */
#include "net/auth/text.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/base64.hpp"
#include "runtime/unicode_text.hpp"

namespace auth {


std::string fill_pattern(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // Doubled braces are tested before the placeholder, so "{{{}}}" filled with "x" gives
        // "{x}". A single unmatched brace is copied as it is.
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            ++i;
        } else if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            // A placeholder without an argument left produces nothing, and surplus arguments are
            // ignored.
            if (next != args.end()) out += *next++;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only A to Z are folded ('A' 65 becomes 'a' 97); bytes outside ASCII must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string_view trim_ascii_space(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::string quoted_literal(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        // The loop has no step of its own, so it relies on this call to advance `i`, also for
        // invalid input. `start` keeps the position for the hex escape or the copy.
        std::optional<char32_t> cp = runtime::decode_utf8_at(text, i);
        if (!cp) {
            static constexpr char digits[] = "0123456789abcdef";
            auto b = static_cast<unsigned char>(text[start]);
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0x0F];
            continue;
        }
        switch (*cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (runtime::is_control_char(*cp) || (*cp != U' ' && runtime::is_unicode_whitespace(*cp))) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(*cp));
                    out += buf;
                } else {
                    out.append(text.substr(start, i - start));
                }
        }
    }
    out += '"';
    return out;
}

bool is_token_text(std::string_view text) {
    // 8192 bytes pass and 8193 do not. The byte range below also rules out spaces, controls and
    // non-ASCII.
    if (text.empty() || text.size() > 8192) return false;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E || c == '"' || c == ',' || c == ';' || c == '\\') return false;
    }
    return true;
}

// Unlike is_token_text, this accepts empty text, spaces and tabs.
bool is_visible_ascii(std::string_view text) {
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
    }
    return true;
}

bool has_dot_dot_segment(std::string_view text) {
    std::size_t start = 0;
    while (true) {
        auto sep = text.find_first_of("/\\", start);
        // Whole segments are compared, the last one included: "a/../b" and "a\.." match, "a..b/c"
        // does not.
        if (text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start) == "..") return true;
        if (sep == std::string_view::npos) return false;
        start = sep + 1;
    }
}

std::expected<std::string, std::string> random_b64url(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t at = 0; at < count; at += 256) {
        // getentropy refuses more than 256 bytes per call, so a count of 600 is filled as 256, 256
        // and 88. The count is of raw bytes; the encoded text is longer.
        std::size_t chunk = std::min<std::size_t>(256, count - at);
        if (getentropy(bytes.data() + at, chunk) != 0)
            return std::unexpected(fill("system RNG unavailable: {}", std::strerror(errno)));
    }
    return runtime::base64url_encode(bytes);
}

}  // namespace auth
