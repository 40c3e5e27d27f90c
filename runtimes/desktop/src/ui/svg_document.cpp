// glib headers use `signals` as a name, which Qt defines as a macro: they come first.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "ui/svg_document.hpp"
#include "ui/svg_text_path.hpp"

namespace ui {

// Holds one reference to the librsvg handle and drops it on destruction, so each document releases
// its parsed data exactly once.
struct SvgDocument::Handle {
    RsvgHandle* rsvg = nullptr;
    ~Handle() {
        if (rsvg) g_object_unref(rsvg);
    }
};

namespace {
// Takes ownership of `error`: the message is copied out before the error that holds it is freed,
// and `otherwise` serves when there is none.
std::string take_message(GError* error, const char* otherwise) {
    std::string msg = error ? error->message : otherwise;
    if (error) g_error_free(error);
    return msg;
}
}  // namespace

SvgDocument::SvgDocument(std::unique_ptr<Handle> h) : handle_(std::move(h)) {}
// Defaulted here, where Handle is complete, because unique_ptr needs the full type to delete it. A
// moved-from document has a null handle_ and must not be measured or drawn.
SvgDocument::~SvgDocument() = default;
SvgDocument::SvgDocument(SvgDocument&&) noexcept = default;
SvgDocument& SvgDocument::operator=(SvgDocument&&) noexcept = default;

std::expected<SvgDocument, std::string> SvgDocument::parse(std::string_view svg) {
    if (svg.empty()) return std::unexpected("SVG is empty");
    // librsvg draws no text on a path: such text is laid out here first.
    std::optional<std::string> laid_out = lay_out_text_on_paths(svg);
    // From here `svg` views the bytes of `laid_out`, which must live until the read below ends:
    // the memory stream borrows them without a copy.
    if (laid_out) svg = *laid_out;
    GInputStream* stream =
        g_memory_input_stream_new_from_data(svg.data(), gssize(svg.size()), nullptr);
    GError* error = nullptr;
    RsvgHandle* rsvg =
        rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    // Released before the check, so a failed parse frees the stream too.
    g_object_unref(stream);
    if (!rsvg)
        return std::unexpected("SVG could not be read: " + take_message(error, "unknown error"));
    auto h = std::make_unique<Handle>();
    h->rsvg = rsvg;
    return SvgDocument(std::move(h));
}

Size SvgDocument::intrinsic_size() const {
    double w = 0, h = 0;
    // Fails when width and height give no pixel size, as with percentages; a view box of 0 0 24 12
    // then yields 24 x 12.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle_->rsvg, &w, &h))
        return {float(w), float(h)};
    gboolean has_w = false, has_h = false, has_box = false;
    RsvgLength lw{}, lh{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle_->rsvg, &has_w, &lw, &has_h, &lh, &has_box, &box);
    if (has_box) return {float(box.width), float(box.height)};
    return {0, 0};
}

namespace {
std::expected<void, std::string> render(RsvgHandle* rsvg, QImage& target, double scale_x,
                                        double scale_y, RsvgRectangle viewport) {
    // Cairo's ARGB32 is premultiplied and shares this layout, so it can draw straight into the
    // image's memory.
    if (target.format() != QImage::Format_ARGB32_Premultiplied)
        return std::unexpected("target is not ARGB32");
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(target.bits(), CAIRO_FORMAT_ARGB32, target.width(),
                                            target.height(), int(target.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    // The viewport is in units before scaling: 24 x 12 at scale 2 covers 48 x 24 pixels.
    cairo_scale(cr, scale_x, scale_y);
    GError* error = nullptr;
    bool ok = rsvg_handle_render_document(rsvg, cr, &viewport, &error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (!ok)
        return std::unexpected("SVG could not be drawn: " + take_message(error, "unknown error"));
    return {};
}
}  // namespace

std::expected<void, std::string> SvgDocument::draw(QImage& target, double scale_x,
                                                   double scale_y) const {
    Size size = intrinsic_size();
    return render(handle_->rsvg, target, scale_x, scale_y,
                  {0, 0, double(size.width), double(size.height)});
}

std::expected<void, std::string> SvgDocument::draw_fitted(QImage& target) const {
    // The viewport is already in target pixels, so the scale stays 1 and librsvg does the fitting.
    return render(handle_->rsvg, target, 1, 1,
                  {0, 0, double(target.width()), double(target.height())});
}

}  // namespace ui
