// glib headers use `signals` as a name, which Qt defines as a macro: they come first.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "ui/image.hpp"
#include "ui/svg_text_path.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>

namespace ui {

namespace {

// Bounded caches: the least recently inserted entry goes first once full.
template <class Key>
class SharedCache {
public:
    explicit SharedCache(std::size_t cap) : cap_(cap) {}
    ImageRef get(const Key& k) {
        std::lock_guard lock(mu_);
        auto it = map_.find(k);
        return it == map_.end() ? nullptr : it->second;
    }
    void put(const Key& k, ImageRef v) {
        std::lock_guard lock(mu_);
        if (map_.size() >= cap_) map_.clear();
        map_[k] = std::move(v);
    }

private:
    std::size_t cap_;
    std::mutex mu_;
    std::map<Key, ImageRef> map_;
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
    // librsvg draws no text on a path: such text is laid out here first. The cache keeps the
    // caller's text as its key.
    std::optional<std::string> laid_out = lay_out_text_on_paths(svg);
    if (laid_out) svg = *laid_out;

    // Without a base file, librsvg resolves no relative references, and the flags below keep it
    // from loading anything else; external images and stylesheets simply do not appear.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(svg.data(), gssize(svg.size()), nullptr);
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (!handle) {
        std::string msg = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected("SVG could not be read: " + msg);
    }
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        img.bits(), CAIRO_FORMAT_ARGB32, width, height, int(img.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(width), double(height)};
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    if (!ok) {
        std::string msg = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected("SVG could not be drawn: " + msg);
    }
    auto ref = std::make_shared<const Image>(std::move(img));
    cache.put(key, ref);
    return ref;
}

std::optional<Size> svg_intrinsic_size(std::string_view svg) {
    if (svg.empty() || svg.size() > kMaxSvgBytes) return std::nullopt;
    GInputStream* stream =
        g_memory_input_stream_new_from_data(svg.data(), gssize(svg.size()), nullptr);
    RsvgHandle* handle =
        rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(stream);
    if (!handle) return std::nullopt;
    double w = 0, h = 0;
    std::optional<Size> size;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) {
        size = Size{float(w), float(h)};
    } else {
        gboolean has_w = false, has_h = false, has_box = false;
        RsvgLength lw{}, lh{};
        RsvgRectangle box{};
        rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
        if (has_box && box.width > 0 && box.height > 0)
            size = Size{float(box.width), float(box.height)};
    }
    g_object_unref(handle);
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
