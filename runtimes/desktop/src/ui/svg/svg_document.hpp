#pragma once

// One parsed SVG document, drawn at a chosen scale into a pixel buffer. The callers choose sizes,
// caps and caching; this only parses and draws: plain documents (icons) with Qt's painter, every
// other one with librsvg, loaded with the first such document and given no base file, so nothing
// outside the document is ever loaded. Its folder holds the SVG side of the toolkit: this parser,
// the painter-drawn subset, text on paths and the cached rasters.

#include <QImage>
#include <QRectF>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace ui {

// Who draws a document: the painter where it can, else librsvg; or librsvg always.
enum class SvgRenderer { Any, Full };

class SvgDocument {
public:
    static std::expected<SvgDocument, std::string> parse(std::string_view svg,
                                                         SvgRenderer renderer = SvgRenderer::Any);
    ~SvgDocument();
    SvgDocument(SvgDocument&&) noexcept;
    SvgDocument& operator=(SvgDocument&&) noexcept;

    // The document's own size in px: its width and height, else its view box; zero when it
    // states neither.
    Size intrinsic_size() const;
    // Draws the document scaled by `scale_x` and `scale_y`, anchored at the top-left corner of
    // `target`.
    std::expected<void, std::string> draw(QImage& target, double scale_x, double scale_y) const;
    // Draws the document fitted into the whole of `target`, as its view box and aspect rules say.
    std::expected<void, std::string> draw_fitted(QImage& target) const;
    // Whether Qt's painter draws it (librsvg otherwise).
    bool drawn_by_painter() const;

private:
    std::expected<void, std::string> draw_into(QImage& target, double scale_x, double scale_y,
                                               const QRectF& viewport) const;
    struct Handle;
    explicit SvgDocument(std::unique_ptr<Handle> h);
    std::unique_ptr<Handle> handle_;
};

}  // namespace ui
