#pragma once

// Words of a drawn text element counted by their ink, as a reader tells them apart: a paragraph
// whose spaces were lost reads as fewer words.

#include <QImage>
#include <algorithm>
#include <cmath>

#include "ui/element.hpp"
#include "ui/text/text.hpp"

namespace test_support {

// Spans of columns with ink down to each line's baseline (so underlines join nothing), split
// where at least three blank columns lie; at these sizes letters stand at most 2 px apart, words
// at least 3. The element's bounds are in the picture's pixels; `until` ends the count early.
inline int ink_words(const QImage& img, const ui::Element& text, float until = 1e9f) {
    ui::TextStyle style;
    text.style.text.apply_to(style);
    const ui::Rect& r = text.layout.bounds;
    const float line = ui::line_height_px(style);
    const float baseline = ui::shared_text_measurer().first_baseline(text.runs, style, r.width);
    const QRgb paper = img.pixel(int(r.x) + 1, int(r.y) + 1);
    auto ink = [&](int x, int y) { return std::abs(qGray(img.pixel(x, y)) - qGray(paper)) > 30; };
    int words = 0, blank = 3;
    for (int x = int(r.x); x < int(std::min(r.right(), until)); ++x) {
        bool any = false;
        for (float top = r.y; top < r.bottom() - 1 && !any; top += line)
            for (int y = int(top); y <= int(top + baseline) && !any; ++y) any = ink(x, y);
        if (!any) {
            ++blank;
            continue;
        }
        if (blank >= 3) ++words;
        blank = 0;
    }
    return words;
}

}  // namespace test_support
