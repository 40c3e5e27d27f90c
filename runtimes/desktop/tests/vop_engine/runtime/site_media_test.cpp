// Site-reader media references and image header sizes.

#include "vop_engine/runtime/site_media.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_paths.hpp"

namespace {

using Dims = std::pair<std::uint32_t, std::uint32_t>;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

std::string png(std::uint32_t w, std::uint32_t h) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + bytes({0, 0, 0, 13}) + "IHDR" +
           bytes({int(w >> 24), int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255), int(h >> 24),
                  int(h >> 16 & 255), int(h >> 8 & 255), int(h & 255)});
}

// SOI, an APP0 segment to skip, then SOF2 (progressive) with height 300 and width 400.
std::string jpeg() {
    return bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC2, 0, 11, 8, 0x01, 0x2C, 0x01, 0x90, 3});
}

TEST(SiteMedia, HeaderSizesOfEachFormat) {
    std::string webp_vp8x = "RIFF" + bytes({0, 0, 0, 0}) + "WEBPVP8X" + bytes({10, 0, 0, 0, 0, 0, 0, 0}) +
                            bytes({0x1F, 0x03, 0x00, 0x0F, 0x02, 0x00});  // 800 x 528
    std::string webp_vp8l = "RIFF" + bytes({0, 0, 0, 0}) + "WEBPVP8L" + bytes({5, 0, 0, 0, 0x2f}) +
                            bytes({0x3F, 0x80, 0x0F, 0x00});  // 64 x 63 packed as 14-bit fields minus one
    std::string webp_vp8 = "RIFF" + bytes({0, 0, 0, 0}) + "WEBPVP8 " + bytes({0, 0, 0, 0, 0, 0, 0}) +
                           bytes({0x9d, 0x01, 0x2a, 0x40, 0x01, 0xF0, 0x00});  // 320 x 240
    struct Case {
        std::string data;
        std::optional<Dims> dims;
    } cases[] = {
        {png(640, 480), Dims{640, 480}},
        {"GIF89a" + bytes({0x2C, 0x01, 0xC8, 0x00}), Dims{300, 200}},
        {"GIF87a" + bytes({1, 0, 1, 0}), Dims{1, 1}},
        {webp_vp8x, Dims{800, 528}},
        {webp_vp8l, Dims{64, 63}},
        {webp_vp8, Dims{320, 240}},
        {jpeg(), Dims{400, 300}},
        {png(640, 480).substr(0, 20), std::nullopt},
        {jpeg().substr(0, 12), std::nullopt},
        {"BM not an image at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(site_reader::parse_image_dimensions(c.data), c.dims) << c.data.size();
    }
}

TEST(SiteMedia, ReferenceGuard) {
    struct Case {
        const char* url;
        bool safe;
    } cases[] = {
        {"vop-site-media://img/a.png", true},
        {"  vop-site-media://a.png ", true},
        {"vop-site-media://a..b.png", true},
        {"vop-site-media://", false},
        {"vop-site-media:///etc/passwd", false},
        {"vop-site-media://img/../../x", false},
        {"vop-site-media://..", false},
        {"vop-site-media://img/%2E%2E/x", false},
        {"vop-site-media://img%2fx", false},
        {"vop-site-media://img%5Cx", false},
        {"vop-site-media://img\\x", false},
        {"https://example.org/a.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(site_reader::is_safe_site_media_url(c.url), c.safe) << c.url;
}

TEST(SiteMedia, FilesAreConfinedToTheSite) {
    test_support::TempDir dir;
    auto site = dir.path() / "site";
    std::filesystem::create_directories(site / "content" / "img");
    std::filesystem::create_directories(site / ".web" / "public");
    std::ofstream(site / "app.json") << "{}";
    std::ofstream(site / "content" / "img" / "a.png") << "A";
    std::ofstream(site / ".web" / "public" / "b.png") << "B";
    std::ofstream(site / "c.png") << "C";
    std::ofstream(dir.path() / "outside.png") << "X";
    std::filesystem::create_symlink(dir.path() / "outside.png", site / "content" / "leak.png");

    auto app = site / "app.json";
    auto found = [&](const char* url) { return site_reader::confined_site_media_file(app, url); };
    ASSERT_TRUE(found("vop-site-media://img/a.png"));
    EXPECT_EQ(found("vop-site-media://img/a.png")->filename(), "a.png");
    EXPECT_TRUE(found("vop-site-media://b.png"));
    EXPECT_TRUE(found("vop-site-media://c.png"));
    EXPECT_FALSE(found("vop-site-media://leak.png"));  // a link out of the site
    EXPECT_FALSE(found("vop-site-media://../outside.png"));
    EXPECT_FALSE(found("vop-site-media://img"));  // a folder
    EXPECT_FALSE(found("vop-site-media://missing.png"));
}

}  // namespace
