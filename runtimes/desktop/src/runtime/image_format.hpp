#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace photos {

// The encoded image formats that are shown without conversion.
enum class ImageFormat { Jpeg, Png, WebP, Gif };

// The format named by the file's first bytes: FF D8 FF (JPEG), the PNG signature, "RIFF" with
// "WEBP" at offset 8, "GIF87a" or "GIF89a". Nothing for anything else.
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes);
std::optional<ImageFormat> sniff_image_format(std::string_view bytes);

}  // namespace photos
