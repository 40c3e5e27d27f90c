/*
 * Decodes, checks, trims and lower-cases UTF-8 text. Validation, lossy repair, the character
 * tests, trimming and non-ASCII lowering all step through text with one strict decoder, which
 * reports a bad byte and moves on by one, so their loops end on any input. What a bad byte means
 * differs by caller: repair replaces it, the character tests count it as a hit, trimming stops at
 * it and lowering copies it unchanged. Non-ASCII case and letter tests share one C library locale,
 * opened on first use.
 */
#include "vop_engine/runtime/unicode_text.hpp"
#include "vop_engine/runtime/unicode_letter.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

namespace runtime {

// `pos` must be inside the text. Success moves it past the whole character; failure moves it by
// exactly one byte, so the caller can resume at the next one. For C3 A9 the lead leaves 3, and (3
// << 6) | 0x29 gives U+00E9.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 only values past U+10FFFF, so
    // they count as bad bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (pos + length > text.size()) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, an overlong form, and ED
    // A0 80 to the surrogate D800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += length;
    return value;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (!decode_utf8_at(text, pos)) return false;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        if (decode_utf8_at(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            // Each bad byte gets its own marker, so a cut-off E2 82 becomes two. A marker takes
            // three bytes, so the result can be longer than the input.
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
        // Ill-formed text answers true, so a caller that refuses text on true refuses broken bytes
        // too.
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

// The result points into `text` and is valid only as long as its storage is.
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
        // The character must end exactly at `end`. In a space followed by a stray 80 byte, the
        // step back lands on the space, which decodes one byte short, so trimming stops.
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

// Bytes outside ASCII must match exactly, and an empty suffix matches any text.
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           ascii_lower(text.substr(text.size() - suffix.size())) == ascii_lower(suffix);
}

namespace {

// The C library's wide-character tables carry the Unicode simple case mappings; a UTF-8
// locale is needed to reach them. Without one, only ASCII is mapped.
locale_t unicode_ctype_locale() {
    static const locale_t locale = [] {
        // The first name the system knows wins. The locale is kept for the life of the process,
        // and a null result is remembered too, so the search runs once.
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
                return l;
            }
        }
        return static_cast<locale_t>(nullptr);
    }();
    return locale;
}

char32_t simple_lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
    const locale_t locale = unicode_ctype_locale();
    if (locale == nullptr) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

}  // namespace

bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const locale_t locale = unicode_ctype_locale();
    if (locale == nullptr) return false;
    return iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

namespace {

bool is_cased(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const locale_t locale = unicode_ctype_locale();
    if (locale == nullptr) return false;
    const auto w = static_cast<wint_t>(c);
    // A character counts as cased if either mapping changes it, so scripts without case, such as
    // Chinese, do not.
    return towlower_l(w, locale) != w || towupper_l(w, locale) != w;
}

// Case-ignorable characters that may stand between a cased letter and a final sigma: the
// apostrophes, the full stop and the combining marks most text uses.
bool is_case_ignorable(char32_t c) {
    return c == '\'' || c == '.' || c == ':' || c == 0x00B7 || c == 0x2019 || c == 0x00AD ||
           (c >= 0x0300 && c <= 0x036F);
}

constexpr char32_t kCapitalSigma = 0x03A3;

// Σ becomes ς when a cased letter precedes it and none follows (case-ignorable characters
// skipped on both sides).
bool is_final_sigma(const std::vector<char32_t>& scalars, std::size_t index) {
    bool cased_before = false;
    // Starts just before the sigma and lets the nearest character that is not ignorable decide. In
    // "ΟΔΟΣ" that is Ο and nothing follows, so the sigma is final; a lone "Σ" has nothing before
    // it and is not.
    for (std::size_t i = index; i-- > 0;) {
        if (is_case_ignorable(scalars[i])) continue;
        cased_before = is_cased(scalars[i]);
        break;
    }
    if (!cased_before) return false;
    for (std::size_t i = index + 1; i < scalars.size(); ++i) {
        if (is_case_ignorable(scalars[i])) continue;
        return !is_cased(scalars[i]);
    }
    return true;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    // Most texts lowered per frame (file names, places, search fields) are ASCII: they need no
    // decoding, and ASCII lowers only A-Z.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Ill-formed bytes are kept as markers above the scalar range so they copy back unchanged.
    constexpr char32_t kRawByte = 0x110000;
    // The whole text is decoded first because a sigma needs to see the characters on both sides of
    // it.
    std::vector<char32_t> scalars;
    scalars.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const auto c = decode_utf8_at(text, pos);
        // A failed decode consumes one byte, so text[start] is all there is to keep: FF is stored
        // as 0x1100FF.
        scalars.push_back(c ? *c : kRawByte + static_cast<unsigned char>(text[start]));
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (c >= kRawByte) {
            out.push_back(static_cast<char>(c - kRawByte));
        } else if (c == 0x0130) {
            append_utf8(out, U'i');
            append_utf8(out, 0x0307);
        } else if (c == kCapitalSigma) {
            append_utf8(out, is_final_sigma(scalars, i) ? 0x03C2 : 0x03C3);
        } else {
            append_utf8(out, simple_lower(c));
        }
    }
    return out;
}

}  // namespace runtime
