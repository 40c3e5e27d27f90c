/*
 * Checks two small helpers for photos: percent-encoding text for use in a URI, and telling an
 * image's format from its first bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vop_engine/runtime/image_format.hpp"
#include "vop_engine/runtime/uri_component.hpp"

namespace {

// Encoding works byte by byte, so the two UTF-8 bytes of "é" become %C3%A9. A space becomes %20,
// and a literal "+" becomes %2B. The last row passes its length because the string starts with a
// NUL.
TEST(EncodeUriComponent, KeepsUnreservedAndEncodesEveryOtherByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"/photos/a b.jpg", "%2Fphotos%2Fa%20b.jpg"},
        {"a+b&c=d?e#f%", "a%2Bb%26c%3Dd%3Fe%23f%25"},
        {"caf\u00e9", "caf%C3%A9"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
    };
    for (const auto& [text, encoded] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(photos::encode_uri_component(text), encoded);
    }
}

// A signature cut one byte short gives nullopt. WebP needs 12 bytes, "RIFF", four size bytes and
// "WEBP", so 11 bytes fail, and so does a RIFF file marked "WAVE".
TEST(SniffImageFormat, ReadsTheLeadingSignature) {
    using photos::ImageFormat;
    const std::vector<std::pair<std::string, std::optional<ImageFormat>>> cases = {
        {"\xFF\xD8\xFF", ImageFormat::Jpeg},
        {"\xFF\xD8\xFF\xE0rest", ImageFormat::Jpeg},
        {"\xFF\xD8", std::nullopt},
        {"\x89PNG\r\n\x1A\n", ImageFormat::Png},
        {"\x89PNG\r\n\x1A", std::nullopt},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ImageFormat::WebP},
        {std::string("RIFF\x10\0\0\0WEBP", 12), ImageFormat::WebP},
        {std::string("RIFF\x10\0\0\0WEB", 11), std::nullopt},
        {std::string("RIFF\x10\0\0\0WAVE", 12), std::nullopt},
        {"GIF87a", ImageFormat::Gif},
        {"GIF89a...", ImageFormat::Gif},
        {"GIF88a", std::nullopt},
        {"<svg", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [bytes, format] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(photos::sniff_image_format(std::string_view(bytes)), format);
    }
}

}  // namespace
