#pragma once

// Site-reader media: "vop-site-media://" references to files inside a site directory, and the
// pixel size read from an image file's header.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace site_reader {

// Trimmed, "vop-site-media://" and a non-empty relative path without a leading "/", backslash,
// NUL, percent-encoded dot, slash or backslash (any case) or ".." segment.
bool is_safe_site_media_url(std::string_view url);

// The file a safe reference names, tried under the site's "content" folder, its ".web/public"
// folder and the site directory itself; only a regular file whose canonical path lies inside the
// canonical site directory counts. The site directory is the app path's folder (the app path
// itself when it is a directory).
std::optional<std::filesystem::path> confined_site_media_file(const std::filesystem::path& app_path,
                                                              std::string_view url);

// Width and height from a PNG (IHDR), GIF (87a/89a), WebP (VP8, VP8L, VP8X) or JPEG (first SOFn)
// header; nothing for other or truncated data.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_image_dimensions(std::string_view bytes);

}  // namespace site_reader
