#pragma once

// Decoded images shared by reference, a vector picture drawn at the pixels each screen shows it
// at. Pictures are made from their bytes in ui/decode/image_decode.hpp.

#include <QImage>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ui_handles.hpp"
#include "ui/style.hpp"

class QPainter;
class QRectF;

namespace ui {

// Draws a vector picture afresh into a raster of the given pixels, fitted as the first raster was.
using Redraw = std::function<QImage(QSize pixels)>;
class Image;
// Told when a vector picture keeps or lets go of a size, so a cache holding it counts its bytes.
using KeptChanged = std::function<void(const Image&)>;

class Image {
public:
    explicit Image(QImage img) : image_(std::move(img)), natural_(image_.size()) {}
    // A vector picture: `img` is its raster for a screen of ratio 1, `redraw` draws it at any other
    // size.
    Image(QImage img, Redraw redraw, KeptChanged kept_changed = {})
        : image_(std::move(img)),
          natural_(image_.size()),
          redraw_(std::move(redraw)),
          kept_changed_(std::move(kept_changed)) {}
    // A vector picture drawn only when a screen shows it, at the pixels its box covers there, so
    // building a page draws nothing and no size is drawn that is not shown. `natural` is the size
    // its raster would have (its layout size); qimage() draws that raster on first use.
    Image(QSize natural, Redraw redraw, KeptChanged kept_changed = {})
        : natural_(natural),
          on_demand_(true),
          redraw_(std::move(redraw)),
          kept_changed_(std::move(kept_changed)) {}
    // The raster for a screen of ratio 1, unpacked first where a page left had it packed.
    QImage qimage() const;
    Size natural_size() const { return {float(natural_.width()), float(natural_.height())}; }
    bool is_vector() const { return bool(redraw_); }
    // Drawn at the pixels its box covers on every screen, ratio 1 included.
    bool draws_on_demand() const { return on_demand_; }
    // Nothing to draw: no raster and no way to make one.
    bool empty() const { return natural_.isEmpty(); }

    // The raster to draw into `pixels` pixels of a screen of `device_ratio`: a vector picture
    // drawn at exactly that size and tagged with the ratio (a few kept per picture), else the one
    // raster there is.
    QImage raster_for(QSize pixels, double device_ratio) const;
    // Whether raster_for(pixels, device_ratio) would hand over a raster drawn already (or being
    // drawn now, which it does not wait for), without drawing anything.
    bool holds_raster_for(QSize pixels, double device_ratio) const;

    // The bytes of pixels this picture holds: its raster and the other sizes it keeps (packed
    // ones at their packed size).
    std::size_t held_bytes() const;

    // Packs a vector picture's rasters, the first one and the other sizes it keeps, into
    // compressed bytes, for a picture no window shows now: a page left holds its pictures at a
    // fraction of their pixels, and a raster asked for again is unpacked in a millisecond or two
    // where drawing it afresh takes tens. True when anything was packed. Safe beside any other
    // thread's use of the picture.
    bool pack_kept_sizes() const;

private:
    // One other size a vector picture keeps: its pixels, or them compressed while no window
    // draws it.
    struct Kept {
        QImage image;
        QByteArray packed;
        QSize size;
        double ratio = 1;
        QImage::Format format = QImage::Format_Invalid;
        std::size_t bytes() const {
            return packed.isEmpty() ? std::size_t(image.sizeInBytes()) : std::size_t(packed.size());
        }
    };

    // Unpacks the first raster where it was packed; under sizes_mu_. True when it did.
    bool unpack_first() const;

    mutable QImage image_;  // drawn on first use when the picture draws on demand
    // The first raster packed (image_ then null), and what unpacking it needs.
    mutable QByteArray image_packed_;
    mutable QImage::Format image_format_ = QImage::Format_Invalid;
    mutable double image_ratio_ = 1;
    QSize natural_;
    bool on_demand_ = false;
    mutable bool natural_tried_ = false;  // under sizes_mu_
    Redraw redraw_;
    KeptChanged kept_changed_;
    mutable std::mutex sizes_mu_;
    mutable std::vector<Kept> sizes_;  // most recent last
};

// The box of an image whose raster is not decoded yet, where its width and height are auto.
inline constexpr Size kImagePlaceholderSize{300, 150};

// Rasters above this many encoded bytes are refused before decoding.
inline constexpr std::size_t kMaxEncodedImageBytes = 25u * 1024 * 1024;
// SVG sources above this size and rasters above this many pixels per side are refused.
inline constexpr std::size_t kMaxSvgBytes = 4u * 1024 * 1024;
inline constexpr int kMaxRasterSide = 8192;
// Each of the shared caches (decoded rasters, rasterised SVG) keeps at most this many bytes of
// pixels, besides at most 256 entries.
inline constexpr std::size_t kMaxCachedImageBytes = 64u * 1024 * 1024;

// Draws `img` into `target` (painter coordinates): a vector picture at the pixels `target` covers
// on a screen whose device pixel ratio is not 1.
void draw_picture(QPainter& p, const QRectF& target, const Image& img);

// Where an image of natural size src lands inside box when fitted.
Rect fit_rect(Size src, const Rect& box, ImageFit fit);

}  // namespace ui
