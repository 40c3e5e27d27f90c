// Site media URLs: how content references become them, which are safe, and image header sizes.

#include "vop_engine/runtime/site_media.hpp"

#include <gtest/gtest.h>

namespace {

using Dims = std::pair<std::uint32_t, std::uint32_t>;

// Builds a byte string from ints. The cast lets values above 127 such as 0xFF stand in the braces
// without a narrowing error, and appending one char at a time keeps zero bytes.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// Zero-fills short data up to the given size and leaves longer data alone. A GIF row has 6 + 4 =
// 10 bytes, so it gains six zeros.
std::string pad(std::string data, std::size_t size = 16) {
    if (data.size() < size) data.resize(size, '\0');
    return data;
}

// Signature, chunk length 13, chunk name, then width and height with the high byte first. The
// string stops after the height, at 8 + 4 + 4 + 8 = 24 bytes, so the size must be readable without
// the rest of the chunk.
std::string png(std::uint32_t w, std::uint32_t h, const char* chunk = "IHDR") {
    return std::string("\x89PNG\r\n\x1a\n", 8) + bytes({0, 0, 0, 13}) + chunk +
           bytes({int(w >> 24), int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255), int(h >> 24),
                  int(h >> 16 & 255), int(h >> 8 & 255), int(h & 255)});
}

// The RIFF size field stays zero, so the rows with a size also show that the parser does not
// depend on it. The body starts with the chunk's own four-byte length.
std::string riff(std::string_view chunk, std::string body) {
    return "RIFF" + bytes({0, 0, 0, 0}) + "WEBP" + std::string(chunk) + body;
}

// A frame segment: marker, length 17, precision, height, width, then three components.
std::string frame(int marker, int h, int w) {
    // The length counts its own two bytes: 2 + 1 + 2 + 2 + 1 + 3 × 3 = 17. Height comes before
    // width, the reverse of the expected pairs.
    return bytes({0xFF, marker, 0, 17, 8, h >> 8, h & 255, w >> 8, w & 255, 3, 1, 0x22, 0, 2, 0x11,
                  1, 3, 0x11, 1});
}
const std::string kSoi = bytes({0xFF, 0xD8});
// Each segment length includes the two length bytes: 2 + 4 = 6 here, 2 + 3 = 5 and 2 + 2 = 4
// below. A wrong one would send the walk over segments to the wrong place.
const std::string kApp0 = bytes({0xFF, 0xE0, 0, 6, 'J', 'F', 'I', 'F'});
const std::string kDqt = bytes({0xFF, 0xDB, 0, 5, 0, 1, 2});
// 0xC4 lies between the frame markers by number but announces a Huffman table, so it must not be
// read as a frame.
const std::string kDht = bytes({0xFF, 0xC4, 0, 4, 0, 1});

// The JPEG rows exercise the walk from marker to marker. Extra 0xFF bytes before a marker are
// fill, so that row drops the frame's own 0xFF with substr(1). The short frame has length 5, which
// leaves three bytes and no room for a width, so the walk goes on to the 0xC3 frame. The cut
// segment claims 0x4000 bytes where only 12 follow.
TEST(SiteMedia, HeaderSizes) {
    struct Row {
        const char* what;
        std::string data;
        std::optional<Dims> dims;
    };
    // GIF sizes are little-endian: 0x2C, 0x01 is 300. Lossy WebP reads 0x40, 0x01 as 320. Lossless
    // WebP packs each size less one into 14 bits: 0x000F803F has 63 in the low bits and 62 above
    // them, giving 64x63. Extended WebP stores three bytes less one: 0x031F + 1 = 800 and 0x020F +
    // 1 = 528.
    const Row table[] = {
        {"png", png(640, 480), Dims{640, 480}},
        {"png, first chunk not IHDR", png(640, 480, "IDAT"), std::nullopt},
        {"png of zero width", png(0, 480), std::nullopt},
        {"15 bytes", png(640, 480).substr(0, 15), std::nullopt},
        {"gif89a", pad("GIF89a" + bytes({0x2C, 0x01, 0xC8, 0x00})), Dims{300, 200}},
        {"gif87a 1x1", pad("GIF87a" + bytes({1, 0, 1, 0})), Dims{1, 1}},
        {"gif87a of width 0", pad("GIF87a" + bytes({0, 0, 5, 0})), std::nullopt},
        {"lossy webp",
         riff("VP8 ", bytes({0, 0, 0, 0, 0, 0, 0, 0x9D, 0x01, 0x2A, 0x40, 0x01, 0xF0, 0x00})),
         Dims{320, 240}},
        {"lossy webp without the start code",
         riff("VP8 ", bytes({0, 0, 0, 0, 0, 0, 0, 0x9D, 0x01, 0x2B, 0x40, 0x01, 0xF0, 0})),
         std::nullopt},
        {"lossless webp 1x1", riff("VP8L", bytes({5, 0, 0, 0, 0x2F, 0, 0, 0, 0})), Dims{1, 1}},
        {"lossless webp 64x63", riff("VP8L", bytes({5, 0, 0, 0, 0x2F, 0x3F, 0x80, 0x0F, 0x00})),
         Dims{64, 63}},
        {"lossless webp without its signature", riff("VP8L", bytes({5, 0, 0, 0, 0x2E, 0, 0, 0, 0})),
         std::nullopt},
        {"extended webp",
         riff("VP8X", bytes({10, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0x03, 0x00, 0x0F, 0x02, 0x00})),
         Dims{800, 528}},
        {"progressive jpeg", kSoi + kApp0 + frame(0xC2, 300, 400) + bytes({0xFF, 0xD9}),
         Dims{400, 300}},
        {"jpeg with tables before its frame", kSoi + kDqt + kDht + frame(0xC0, 30, 40) + "pad",
         Dims{40, 30}},
        {"jpeg with fill bytes and stray data",
         kSoi + bytes({0x00, 0xFF, 0xFF, 0xFF}) + frame(0xC1, 7, 9).substr(1) + "pad", Dims{9, 7}},
        {"jpeg of height 0", kSoi + frame(0xC0, 0, 40) + "pad", std::nullopt},
        {"jpeg whose short frame is skipped",
         kSoi + bytes({0xFF, 0xC0, 0, 5, 8, 0, 1}) + frame(0xC3, 2, 3) + "pad", Dims{3, 2}},
        {"jpeg cut inside a segment", kSoi + bytes({0xFF, 0xE1, 0x40, 0}) + std::string(12, 'x'),
         std::nullopt},
        {"jpeg without a frame", kSoi + kApp0 + kDqt + std::string(9, 'x'), std::nullopt},
        {"text", "BM not an image at all", std::nullopt},
    };
    for (const auto& row : table)
        EXPECT_EQ(site_reader::parse_image_dimensions(row.data), row.dims) << row.what;
}

// Dots are judged by whole segment, so "a..b.png" passes and ".." does not. Escaped dots, slashes
// and backslashes are refused in either letter case, since decoding them later would change the
// path.
TEST(SiteMedia, SafeUrls) {
    // U+0085 is a control character and refused, while U+00E9 is a letter and accepted, so being
    // outside ASCII is no reason to refuse. The row with a zero byte gives its length, 17 + 3 =
    // 20, because a view made from the bare literal would end before that byte.
    const std::pair<std::string_view, bool> table[] = {
        {"vop-site-media://a/b.png", true},
        {"  vop-site-media://a.png ", true},
        {"vop-site-media://a..b.png", true},
        {"vop-site-media://", false},
        {"vop-site-media:///a", false},
        {"vop-site-media://a//b", false},
        {"vop-site-media://a/./b", false},
        {"vop-site-media://a/", false},
        {"vop-site-media://a/../b", false},
        {"vop-site-media://..", false},
        {"vop-site-media://a/%2E%2E/b", false},
        {"vop-site-media://a/b%5Cc", false},
        {"vop-site-media://a%2fb", false},
        {"vop-site-media://a\\b", false},
        {"vop-site-media://a/b\tc.png", false},
        {"vop-site-media://a/b\x7f.png", false},
        {"vop-site-media://a/b\u0085.png", false},
        {"vop-site-media://a/b\u00e9.png", true},
        {std::string_view("vop-site-media://a\0b", 20), false},
        {"https://example.org/a.png", false},
    };
    for (const auto& [url, safe] : table)
        EXPECT_EQ(site_reader::is_safe_site_media_url(url), safe) << url;
}

// A relative reference is joined to the content directory. A leading slash ignores that directory
// and drops a first segment that is a locale, so "/en/images/logo.png" and "/images/logo.png" give
// the same URL.
TEST(SiteMedia, ContentReferencesBecomeSiteMediaUrls) {
    using Opt = std::optional<std::string>;
    // Columns are the reference, the content directory and the expected URL. Spaces, query and
    // fragment go first, so "?v=1" has nothing left to name. Only a leading "./" is removed; the
    // inner one in "./a/./b.png" makes the reference invalid.
    const std::tuple<std::string_view, std::string_view, Opt> table[] = {
        {"./cover.png", "articles/hello", "vop-site-media://articles/hello/cover.png"},
        {" cover.png?v=2#x ", "articles/hello", "vop-site-media://articles/hello/cover.png"},
        {"img/a.png", "docs", "vop-site-media://docs/img/a.png"},
        {"/en/images/logo.png", "docs", "vop-site-media://images/logo.png"},
        {"/images/logo.png", "docs", "vop-site-media://images/logo.png"},
        {"//images/x.png", "docs", "vop-site-media://images/x.png"},
        {"/zh-CN//x.png", "docs", "vop-site-media://x.png"},
        {"/images/../secret", "docs", std::nullopt},
        {"a\\b.png", "docs", std::nullopt},
        {"https://x/y.png", "docs", std::nullopt},
        {"http://x/y.png", "docs", std::nullopt},
        {"data:x", "docs", std::nullopt},
        {"vop-site-media://a/b.png", "docs", std::nullopt},
        {"cover.png", "", std::nullopt},  // would begin "vop-site-media:///"
        {"?v=1", "docs", std::nullopt},
        {"/", "docs", std::nullopt},
        {"./a/./b.png", "docs", std::nullopt},
    };
    for (const auto& [ref, dir, want] : table)
        EXPECT_EQ(site_reader::normalize_content_media_ref(ref, dir), want) << ref;
}

}  // namespace
