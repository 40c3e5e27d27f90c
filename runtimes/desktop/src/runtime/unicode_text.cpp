/*
 * Supplies the text rules the guards and records lean on: repairing child output, classing
 * characters, trimming, ASCII case mapping and the letter-or-digit test. Text is walked scalar by
 * scalar with decode_utf8_at, whose position argument moves on even over an ill-formed byte, so
 * the scanning loops end. The two guards share one scan that stops at the first hit or bad byte,
 * and is_blank rests on the trimming. The only lasting state is a locale handle, created on first
 * use by the letter test.
 */
#include "runtime/unicode_text.hpp"
#include "runtime/unicode_letter.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace runtime {

std::string utf8_lossy(std::string_view bytes) {
    // Well-formed input is copied whole; only damaged text goes through the rebuild below, where
    // "a", a stray 0xFF byte and "b" come out as "a", U+FFFD, "b".
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        if (decode_utf8_at(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            append_utf8(out, U'\uFFFD');
        }
    }
    return out;
}

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_control_char(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

namespace {

template <typename Pred>
bool any_scalar_or_ill_formed(std::string_view text, Pred pred) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = decode_utf8_at(text, pos);
        // A failed decode answers true at once, so a guard treats broken UTF-8 exactly like a
        // matching character; empty text gives false.
        if (!c || pred(*c)) return true;
    }
    return false;
}

}  // namespace

bool has_control_char(std::string_view text) {
    return any_scalar_or_ill_formed(text, is_control_char);
}

bool has_whitespace_or_control(std::string_view text) {
    return any_scalar_or_ill_formed(
        text, [](char32_t c) { return is_control_char(c) || is_unicode_whitespace(c); });
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const auto c = decode_utf8_at(text, next);
        if (!c || !is_unicode_whitespace(*c)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence: at most four bytes, skipping
        // continuation bytes.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t probe = start;
        const auto c = decode_utf8_at(text, probe);
        // The sequence found by stepping back must decode and end exactly at `end`; otherwise the
        // tail is ill-formed, is not whitespace, and stays in the result. For "a" followed by
        // U+3000 (three bytes), start moves from 3 to 1 and end becomes 1.
        if (!c || probe != end || !is_unicode_whitespace(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
    return trim_unicode_whitespace(text).empty();
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           ascii_lower(text.substr(text.size() - suffix.size())) == ascii_lower(suffix);
}

namespace {

// The C library's wide-character tables carry the Unicode character classes; a UTF-8 locale is
// needed to reach them. Without one, only ASCII is classed.
locale_t unicode_ctype_locale() {
    // Looked up once and never freed, so the handle stays valid for the whole run; the first name
    // that loads wins.
    static const locale_t locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
                return l;
            }
        }
        return static_cast<locale_t>(nullptr);
    }();
    return locale;
}

}  // namespace

bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const locale_t locale = unicode_ctype_locale();
    if (locale == nullptr) return false;
    return iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

}  // namespace runtime
