/*
 * Tells an image's encoding by comparing its leading bytes with fixed signatures, without decoding
 * anything. The text overload views the same characters as bytes and hands them to the byte
 * overload, which returns the first match.
 */
#include "runtime/image_format.hpp"

#include <algorithm>
#include <array>

namespace photos {

namespace {

bool has_at(std::span<const std::uint8_t> bytes, std::size_t offset,
            std::span<const std::uint8_t> expected) {
    // The length is tested first because `subspan` past the end is undefined; short or empty input
    // just fails to match.
    return bytes.size() >= offset + expected.size() &&
           std::ranges::equal(bytes.subspan(offset, expected.size()), expected);
}

template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> ascii(const char (&text)[N]) {
    // N counts the literal's closing NUL, so "RIFF" (N = 5) gives four bytes.
    std::array<std::uint8_t, N - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
    return out;
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 3> kJpeg = {0xFF, 0xD8, 0xFF};
    static constexpr std::array<std::uint8_t, 8> kPng = {0x89, 0x50, 0x4E, 0x47,
                                                         0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr auto kRiff = ascii("RIFF");
    static constexpr auto kWebp = ascii("WEBP");
    static constexpr auto kGif87 = ascii("GIF87a");
    static constexpr auto kGif89 = ascii("GIF89a");
    if (has_at(bytes, 0, kJpeg)) return ImageFormat::Jpeg;
    if (has_at(bytes, 0, kPng)) return ImageFormat::Png;
    // Bytes 4 to 7 differ from file to file and are skipped, so a match needs at least 12 bytes.
    if (has_at(bytes, 0, kRiff) && has_at(bytes, 8, kWebp)) return ImageFormat::WebP;
    if (has_at(bytes, 0, kGif87) || has_at(bytes, 0, kGif89)) return ImageFormat::Gif;
    return std::nullopt;
}

std::optional<ImageFormat> sniff_image_format(std::string_view bytes) {
    return sniff_image_format(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace photos
