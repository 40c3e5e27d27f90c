#pragma once

// Site media: "vop-site-media://" URLs naming files inside a site directory (written for the
// images of site content, read back by the confined media loader), the leading locale segment of
// site routes, and the pixel size read from an image file's header.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace site_reader {

inline constexpr std::string_view kSiteMediaScheme = "vop-site-media://";

// The route without its first segment when that segment is a known locale ("en", "zh", "ja",
// "vi", "ko", "zh-TW", "zh-CN", exactly); only one segment is stripped.
std::string_view strip_leading_locale(std::string_view route);

// A content file's image reference as a site media URL: "/x" relative to the site (a leading
// locale segment dropped), anything else relative to the document's folder `doc_dir`. None (the
// reference stays as written) for absolute, data and site media URLs, for ".." or a backslash
// anywhere, and for a result that is not safe.
std::optional<std::string> normalize_content_media_ref(std::string_view ref,
                                                       std::string_view doc_dir);

// Trimmed, "vop-site-media://" and a relative path that is not empty and holds no leading "/",
// backslash, NUL, control character (C0, DEL or C1), percent-encoded dot, slash or backslash (any
// case), and no empty, "." or ".." segment.
bool is_safe_site_media_url(std::string_view url);

}  // namespace site_reader
