#include "ui/image.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/bounded_cache.hpp"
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
        const ImageRef* hit = cache_.find(k);
        return hit ? *hit : nullptr;
    }
    void put(const Key& k, ImageRef v) {
        const auto bytes = v->held_bytes();
        std::lock_guard lock(mu_);
        cache_.put(k, std::move(v), bytes);
    }
    // `img` kept or let go of a size: its entry, when it is still the one kept under `k`, counts
    // what it holds now.
    void recount(const Key& k, const Image& img) {
        std::lock_guard lock(mu_);
        const ImageRef* hit = cache_.find(k);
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

QByteArray digest(std::string_view bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256);
}

}  // namespace

bool Image::unpack_first() const {
    if (image_packed_.isEmpty()) return false;
    const QByteArray bytes = qUncompress(image_packed_);
    QImage unpacked(natural_, image_format_);
    if (unpacked.isNull() || bytes.size() != unpacked.sizeInBytes()) return false;
    std::memcpy(unpacked.bits(), bytes.constData(), std::size_t(bytes.size()));
    unpacked.setDevicePixelRatio(image_ratio_);
    image_ = std::move(unpacked);
    image_packed_ = {};
    return true;
}

QImage Image::qimage() const {
    // A picture without another way to draw it is never packed: its raster is read as it is.
    if (!redraw_) return image_;
    std::unique_lock lock(sizes_mu_);
    bool changed = unpack_first();
    if (on_demand_ && !natural_tried_ && !natural_.isEmpty()) {
        natural_tried_ = true;
        image_ = redraw_(natural_);
        changed = !image_.isNull();
    }
    QImage out = image_;
    lock.unlock();
    if (changed && kept_changed_) kept_changed_(*this);
    return out;
}

QImage Image::raster_for(QSize pixels, double device_ratio) const {
    if (!redraw_ || pixels.isEmpty() || pixels == natural_) return qimage();
    // Beyond the largest raster a decoded picture may have, the screen gets a stretched one.
    if (pixels.width() > kMaxRasterSide || pixels.height() > kMaxRasterSide) return qimage();
    std::unique_lock lock(sizes_mu_);
    auto it = std::find_if(sizes_.begin(), sizes_.end(), [&](const Kept& kept) {
        return kept.size == pixels && kept.ratio == device_ratio;
    });
    if (it != sizes_.end()) {
        std::rotate(it, it + 1, sizes_.end());
        Kept& kept = sizes_.back();
        if (kept.packed.isEmpty()) return kept.image;
        const QByteArray bytes = qUncompress(kept.packed);
        QImage unpacked(kept.size, kept.format);
        if (!unpacked.isNull() && bytes.size() == unpacked.sizeInBytes()) {
            std::memcpy(unpacked.bits(), bytes.constData(), std::size_t(bytes.size()));
            unpacked.setDevicePixelRatio(kept.ratio);
            kept.image = unpacked;
            kept.packed = {};
            lock.unlock();
            if (kept_changed_) kept_changed_(*this);
            return unpacked;
        }
        sizes_.pop_back();  // cannot happen short of memory: drawn afresh below
    }
    QImage drawn = redraw_(pixels);
    if (drawn.isNull()) {
        if (on_demand_) return QImage();
        lock.unlock();
        return qimage();
    }
    drawn.setDevicePixelRatio(device_ratio);
    // A box drawn at a few sizes (a window resized across a scale change, an animation) keeps
    // only the latest few.
    constexpr std::size_t kKeptSizes = 3;
    if (sizes_.size() >= kKeptSizes) sizes_.erase(sizes_.begin());
    sizes_.push_back({drawn, {}, pixels, device_ratio, drawn.format()});
    lock.unlock();
    // Told without the lock held: the cache asks for the bytes under its own lock.
    if (kept_changed_) kept_changed_(*this);
    return drawn;
}

bool Image::holds_raster_for(QSize pixels, double device_ratio) const {
    if (!redraw_) return true;
    const bool first = pixels.isEmpty() || pixels == natural_ || pixels.width() > kMaxRasterSide ||
                       pixels.height() > kMaxRasterSide;
    // Held while a raster is being drawn: what asks does not wait for it, and draws no other.
    std::unique_lock lock(sizes_mu_, std::try_to_lock);
    if (!lock.owns_lock()) return true;
    if (first) return !on_demand_ || natural_tried_;
    return std::any_of(sizes_.begin(), sizes_.end(), [&](const Kept& kept) {
        return kept.size == pixels && kept.ratio == device_ratio;
    });
}

std::size_t Image::held_bytes() const {
    std::lock_guard lock(sizes_mu_);
    auto bytes = image_packed_.isEmpty() ? std::size_t(image_.sizeInBytes())
                                         : std::size_t(image_packed_.size());
    for (const Kept& kept : sizes_) bytes += kept.bytes();
    return bytes;
}

bool Image::pack_kept_sizes() const {
    std::lock_guard lock(sizes_mu_);
    bool packed = false;
    if (redraw_ && !image_.isNull()) {
        QByteArray bytes = qCompress(image_.constBits(), qsizetype(image_.sizeInBytes()), 1);
        if (!bytes.isEmpty() && bytes.size() < image_.sizeInBytes() && image_.size() == natural_) {
            bytes.squeeze();
            image_packed_ = std::move(bytes);
            image_format_ = image_.format();
            image_ratio_ = image_.devicePixelRatio();
            image_ = QImage();
            packed = true;
        }
    }
    for (Kept& kept : sizes_) {
        if (!kept.packed.isEmpty() || kept.image.isNull()) continue;
        // The fastest level: the pictures packed are drawn shapes, mostly runs of one colour.
        QByteArray bytes = qCompress(kept.image.constBits(), qsizetype(kept.image.sizeInBytes()), 1);
        if (bytes.isEmpty() || bytes.size() >= kept.image.sizeInBytes()) continue;
        bytes.squeeze();  // zlib's room for the worst case, the size of the pixels, goes
        kept.packed = std::move(bytes);
        kept.image = QImage();
        packed = true;
    }
    return packed;
}

std::size_t held_bytes(const Image& image) { return image.held_bytes(); }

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
    if (auto hit = cache.get(key)) return hit;
    const char* format = qt_image_format(bytes);
    if (!format) return std::unexpected("image is not PNG, JPEG, WebP or GIF");
    QByteArray data(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);  // else every plugin is still asked first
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
    auto ref = std::make_shared<const Image>(
        std::move(*img), [svg = std::string(svg), draw](QSize pixels) -> QImage {
            auto document = SvgDocument::parse(svg);
            return document ? draw(*document, pixels).value_or(QImage()) : QImage();
        },
        [key](const Image& kept) { svg_cache().recount(key, kept); });
    cache.put(key, ref);
    return ref;
}

void draw_picture(QPainter& p, const QRectF& target, const Image& img) {
    const double ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    if (!img.is_vector() || (ratio == 1.0 && !img.draws_on_demand())) {
        p.drawImage(target, img.qimage());
        return;
    }
    const QRectF covered = p.combinedTransform().mapRect(target);
    const QSize pixels(int(std::lround(covered.width() * ratio)),
                       int(std::lround(covered.height() * ratio)));
    p.drawImage(target, img.raster_for(pixels, ratio));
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
