#pragma once

// SVG drawn with Qt's own painter: the shapes, strokes, fills, opacities, transforms, gradients,
// clip paths, dashes and plain text that icons and the program's own maps and charts are made of.
// The full SVG renderer and the libraries it pulls in (about 9 MB resident) are then needed only by
// the first picture outside that set, which most sessions never show. Reading refuses every document it could not draw as the full renderer
// would, so the caller hands those to it rather than drawing them wrong.

#include <QImage>
#include <QRectF>
#include <memory>
#include <optional>
#include <string_view>

#include "ui/geometry.hpp"

namespace ui {

class PaintedSvg {
public:
    // The document when every element, attribute and value in it is one this draws: a root <svg>
    // with a view box and, if any, a width and height in pixels; <g>, <path>, <rect>, <circle>,
    // <ellipse>, <line>, <polyline>, <polygon>, <text> of one run, <defs>, <title>, <desc>,
    // <linearGradient> and <radialGradient> with their <stop>s as fills and strokes, and <clipPath>
    // of shapes. Nothing otherwise.
    static std::optional<PaintedSvg> read(std::string_view svg);

    // Its width and height in pixels, else its view box's.
    Size intrinsic_size() const;

    // Draws the view box fitted into `viewport` (centred, aspect kept, clipped to it) over what
    // `target` holds, with everything scaled by `scale_x` and `scale_y` first.
    void draw(QImage& target, double scale_x, double scale_y, const QRectF& viewport) const;

    struct Tree;

private:
    explicit PaintedSvg(std::shared_ptr<const Tree> tree) : tree_(std::move(tree)) {}
    std::shared_ptr<const Tree> tree_;
};

}  // namespace ui
