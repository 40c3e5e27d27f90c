#include "ui/image.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui {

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

Rect fit_rect(Size src, const Rect& box, ImageFit fit) {
    if (fit == ImageFit::Fill || src.width <= 0 || src.height <= 0) return box;
    float sx = box.width / src.width, sy = box.height / src.height;
    float s = fit == ImageFit::Contain ? std::min(sx, sy) : std::max(sx, sy);
    float w = src.width * s, h = src.height * s;
    return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
}

}  // namespace ui
