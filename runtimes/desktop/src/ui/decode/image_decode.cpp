/*
 * Turns encoded picture bytes and SVG text into shared images, each kind behind its own
 * process-wide cache. Both paths run the same course: refuse input of a bad size, hash it, ask the
 * cache, and on a miss decode or draw and put the result in. The cache locks cover lookups and
 * bookkeeping but not the decoding, so two threads that miss the same key both do the work and the
 * later put replaces the earlier entry. Failures are returned as text and are not cached.
 */
#include "ui/decode/image_decode.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <mutex>

#include "ui/bounded_cache.hpp"
#include "ui/image.hpp"
#include "ui/svg/svg_document.hpp"
#include "runtime/image_format.hpp"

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
        // The cache returns a pointer into its own entry, which a put from another thread may
        // erase, so the reference is copied while the lock is still held.
        const ImageRef* hit = cache_.find(k);
        return hit ? *hit : nullptr;
    }
    void put(const Key& k, ImageRef v) {
        // The size is read before the move below empties `v`, which must not be null.
        const auto bytes = v->held_bytes();
        std::lock_guard lock(mu_);
        cache_.put(k, std::move(v), bytes);
    }
    // `img` kept or let go of a size: its entry, when it is still the one kept under `k`, counts
    // what it holds now.
    void recount(const Key& k, const Image& img) {
        std::lock_guard lock(mu_);
        const ImageRef* hit = cache_.find(k);
        // A key can be dropped and drawn anew while a window still holds the old picture.
        // Comparing addresses keeps the old picture's size from being charged to the new entry.
        if (hit && hit->get() == &img) cache_.recount(k, img.held_bytes());
    }
    std::size_t bytes() {
        std::lock_guard lock(mu_);
        return cache_.bytes();
    }

private:
    struct Hash {
        std::size_t operator()(const QByteArray& k) const { return qHash(k); }
        std::size_t operator()(const std::pair<QByteArray, std::pair<int, int>>& k) const {
            return qHashMulti(0, k.first, k.second.first, k.second.second);
        }
    };
    // Held for lookups too, since even a find writes to its entry, marking it as asked for.
    std::mutex mu_;
    BoundedCache<Key, ImageRef, Hash> cache_;
};

using SvgKey = std::pair<QByteArray, std::pair<int, int>>;

SharedCache<SvgKey>& svg_cache() {
    static SharedCache<SvgKey> cache(256);
    return cache;
}

SharedCache<QByteArray>& decoded_cache() {
    static SharedCache<QByteArray> cache(256);
    return cache;
}

// A 32-byte key stands for the whole input, however large, and the view lets the hash read it
// without a copy.
QByteArray digest(std::string_view bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256);
}

}  // namespace

std::size_t cached_svg_bytes() { return svg_cache().bytes(); }
std::size_t cached_decoded_bytes() {
    return decoded_cache().bytes();
}

const char* qt_image_format(std::string_view bytes) {
    const auto format = photos::sniff_image_format(bytes);
    if (!format) return nullptr;
    switch (*format) {
        case photos::ImageFormat::Jpeg:
            return "jpeg";
        case photos::ImageFormat::Png:
            return "png";
        case photos::ImageFormat::WebP:
            return "webp";
        case photos::ImageFormat::Gif:
            return "gif";
    }
    return nullptr;
}

std::expected<ImageRef, std::string> decode_image(std::string_view bytes) {
    if (bytes.empty()) return std::unexpected("image is empty");
    if (bytes.size() > kMaxEncodedImageBytes) return std::unexpected("image is larger than 25 MiB");
    auto& cache = decoded_cache();
    QByteArray key = digest(bytes);
    // A hit skips the format check, because only bytes that decoded before have an entry.
    if (auto hit = cache.get(key)) return hit;
    const char* format = qt_image_format(bytes);
    if (!format) return std::unexpected("image is not PNG, JPEG, WebP or GIF");
    QByteArray data(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);  // else every plugin is still asked first
    // The size comes from the header, before memory for the pixels is taken: 8193 by 10 is refused
    // here. A reader that cannot tell the size goes on to the read.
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
    auto& cache = svg_cache();
    // The size is part of the key, so one icon at 16 by 16 and at 32 by 32 makes two entries.
    SvgKey key{digest(svg), std::pair{width, height}};
    if (auto hit = cache.get(key)) return hit;
    auto doc = SvgDocument::parse(svg);
    if (!doc) return std::unexpected(doc.error());
    auto draw = [](const SvgDocument& document, QSize pixels) -> std::expected<QImage, std::string> {
        QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        if (auto drawn = document.draw_fitted(img); !drawn) return std::unexpected(drawn.error());
        return img;
    };
    auto img = draw(*doc, {width, height});
    if (!img) return std::unexpected(img.error());
    // The image takes its own copy of the text, since `svg` views memory that may be gone when a
    // redraw is asked for, and parses it again each time. A redraw that fails gives a null QImage.
    // The last callback holds the key and not the image, so the picture does not keep itself
    // alive.
    auto ref = std::make_shared<const Image>(
        std::move(*img), [svg = std::string(svg), draw](QSize pixels) -> QImage {
            auto document = SvgDocument::parse(svg);
            return document ? draw(*document, pixels).value_or(QImage()) : QImage();
        },
        [key](const Image& kept) { svg_cache().recount(key, kept); });
    cache.put(key, ref);
    return ref;
}

std::optional<Size> svg_intrinsic_size(std::string_view svg) {
    if (svg.empty() || svg.size() > kMaxSvgBytes) return std::nullopt;
    auto doc = SvgDocument::parse(svg);
    if (!doc) return std::nullopt;
    Size size = doc->intrinsic_size();
    // Written as "not greater than zero" so that NaN is refused along with zero and negative
    // sizes.
    if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
    return size;
}

}  // namespace ui
