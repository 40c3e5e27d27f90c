#pragma once

// Images named by pages, decoded for display with their pixel sizes. Rasters the toolkit shows
// directly stay encoded (decoding to pixels happens when drawn); SVG is rendered to a bitmap at
// its intrinsic size; TIFF and HEIF-family photos are converted to JPEG of at most 960 pixels on
// the longer side.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vop_engine/runtime/image_format.hpp"
#include "vop_engine/runtime/peer_target.hpp"

namespace runtime {

struct MediaImage {
    // Set for encoded rasters (the bytes and their format); otherwise `bitmap` holds the image.
    std::optional<photos::ImageFormat> format;
    std::string encoded;
    QImage bitmap;
};
using MediaImageRef = std::shared_ptr<const MediaImage>;
using PixelSize = std::pair<std::uint32_t, std::uint32_t>;
struct DecodedMedia {
    MediaImageRef image;
    std::optional<PixelSize> size;
};

inline constexpr std::size_t kMaxMediaImageBytes = 25ull * 1024 * 1024;
inline constexpr int kConvertedLongSide = 960;

std::optional<DecodedMedia> decode_image_bytes_with_dims(std::string bytes);

std::optional<DecodedMedia> fetch_media_image_with_dims(std::uint16_t port, std::string_view url,
                                                        const std::optional<std::filesystem::path>& app_path,
                                                        bool allow_site_media);
std::optional<DecodedMedia> fetch_peer_media_image_with_dims(const PeerTarget& peer, std::string_view url);

}  // namespace runtime

namespace site_reader {

std::optional<runtime::DecodedMedia> load_confined_site_media_image(const std::filesystem::path& app_path,
                                                                    std::string_view url);

}  // namespace site_reader
