#pragma once

// Images named by pages, decoded for display with their pixel sizes, as the toolkit's one image
// type, so a result goes straight into a store's image table. Decoding happens here, on the
// background task that fetched the bytes, never while painting. SVG is rendered at its intrinsic
// size; TIFF and HEIF-family photos are converted to JPEG of at most 960 pixels on the longer
// side first. Its folder holds what turns bytes into pictures (image_decode.hpp too): it hands SVG
// documents to ui/svg, which makes its pictures of ui/'s image type, so it sits above both.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/file_preview.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/peer_target.hpp"
#include "runtime/ui_handles.hpp"

namespace runtime {

using PixelSize = std::pair<std::uint32_t, std::uint32_t>;
struct DecodedMedia {
    ui::ImageRef image;
    // From the encoded data's header (the converted JPEG's for converted photos).
    std::optional<PixelSize> size;
};

inline constexpr int kConvertedLongSide = 960;

std::optional<DecodedMedia> decode_image_bytes_with_dims(std::string bytes);

// The width and height an encoded PNG, JPEG, WebP or GIF's header states, as Qt's image reader
// finds them without decoding the pixels; none for other data, data it cannot read or a zero side.
std::optional<PixelSize> encoded_image_size(std::string_view bytes);

// A picture fetched and decoded, or why not: the fetch's reason, or bytes over the size limit
// (TooLarge) or not a picture (NotAPicture).
using FetchedMedia = std::expected<DecodedMedia, LoadFailure>;
FetchedMedia fetch_media_image_with_dims(std::uint16_t port, std::string_view url,
                                         const std::optional<std::filesystem::path>& app_path,
                                         bool allow_site_media);
FetchedMedia fetch_peer_media_image_with_dims(const PeerTarget& peer, std::string_view url);

}  // namespace runtime

namespace site_reader {

inline constexpr std::uint64_t kMaxSiteMediaBytes = 12ull * 1024 * 1024;
// From this size on a photo is replaced by its "-960.webp" sibling when the site ships one.
inline constexpr std::uint64_t kWebVariantFromBytes = 1'500'001;

// The file behind a safe site media URL, tried under the site's "content" folder, its
// ".web/public" folder and the site directory itself; only a regular file of 1 byte .. 12 MiB
// whose canonical path lies inside the canonical site directory counts, and the first candidate
// that decodes is the answer. SVG goes through the page SVG path (`ui::render_svg_raw`, its cache
// and size rules), its size rounded half away from zero. Blocks on file I/O.
std::optional<runtime::DecodedMedia> load_confined_site_media_image(
    const std::filesystem::path& app_path, std::string_view url);

}  // namespace site_reader
