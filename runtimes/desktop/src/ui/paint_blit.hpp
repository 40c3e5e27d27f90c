#pragma once

// Kept pictures written straight into the image a painter draws on. Qt blends a picture drawn at
// its size through its span machinery, at a cost per call and per row that the thin edges and
// corners of a box, or the rows of a line of text, pay mostly for nothing; written from the runs
// of each row that change anything, a copy costs what its pixels cost.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

namespace ui {

// The runs of a premultiplied 32-bit picture's rows that a source-over copy changes: opaque
// pixels written, partly covered ones blended; transparent ones left out, and those in
// `left_out` (a middle of one colour its caller fills apart). A run of one pixel value throughout
// is written from that value without reading the picture, and rows that repeat the row above
// them (a box's straight sides, a shadow's stretched edge) are written a column at a time.
class PixelRuns {
public:
    PixelRuns() = default;
    explicit PixelRuns(const QImage& picture, const QRect& left_out = {});
    // The runs of an opaque picture copied onto pixels known to hold `held`: each row's pixels
    // from the first to the last that differ from it, the rest of the copy changing nothing.
    static PixelRuns over(const QImage& picture, QRgb held);

    // Writes `picture`, the one the runs were made from, with its top-left at `at` into `target`
    // within `clip` (device pixels), as Qt's raster engine blends it source-over at full opacity:
    // each pixel the picture's plus the target's times one minus the picture's alpha, rounded as
    // Qt rounds. `target` is the image a painter is drawing on (see copy_target): written in
    // place, where the painter writes, never detached.
    void blend(const QImage& picture, const QImage& target, QPoint at, const QRect& clip) const;

    std::size_t bytes() const { return runs_.size() * sizeof(Run) + rows_.size() * sizeof(Row); }

    enum class Kind : std::uint8_t {
        copy,        // opaque pixels, written as they stand
        blend,       // partly covered pixels, blended
        fill,        // one opaque pixel value throughout
        blend_one,   // one partly covered pixel value throughout
    };
    struct Run {
        int x = 0, length = 0;
        QRgb pixel = 0;  // every pixel of a fill or blend_one run
        Kind kind = Kind::copy;
    };

private:
    struct Row {
        int first = 0;   // the index of the row's first run
        int repeat = 1;  // how many rows from this one on have its runs and pixels
    };
    void start_row() { rows_.push_back({int(runs_.size()), 1}); }
    void add_run(const QRgb* row, int x, int length, bool opaque);
    // Closes the table: the rows' repeats, and one row past the last.
    void finish(const QImage& picture);

    std::vector<Run> runs_;
    std::vector<Row> rows_;  // each row's, and one past the last row's first run
};

// Writes the opaque pixel `value` over `area` of `target` (device pixels, cut to the image), in
// place as blend does: what the raster engine leaves filling that rectangle with an opaque colour
// at full opacity, without the spans it makes a row at a time at a cost per row.
void fill_pixels(const QImage& target, const QRect& area, QRgb value);

// Whether every pixel of `area` (inside the image) holds `value`.
bool holds(const QImage& image, const QRect& area, QRgb value);

// Source-over of a premultiplied pixel onto another with the rounding of Qt's raster engine.
inline QRgb blend_over(QRgb source, QRgb target) {
    const std::uint32_t a = 255 - qAlpha(source);
    std::uint32_t rb = (target & 0xff00ff) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    std::uint32_t ag = ((target >> 8) & 0xff00ff) * a;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return source + (rb | ag);
}

}  // namespace ui
