#include "runtime/text_case.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

// The C interface only: the C++ one pulls in far more than this file needs.
#define U_SHOW_CPLUSPLUS_API 0
#include <unicode/ucasemap.h>

#include "core/unicode_text.hpp"
#include "runtime/unicode_text.hpp"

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

using CaseMapping = std::int32_t (*)(const UCaseMap*, char*, std::int32_t, const char*, std::int32_t,
                                     UErrorCode*);

// `text` through one of ICU's UTF-8 mappings, which copy ill-formed bytes unchanged; the text as
// it is when ICU cannot map it.
std::string map_case(std::string_view text, CaseMapping mapping) {
    const UCaseMap* map = root_case_map();
    if (!map || text.empty() ||
        text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 3)) {
        return std::string(text);
    }
    const auto length = static_cast<std::int32_t>(text.size());
    // Room for the usual case; a longer result is measured first and mapped again.
    std::string out(text.size() + 8, '\0');
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t written =
        mapping(map, out.data(), static_cast<std::int32_t>(out.size()), text.data(), length, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(written));
        error = U_ZERO_ERROR;
        written = mapping(map, out.data(), static_cast<std::int32_t>(out.size()), text.data(), length, &error);
    }
    if (U_FAILURE(error)) return std::string(text);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

bool is_utf8_text(std::string_view text) { return core::is_valid_utf8(text); }

std::string unicode_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

std::string unicode_lower(std::string_view text) {
    // Most texts lowered per frame (file names, places, search fields) are ASCII: they need no
    // case map, and ASCII lowers only A-Z.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return map_case(text, ucasemap_utf8ToLower);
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
