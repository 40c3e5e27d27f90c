#include "ui/image.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>

#include "ui/bounded_cache.hpp"
#include "ui/svg_document.hpp"

namespace ui {

namespace {

// Decoded images shared across threads, bounded by entries and by the bytes of their pixels.
// Windows hold the images they show themselves, so an entry dropped here only costs a decode when
// it comes back.
template <class Key>
class SharedCache {
public:
    explicit SharedCache(std::size_t max_entries) : cache_(max_entries, kMaxCachedImageBytes) {}
    ImageRef get(const Key& k) {
        std::lock_guard lock(mu_);
        const ImageRef* hit = cache_.find(k);
        return hit ? *hit : nullptr;
    }
    void put(const Key& k, ImageRef v) {
        const auto bytes = std::size_t(v->qimage().sizeInBytes());
        std::lock_guard lock(mu_);
        cache_.put(k, std::move(v), bytes);
    }

private:
    struct Hash {
        std::size_t operator()(const QByteArray& k) const { return qHash(k); }
        std::size_t operator()(const std::pair<QByteArray, std::pair<int, int>>& k) const {
            return qHashMulti(0, k.first, k.second.first, k.second.second);
        }
    };
    std::mutex mu_;
    BoundedCache<Key, ImageRef, Hash> cache_;
};

QByteArray digest(std::string_view bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256);
}

}  // namespace

std::expected<ImageRef, std::string> decode_image(std::string_view bytes) {
    if (bytes.empty()) return std::unexpected("image is empty");
    if (bytes.size() > kMaxEncodedImageBytes) return std::unexpected("image is larger than 25 MiB");
    static SharedCache<QByteArray> cache(256);
    QByteArray key = digest(bytes);
    if (auto hit = cache.get(key)) return hit;
    QByteArray data(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    QSize sz = reader.size();
    if (sz.isValid() && (sz.width() > kMaxRasterSide || sz.height() > kMaxRasterSide))
        return std::unexpected("image is larger than 8192 pixels on a side");
    QImage img = reader.read();
    if (img.isNull())
        return std::unexpected("image could not be decoded: " + reader.errorString().toStdString());
    auto ref =
        std::make_shared<const Image>(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    cache.put(key, ref);
    return ref;
}

std::expected<ImageRef, std::string> rasterize_svg(std::string_view svg, int width, int height) {
    if (svg.empty()) return std::unexpected("SVG is empty");
    if (svg.size() > kMaxSvgBytes) return std::unexpected("SVG is larger than 4 MiB");
    if (width <= 0 || height <= 0 || width > kMaxRasterSide || height > kMaxRasterSide)
        return std::unexpected("SVG size is out of range");
    static SharedCache<std::pair<QByteArray, std::pair<int, int>>> cache(256);
    auto key = std::pair{digest(svg), std::pair{width, height}};
    if (auto hit = cache.get(key)) return hit;
    auto doc = SvgDocument::parse(svg);
    if (!doc) return std::unexpected(doc.error());
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (auto drawn = doc->draw_fitted(img); !drawn) return std::unexpected(drawn.error());
    auto ref = std::make_shared<const Image>(std::move(img));
    cache.put(key, ref);
    return ref;
}

std::optional<Size> svg_intrinsic_size(std::string_view svg) {
    if (svg.empty() || svg.size() > kMaxSvgBytes) return std::nullopt;
    auto doc = SvgDocument::parse(svg);
    if (!doc) return std::nullopt;
    Size size = doc->intrinsic_size();
    if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
    return size;
}

Rect fit_rect(Size src, const Rect& box, ImageFit fit) {
    if (fit == ImageFit::Fill || src.width <= 0 || src.height <= 0) return box;
    float sx = box.width / src.width, sy = box.height / src.height;
    float s = fit == ImageFit::Contain ? std::min(sx, sy) : std::max(sx, sy);
    float w = src.width * s, h = src.height * s;
    return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
}

}  // namespace ui
