#include "vop_engine/runtime/text_case.hpp"

#include <locale.h>
#include <wctype.h>
#include <clocale>
#include <cwctype>
#include <optional>

#include "vop_engine/core/unicode_text.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace runtime {

namespace {

// Unconditional upper-case mappings that expand to several characters. towupper gives only
// one-to-one mappings, so these are looked up first.
struct SpecialUpper {
    char32_t from;
    const char* to;
};
constexpr SpecialUpper kSpecialUpper[] = {
    {0x00DF, "SS"},
    {0x0149, "\u02BCN"},
    {0x01F0, "J\u030C"},
    {0x0390, "\u0399\u0308\u0301"},
    {0x03B0, "\u03A5\u0308\u0301"},
    {0x0587, "\u0535\u0552"},
    {0x1E96, "H\u0331"},
    {0x1E97, "T\u0308"},
    {0x1E98, "W\u030A"},
    {0x1E99, "Y\u030A"},
    {0x1E9A, "A\u02BE"},
    {0xFB00, "FF"},
    {0xFB01, "FI"},
    {0xFB02, "FL"},
    {0xFB03, "FFI"},
    {0xFB04, "FFL"},
    {0xFB05, "ST"},
    {0xFB06, "ST"},
    {0xFB13, "\u0544\u0546"},
    {0xFB14, "\u0544\u0535"},
    {0xFB15, "\u0544\u053B"},
    {0xFB16, "\u054E\u0546"},
    {0xFB17, "\u0544\u053D"},
};

// A UTF-8 character-type locale for towupper_l, opened once for the process.
locale_t utf8_ctype() {
    static const locale_t loc = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return l;
        }
        return static_cast<locale_t>(0);
    }();
    return loc;
}

}  // namespace

bool is_utf8_text(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        char32_t min = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

namespace {

// Appends the full upper-case mapping of one scalar value.
void append_upper(std::string& out, char32_t cp) {
    for (const auto& special : kSpecialUpper) {
        if (special.from == cp) {
            out += special.to;
            return;
        }
    }
    char32_t upper = cp;
    if (cp < 0x80) {
        if (cp >= 'a' && cp <= 'z') upper = cp - 'a' + 'A';
    } else if (locale_t loc = utf8_ctype()) {
        upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    }
    append_utf8(out, upper);
}

}  // namespace

std::string upper_first_char(std::string_view text) {
    if (text.empty()) return std::string();
    std::size_t end = 0;
    const char32_t cp = core::next_code_point(text, end);
    // A broken first byte is left as it is.
    if (cp == 0xFFFD && end == 1) return std::string(text);
    std::string out;
    append_upper(out, cp);
    out.append(text.substr(end));
    return out;
}

std::string unicode_upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (auto c = decode_utf8_at(text, pos))
            append_upper(out, *c);
        else
            out.push_back(text[start]);
    }
    return out;
}

}  // namespace runtime
