#include "vop_engine/runtime/site_media.hpp"

#include <array>

#include "vop_engine/runtime/unicode_text.hpp"

namespace site_reader {

namespace {

constexpr std::array<std::string_view, 7> kLocales{"en", "zh", "ja", "vi", "ko", "zh-TW", "zh-CN"};

// There is no bounds check, so callers test the size first. The cast keeps bytes from 0x80 up from
// going negative where char is signed.
std::uint8_t at(std::string_view b, std::size_t i) {
    return std::uint8_t(b[i]);
}
std::uint32_t be16(std::string_view b, std::size_t i) {
    return (std::uint32_t(at(b, i)) << 8) | at(b, i + 1);
}
std::uint32_t le16(std::string_view b, std::size_t i) {
    return at(b, i) | (std::uint32_t(at(b, i + 1)) << 8);
}
std::uint32_t le24(std::string_view b, std::size_t i) {
    return le16(b, i) | (std::uint32_t(at(b, i + 2)) << 16);
}
std::uint32_t be32(std::string_view b, std::size_t i) {
    return (be16(b, i) << 16) | be16(b, i + 2);
}

using Dims = std::pair<std::uint32_t, std::uint32_t>;

std::optional<Dims> nonzero(std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0) return std::nullopt;
    return Dims{w, h};
}

// C4, C8 and CC lie in the same range but do not start a frame, so their payload must not be read
// as a size.
bool is_frame_marker(std::uint8_t m) {
    return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
           (m >= 0xCD && m <= 0xCF);
}

// Steps from segment to segment by their lengths until a frame header turns up. The first test
// needs two bytes, which parse_image_dimensions has already ensured.
std::optional<Dims> jpeg_dimensions(std::string_view b) {
    if (!(at(b, 0) == 0xFF && at(b, 1) == 0xD8)) return std::nullopt;
    std::size_t pos = 2;
    while (pos + 8 < b.size()) {
        if (at(b, pos) != 0xFF) {
            ++pos;
            continue;
        }
        while (pos < b.size() && at(b, pos) == 0xFF) ++pos;  // fill bytes
        if (pos >= b.size()) return std::nullopt;
        const std::size_t marker_at = pos;
        const std::uint8_t marker = at(b, pos++);
        // These markers carry no length field; reading one would skip over real data.
        if ((marker >= 0xD0 && marker <= 0xD9) || marker == 0x01) continue;
        if (pos + 2 > b.size()) return std::nullopt;
        const std::uint32_t length = be16(b, pos);
        // The length counts its own two bytes, so a value below 2 is malformed.
        if (length < 2 || pos + length > b.size()) return std::nullopt;
        // After the marker come length (2 bytes), precision (1), height (2) and width (2), so
        // height sits at +4 and width at +6. A length of at least 7 that fits the data keeps both
        // reads in bounds.
        if (is_frame_marker(marker) && length >= 7)
            return nonzero(be16(b, marker_at + 6), be16(b, marker_at + 4));
        pos += length;
    }
    return std::nullopt;
}

// The caller has checked for 25 bytes and "VP8" at 12, so byte 15 tells the variants apart.
// Setting fall_through means the caller goes on to the next format; otherwise an empty result is
// final.
std::optional<Dims> webp_dimensions(std::string_view b, bool& fall_through) {
    switch (b[15]) {
        case ' ':
            if (b.size() >= 30 && at(b, 23) == 0x9D && at(b, 24) == 0x01 && at(b, 25) == 0x2A) {
                if (auto dims = nonzero(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF)) return dims;
            }
            fall_through = true;
            return std::nullopt;
        case 'L': {
            if (at(b, 20) != 0x2F) return std::nullopt;
            // Both sides are stored less one in 14 bits each, width first. Bytes 8F C1 4A 00 give
            // 1 + 143 + 256 = 400 wide and 1 + 3 + 4 * 74 = 300 high.
            const std::uint32_t b21 = at(b, 21), b22 = at(b, 22), b23 = at(b, 23), b24 = at(b, 24);
            return Dims{1 + (b21 + 256 * (b22 & 0x3F)),
                        1 + ((b22 >> 6) + 4 * b23 + 1024 * (b24 & 0x0F))};
        }
        case 'X':
            if (b.size() < 30) return std::nullopt;
            return Dims{1 + le24(b, 24), 1 + le24(b, 27)};
        default:
            fall_through = true;
            return std::nullopt;
    }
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

// A leading, trailing or doubled slash produces an empty segment and so counts as bad.
bool has_bad_segment(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('/', start);
        const auto segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace

// Compares the whole first segment, case-sensitively: "zh-TW/a.png" gives "a.png", "english/a.png"
// stays as it is, and a bare "en" gives an empty route.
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
    ref = runtime::trim_unicode_whitespace(ref.substr(0, ref.find_first_of("?#")));
    if (ref.empty()) return std::nullopt;
    for (std::string_view absolute : {"http://", "https://", "data:", "vop-site-media://"})
        if (ref.starts_with(absolute)) return std::nullopt;
    if (ref.find("..") != std::string_view::npos || ref.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::string url(kSiteMediaScheme);
    if (ref.starts_with('/')) {
        std::string_view rest = strip_leading_locale(ref.substr(1));
        while (rest.starts_with('/')) rest.remove_prefix(1);
        url += rest;
    } else {
        if (ref.starts_with("./")) ref.remove_prefix(2);
        url += doc_dir;
        url += '/';
        url += ref;
    }
    if (!is_safe_site_media_url(url)) return std::nullopt;
    return url;
}

bool is_safe_site_media_url(std::string_view raw) {
    std::string_view url = runtime::trim_unicode_whitespace(raw);
    // Requiring more than the scheme makes path non-empty, which front() below relies on.
    if (url.size() <= kSiteMediaScheme.size() || !url.starts_with(kSiteMediaScheme)) return false;
    std::string_view path = url.substr(kSiteMediaScheme.size());
    if (path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return false;
    if (has_control(path)) return false;
    // Lowercased so that "%2E" is caught as well. Decoding such a sequence later would produce a
    // dot or separator that the segment test never saw.
    const std::string lower = runtime::ascii_lower(path);
    for (std::string_view encoded : {"%2e", "%2f", "%5c"})
        if (lower.find(encoded) != std::string::npos) return false;
    return !has_bad_segment(path);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_image_dimensions(std::string_view b) {
    if (b.size() < 16) return std::nullopt;
    if (b.size() >= 24 && b.starts_with("\x89PNG\r\n\x1a\n")) {
        if (b.substr(12, 4) != "IHDR") return std::nullopt;
        return nonzero(be32(b, 16), be32(b, 20));
    }
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) {
        if (auto dims = nonzero(le16(b, 6), le16(b, 8))) return dims;
    }
    if (b.size() >= 25 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP" &&
        b.substr(12, 3) == "VP8") {
        bool fall_through = false;
        auto dims = webp_dimensions(b, fall_through);
        if (!fall_through) return dims;
    }
    return jpeg_dimensions(b);
}

}  // namespace site_reader
