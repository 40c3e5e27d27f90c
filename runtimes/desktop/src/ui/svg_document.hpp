#pragma once

// One parsed SVG document, drawn at a chosen scale into a pixel buffer. The callers choose sizes,
// caps and caching; this only parses and draws (librsvg, with no base file, so nothing outside
// the document is ever loaded).

#include <QImage>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace ui {

class SvgDocument {
public:
    static std::expected<SvgDocument, std::string> parse(std::string_view svg);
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

private:
    struct Handle;
    explicit SvgDocument(std::unique_ptr<Handle> h);
    std::unique_ptr<Handle> handle_;
};

}  // namespace ui
