// glib headers use `signals` as a name, which Qt defines as a macro: they come first.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "ui/svg/svg_document.hpp"
#include "ui/svg/svg_painted.hpp"
#include "ui/svg/svg_text_path.hpp"
#include "core/system_library.hpp"

#include <optional>

namespace ui {

namespace {

// librsvg with cairo, pango and the rest it pulls in (about 9 MB resident) loads with the first
// document the painter does not draw; every function is reached through the library's handle.
struct RsvgLibrary {
    // Each pointer takes its type from the header's own declaration, so a call with wrong
    // arguments fails to compile. The operand of decltype is never evaluated, so naming a function
    // here does not make the program link against its library.
    decltype(&g_memory_input_stream_new_from_data) memory_stream = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&rsvg_handle_new_from_stream_sync) handle_from_stream = nullptr;
    decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsic_pixels = nullptr;
    decltype(&rsvg_handle_get_intrinsic_dimensions) intrinsic_dimensions = nullptr;
    decltype(&rsvg_handle_render_document) render_document = nullptr;
    decltype(&cairo_image_surface_create_for_data) surface_for_data = nullptr;
    decltype(&cairo_surface_flush) surface_flush = nullptr;
    decltype(&cairo_surface_destroy) surface_destroy = nullptr;
    decltype(&cairo_create) create = nullptr;
    decltype(&cairo_scale) scale = nullptr;
    decltype(&cairo_destroy) destroy = nullptr;
};

// The result can be null, which parse() checks before it uses any pointer. A member added to the
// struct also needs a resolve line here, or it keeps its null default.
const RsvgLibrary* rsvg_library() {
    return core::load_system_library<RsvgLibrary>(
        "librsvg-2.so.2", "SVG pictures cannot be drawn", [](RsvgLibrary& lib, auto resolve) {
            resolve(lib.memory_stream, "g_memory_input_stream_new_from_data");
            resolve(lib.object_unref, "g_object_unref");
            resolve(lib.error_free, "g_error_free");
            resolve(lib.handle_from_stream, "rsvg_handle_new_from_stream_sync");
            resolve(lib.intrinsic_pixels, "rsvg_handle_get_intrinsic_size_in_pixels");
            resolve(lib.intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions");
            resolve(lib.render_document, "rsvg_handle_render_document");
            resolve(lib.surface_for_data, "cairo_image_surface_create_for_data");
            resolve(lib.surface_flush, "cairo_surface_flush");
            resolve(lib.surface_destroy, "cairo_surface_destroy");
            resolve(lib.create, "cairo_create");
            resolve(lib.scale, "cairo_scale");
            resolve(lib.destroy, "cairo_destroy");
        });
}

// Takes over `error`: the text is copied out before the error is freed, so callers must not touch
// it afterwards. A null error gives `otherwise`.
std::string take_message(const RsvgLibrary& lib, GError* error, const char* otherwise) {
    std::string msg = error ? error->message : otherwise;
    if (error) lib.error_free(error);
    return msg;
}

}  // namespace

// Holds one of two states after a successful parse: `painted` is set and both pointers are null,
// or `painted` is empty and both pointers are set. The other methods choose their path by
// `painted` alone.
struct SvgDocument::Handle {
    std::optional<PaintedSvg> painted;
    const RsvgLibrary* lib = nullptr;
    RsvgHandle* rsvg = nullptr;
    ~Handle() {
        // parse() sets `lib` before it creates `rsvg`, so a non-null `rsvg` implies a usable
        // `lib`. A parse that fails earlier leaves `rsvg` null and releases nothing.
        if (rsvg) lib->object_unref(rsvg);
    }
};

SvgDocument::SvgDocument(std::unique_ptr<Handle> h) : handle_(std::move(h)) {}
// Defaulted here rather than in the header because deleting a Handle needs its complete type. A
// moved-from document has a null `handle_`, so it may only be destroyed or assigned to.
SvgDocument::~SvgDocument() = default;
SvgDocument::SvgDocument(SvgDocument&&) noexcept = default;
SvgDocument& SvgDocument::operator=(SvgDocument&&) noexcept = default;

std::expected<SvgDocument, std::string> SvgDocument::parse(std::string_view svg,
                                                           SvgRenderer renderer) {
    if (svg.empty()) return std::unexpected("SVG is empty");
    auto h = std::make_unique<Handle>();
    if (renderer == SvgRenderer::Any) {
        // An empty result is no error: the same text goes on to librsvg. With SvgRenderer::Full
        // this attempt is skipped.
        h->painted = PaintedSvg::read(svg);
        if (h->painted) return SvgDocument(std::move(h));
    }
    h->lib = rsvg_library();
    if (h->lib == nullptr) return std::unexpected("SVG could not be read: librsvg is missing");
    const RsvgLibrary& lib = *h->lib;
    // librsvg draws no text on a path: such text is laid out here first.
    std::optional<std::string> laid_out = lay_out_text_on_paths(svg);
    // `svg` now views the string inside `laid_out`, which therefore has to stay alive until the
    // stream has been read.
    if (laid_out) svg = *laid_out;
    // The stream borrows these bytes without copying them, and the null last argument means it
    // will not free them.
    GInputStream* stream = lib.memory_stream(svg.data(), gssize(svg.size()), nullptr);
    GError* error = nullptr;
    h->rsvg = lib.handle_from_stream(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    // The synchronous read is over, whether it worked or not, so this reference can go before the
    // result is checked.
    lib.object_unref(stream);
    if (!h->rsvg)
        return std::unexpected("SVG could not be read: " +
                               take_message(lib, error, "unknown error"));
    return SvgDocument(std::move(h));
}

bool SvgDocument::drawn_by_painter() const { return handle_->painted.has_value(); }

Size SvgDocument::intrinsic_size() const {
    if (handle_->painted) return handle_->painted->intrinsic_size();
    const RsvgLibrary& lib = *handle_->lib;
    double w = 0, h = 0;
    // Fails when width or height cannot be turned into pixels, as with percentages. A view box of
    // "0 0 24 16" and no width or height then gives 24 by 16 below.
    if (lib.intrinsic_pixels(handle_->rsvg, &w, &h)) return {float(w), float(h)};
    gboolean has_w = false, has_h = false, has_box = false;
    RsvgLength lw{}, lh{};
    RsvgRectangle box{};
    lib.intrinsic_dimensions(handle_->rsvg, &has_w, &lw, &has_h, &lh, &has_box, &box);
    if (has_box) return {float(box.width), float(box.height)};
    return {0, 0};
}

namespace {
std::expected<void, std::string> render(const RsvgLibrary& lib, RsvgHandle* rsvg, QImage& target,
                                        double scale_x, double scale_y, RsvgRectangle viewport) {
    // Cairo draws straight into the image's memory, with Qt's row length as the stride. The
    // non-const bits() first detaches the image from any copies sharing its pixels. Nothing is
    // cleared, so the document is composited over what `target` already holds.
    cairo_surface_t* surface =
        lib.surface_for_data(target.bits(), CAIRO_FORMAT_ARGB32, target.width(), target.height(),
                             int(target.bytesPerLine()));
    cairo_t* cr = lib.create(surface);
    // The scale applies to the viewport too, which is thus in unscaled units: a 24 by 24 viewport
    // at scale 2 covers 48 by 48 pixels.
    lib.scale(cr, scale_x, scale_y);
    GError* error = nullptr;
    bool ok = lib.render_document(rsvg, cr, &viewport, &error);
    // Cleanup comes before the result is tested, so a failed render releases everything as well.
    // The flush completes pending drawing before Qt reads the pixels.
    lib.destroy(cr);
    lib.surface_flush(surface);
    lib.surface_destroy(surface);
    if (!ok)
        return std::unexpected("SVG could not be drawn: " +
                               take_message(lib, error, "unknown error"));
    return {};
}
}  // namespace

std::expected<void, std::string> SvgDocument::draw(QImage& target, double scale_x,
                                                   double scale_y) const {
    Size size = intrinsic_size();
    // The viewport is the unscaled intrinsic size, so the factors alone decide how many pixels are
    // covered.
    return draw_into(target, scale_x, scale_y, {0, 0, double(size.width), double(size.height)});
}

std::expected<void, std::string> SvgDocument::draw_fitted(QImage& target) const {
    // With a scale of 1 the viewport is in target pixels, and the intrinsic size plays no part.
    return draw_into(target, 1, 1, {0, 0, double(target.width()), double(target.height())});
}

std::expected<void, std::string> SvgDocument::draw_into(QImage& target, double scale_x,
                                                        double scale_y,
                                                        const QRectF& viewport) const {
    // Cairo's ARGB32 is premultiplied too, so render() can hand over the pixels unconverted. A
    // null image has an invalid format and is turned away here as well.
    if (target.format() != QImage::Format_ARGB32_Premultiplied)
        return std::unexpected("target is not ARGB32");
    if (handle_->painted) {
        handle_->painted->draw(target, scale_x, scale_y, viewport);
        return {};
    }
    return render(*handle_->lib, handle_->rsvg, target, scale_x, scale_y,
                  {viewport.x(), viewport.y(), viewport.width(), viewport.height()});
}

}  // namespace ui
