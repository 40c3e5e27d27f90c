/*
 * Table-driven checks of two helpers that work on raw bytes: percent-encoding a string, and
 * telling an image's format from its first bytes. Each test hands its table of inputs and expected
 * results to expect_rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/image_format.hpp"
#include "runtime/uri_component.hpp"

#include "table_rows.hpp"

namespace {

using runtime_tests::expect_rows;

TEST(EncodeUriComponent, KeepsUnreservedAndEncodesEveryOtherByte) {
    // Encoding goes byte by byte, so é, two bytes in UTF-8, becomes two escapes, %C3%A9.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"/photos/a b.jpg", "%2Fphotos%2Fa%20b.jpg"},
        {"a+b&c=d?e#f%", "a%2Bb%26c%3Dd%3Fe%23f%25"},
        {"caf\u00e9", "caf%C3%A9"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
    };
    expect_rows(cases, photos::encode_uri_component);
}

TEST(SniffImageFormat, ReadsTheLeadingSignature) {
    using photos::ImageFormat;
    // Rows holding NUL bytes give their length, since a plain literal would end at the first NUL:
    // five bytes of the RIFF header. The 11-byte row is one byte short of a signature.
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
    expect_rows(cases, [](std::string_view bytes) { return photos::sniff_image_format(bytes); });
}

}  // namespace
