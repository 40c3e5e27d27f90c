#include "vop_engine/runtime/site_media.hpp"

#include <algorithm>

#include "vop_engine/runtime/path_confinement.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace site_reader {

namespace {

constexpr std::string_view kScheme = "vop-site-media://";

std::uint32_t be16(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 8) | std::uint8_t(b[at + 1]);
}
std::uint32_t le16(std::string_view b, std::size_t at) {
    return std::uint8_t(b[at]) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8);
}
std::uint32_t le24(std::string_view b, std::size_t at) {
    return le16(b, at) | (std::uint32_t(std::uint8_t(b[at + 2])) << 16);
}
std::uint32_t be32(std::string_view b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }

using Dims = std::pair<std::uint32_t, std::uint32_t>;

std::optional<Dims> jpeg_dimensions(std::string_view b) {
    std::size_t pos = 2;
    while (pos + 4 <= b.size()) {
        if (std::uint8_t(b[pos]) != 0xFF) return std::nullopt;
        std::uint8_t marker = std::uint8_t(b[pos + 1]);
        if (marker == 0xFF) {
            ++pos;  // fill byte
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        std::uint32_t length = be16(b, pos + 2);
        if (length < 2) return std::nullopt;
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (pos + 9 > b.size()) return std::nullopt;
            return Dims{be16(b, pos + 7), be16(b, pos + 5)};
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        pos += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

bool is_safe_site_media_url(std::string_view raw) {
    std::string_view url = runtime::trim_unicode_whitespace(raw);
    if (!url.starts_with(kScheme)) return false;
    std::string_view path = url.substr(kScheme.size());
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
    std::string lower = runtime::ascii_lower(path);
    for (std::string_view bad : {"%2e", "%2f", "%5c"}) {
        if (lower.find(bad) != std::string::npos) return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::filesystem::path> confined_site_media_file(const std::filesystem::path& app_path,
                                                              std::string_view url) {
    namespace fs = std::filesystem;
    if (!is_safe_site_media_url(url)) return std::nullopt;
    std::string_view rel = runtime::trim_unicode_whitespace(url).substr(kScheme.size());
    rel = rel.substr(0, rel.find_first_of("?#"));
    std::error_code ec;
    fs::path site = fs::is_directory(app_path, ec) ? app_path : app_path.parent_path();
    fs::path root = fs::canonical(site, ec);
    if (ec) return std::nullopt;
    for (fs::path base : {root / "content", root / ".web" / "public", root}) {
        fs::path file = fs::canonical(base / fs::path(std::string(rel)), ec);
        if (ec) continue;
        if (runtime::is_same_or_below(file, root) && fs::is_regular_file(file, ec)) return file;
    }
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_image_dimensions(std::string_view b) {
    if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR") {
        return Dims{be32(b, 16), be32(b, 20)};
    }
    if (b.size() >= 10 && (b.starts_with("GIF87a") || b.starts_with("GIF89a"))) {
        return Dims{le16(b, 6), le16(b, 8)};
    }
    if (b.size() >= 16 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") {
        std::string_view chunk = b.substr(12, 4);
        if (chunk == "VP8 " && b.size() >= 30) {
            if (std::uint8_t(b[23]) != 0x9d || std::uint8_t(b[24]) != 0x01 || std::uint8_t(b[25]) != 0x2a) {
                return std::nullopt;
            }
            return Dims{le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff};
        }
        if (chunk == "VP8L" && b.size() >= 25) {
            if (std::uint8_t(b[20]) != 0x2f) return std::nullopt;
            std::uint32_t bits = std::uint8_t(b[21]) | (std::uint32_t(std::uint8_t(b[22])) << 8) |
                                 (std::uint32_t(std::uint8_t(b[23])) << 16) |
                                 (std::uint32_t(std::uint8_t(b[24])) << 24);
            return Dims{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
        }
        if (chunk == "VP8X" && b.size() >= 30) return Dims{le24(b, 24) + 1, le24(b, 27) + 1};
        return std::nullopt;
    }
    if (b.size() >= 4 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8 && std::uint8_t(b[2]) == 0xFF) {
        return jpeg_dimensions(b);
    }
    return std::nullopt;
}

}  // namespace site_reader
