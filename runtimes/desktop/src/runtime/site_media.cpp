/*
 * Turns media references written in site content into URLs of the site media scheme, or refuses
 * them. normalize_content_media_ref resolves a reference against the site root or the document's
 * directory, then passes the result through is_safe_site_media_url, so both entry points apply the
 * same path rules.
 */
#include "runtime/site_media.hpp"

#include <array>

#include "runtime/unicode_text.hpp"

namespace site_reader {

namespace {

constexpr std::array<std::string_view, 7> kLocales{"en", "zh", "ja", "vi", "ko", "zh-TW", "zh-CN"};

// Plain char may be signed; the cast lets bytes from 0x80 up compare as positive numbers.
std::uint8_t at(std::string_view b, std::size_t i) {
    return std::uint8_t(b[i]);
}
// No character below U+0020 and none from U+007F to U+009F.
bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = at(text, i);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080..U+009F are written C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < text.size() && at(text, i + 1) >= 0x80 && at(text, i + 1) <= 0x9F)
            return true;
    }
    return false;
}

bool has_bad_segment(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('/', start);
        // On the last segment end is npos, and substr clamps the huge count to the rest of the
        // path. A leading, trailing or doubled slash shows up as an empty segment.
        const auto segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace

// Only a whole first segment counts, with case respected: "en/img/a.png" gives "img/a.png", "en"
// gives an empty route, and "english/a.png" stays as it is.
std::string_view strip_leading_locale(std::string_view route) {
    const auto slash = route.find('/');
    const std::string_view first = route.substr(0, slash);
    for (auto locale : kLocales)
        if (first == locale)
            return slash == std::string_view::npos ? std::string_view{} : route.substr(slash + 1);
    return route;
}

std::optional<std::string> normalize_content_media_ref(std::string_view raw,
                                                       std::string_view doc_dir) {
    std::string_view ref = runtime::trim_unicode_whitespace(raw);
    // The query and fragment go before the checks below, so dots in them do not matter; the second
    // trim removes spaces left before the "?".
    ref = runtime::trim_unicode_whitespace(ref.substr(0, ref.find_first_of("?#")));
    if (ref.empty()) return std::nullopt;
    for (std::string_view absolute : {"http://", "https://", "data:", "vop-site-media://"})
        if (ref.starts_with(absolute)) return std::nullopt;
    // This refuses two dots anywhere, even inside a name such as "a..b.png".
    if (ref.find("..") != std::string_view::npos || ref.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::string url(kSiteMediaScheme);
    if (ref.starts_with('/')) {
        std::string_view rest = strip_leading_locale(ref.substr(1));
        while (rest.starts_with('/')) rest.remove_prefix(1);
        url += rest;
    } else {
        if (ref.starts_with("./")) ref.remove_prefix(2);
        // In "guide/setup", "./img/a.png?v=2" becomes the path "guide/setup/img/a.png". An empty
        // doc_dir leaves a leading slash, which the final check refuses.
        url += doc_dir;
        url += '/';
        url += ref;
    }
    if (!is_safe_site_media_url(url)) return std::nullopt;
    return url;
}

bool is_safe_site_media_url(std::string_view raw) {
    std::string_view url = runtime::trim_unicode_whitespace(raw);
    // The size test guarantees a non-empty path, which front() below requires.
    if (url.size() <= kSiteMediaScheme.size() || !url.starts_with(kSiteMediaScheme)) return false;
    std::string_view path = url.substr(kSiteMediaScheme.size());
    if (path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return false;
    if (has_control(path)) return false;
    // Lower-casing lets one spelling match both "%2E" and "%2e". Encoded dots and slashes are
    // refused because has_bad_segment compares only literal characters.
    const std::string lower = runtime::ascii_lower(path);
    for (std::string_view encoded : {"%2e", "%2f", "%5c"})
        if (lower.find(encoded) != std::string::npos) return false;
    return !has_bad_segment(path);
}

}  // namespace site_reader
