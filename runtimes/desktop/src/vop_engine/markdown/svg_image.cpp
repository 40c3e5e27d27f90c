#include "vop_engine/markdown/svg_image.hpp"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "ui/image.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace markdown {
namespace {

constexpr std::size_t kMaxSvgTextBytes = 65536;
constexpr float kMaxRasterSide = 1600;

// Results by source text, failures included, so a broken SVG is not parsed again every frame.
// Cleared whole when full: pages show a handful of SVGs, not thousands.
template <class Value>
class TextCache {
public:
    std::optional<std::optional<Value>> get(std::string_view key) {
        std::lock_guard lock(mu_);
        auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<Value> put(std::string_view key, std::optional<Value> value) {
        std::lock_guard lock(mu_);
        if (map_.size() >= 256) map_.clear();
        map_.insert_or_assign(std::string(key), value);
        return value;
    }

private:
    std::mutex mu_;
    std::map<std::string, std::optional<Value>, std::less<>> map_;
};

std::optional<SvgRaster> rasterize_capped(std::string_view svg) {
    auto intrinsic = ui::svg_intrinsic_size(svg);
    if (!intrinsic) return std::nullopt;
    float scale =
        std::min({2.f, kMaxRasterSide / intrinsic->width, kMaxRasterSide / intrinsic->height});
    int w = std::max(1, int(std::lround(intrinsic->width * scale)));
    int h = std::max(1, int(std::lround(intrinsic->height * scale)));
    auto image = ui::rasterize_svg(svg, w, h);
    if (!image) return std::nullopt;
    return SvgRaster{*image, *intrinsic};
}

// The SVG text a data URI carries, or nothing when it is not an SVG data URI.
std::optional<std::string> decode_svg_data_uri(std::string_view uri) {
    constexpr std::string_view kPrefix = "data:image/svg+xml";
    if (!uri.starts_with(kPrefix)) return std::nullopt;
    auto comma = uri.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto header = uri.substr(0, comma);
    auto payload = uri.substr(comma + 1);
    QByteArray raw(payload.data(), qsizetype(payload.size()));
    QByteArray bytes;
    if (header.find(";base64") != std::string_view::npos) {
        auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        bytes = *decoded;
    } else {
        bytes = QByteArray::fromPercentEncoding(raw);
    }
    return bytes.toStdString();
}

}  // namespace

std::optional<SvgRaster> render_svg_raw(std::string_view svg) {
    auto text = runtime::trim_unicode_whitespace(svg);
    if (text.size() < 4 || text.size() > kMaxSvgTextBytes || !text.starts_with("<svg"))
        return std::nullopt;
    static TextCache<SvgRaster> cache;
    if (auto hit = cache.get(text)) return *hit;
    return cache.put(text, rasterize_capped(text));
}

std::optional<SvgRaster> render_svg_data_uri_raster(std::string_view uri) {
    auto text = runtime::trim_unicode_whitespace(uri);
    if (text.size() < 18 || text.size() > kMaxSvgTextBytes) return std::nullopt;
    static TextCache<SvgRaster> cache;
    if (auto hit = cache.get(text)) return *hit;
    std::optional<SvgRaster> raster;
    if (auto svg = decode_svg_data_uri(text)) raster = rasterize_capped(*svg);
    return cache.put(text, raster);
}

std::optional<ui::ImageRef> render_svg_data_uri(std::string_view uri) {
    if (auto raster = render_svg_data_uri_raster(uri)) return raster->image;
    return std::nullopt;
}

std::optional<SvgRaster> render_mermaid_to_image(std::string_view) {
    return std::nullopt;
}

}  // namespace markdown
