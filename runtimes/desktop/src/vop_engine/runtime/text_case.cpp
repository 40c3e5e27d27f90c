#include "vop_engine/runtime/text_case.hpp"

#include <cstdint>
#include <limits>

// The C interface only: the C++ one pulls in far more than this file needs.
#define U_SHOW_CPLUSPLUS_API 0
#include <unicode/ucasemap.h>

#include "vop_engine/core/unicode_text.hpp"

namespace runtime {

namespace {

// Case mapping for the root locale, which carries every unconditional mapping to several
// characters ("ß" to "SS", "ᾀ" to "ἈΙ") and no language's own rules. Opened once and never
// closed; mapping only reads it, so every thread may share it.
const UCaseMap* root_case_map() {
    static const UCaseMap* const map = [] {
        UErrorCode error = U_ZERO_ERROR;
        UCaseMap* opened = ucasemap_open("", 0, &error);
        return U_SUCCESS(error) ? opened : nullptr;
    }();
    return map;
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

std::string unicode_upper(std::string_view text) {
    const UCaseMap* map = root_case_map();
    if (!map || text.empty() ||
        text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 3)) {
        return std::string(text);
    }
    const auto length = static_cast<std::int32_t>(text.size());
    // Room for the usual case; a longer result is measured first and mapped again.
    std::string out(text.size() + 8, '\0');
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t written = ucasemap_utf8ToUpper(
        map, out.data(), static_cast<std::int32_t>(out.size()), text.data(), length, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(written));
        error = U_ZERO_ERROR;
        written = ucasemap_utf8ToUpper(map, out.data(), static_cast<std::int32_t>(out.size()),
                                       text.data(), length, &error);
    }
    if (U_FAILURE(error)) return std::string(text);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string upper_first_char(std::string_view text) {
    if (text.empty()) return std::string();
    std::size_t end = 0;
    const char32_t cp = core::next_code_point(text, end);
    // A broken first byte is left as it is.
    if (cp == 0xFFFD && end == 1) return std::string(text);
    std::string out = unicode_upper(text.substr(0, end));
    out.append(text.substr(end));
    return out;
}

}  // namespace runtime
