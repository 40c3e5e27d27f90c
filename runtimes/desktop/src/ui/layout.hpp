#pragma once

// The layout engine: CSS flexbox and grid for the subset the pages use, absolute positioning with
// insets, scroll containers and text leaves. Pure: it reads styles and writes each element's
// LayoutBox; text is measured through the TextMeasurer interface.

#include <vector>

#include "ui/element.hpp"

namespace ui {

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Size of the runs laid out at most max_width wide: kInfinity gives the max-content size,
    // 0 the min-content size (widest unbreakable piece). Honours nowrap and line clamp.
    virtual Size measure(const std::vector<TextRun>& runs, const TextStyle& style, float max_width) = 0;
    // Distance from the top of the text to the baseline of its first line, laid out at most
    // max_width wide. Without font metrics: the bottom of the text.
    virtual float first_baseline(const std::vector<TextRun>& runs, const TextStyle& style,
                                 float max_width) {
        return measure(runs, style, max_width).height;
    }
};

// Lays out the tree in a viewport. The root fills the viewport unless its style sets a size.
void layout(Element& root, Size viewport, TextMeasurer& text, const TextStyle& base = {});

// The same, but a column of many rows in a scroll area may be laid out only from its top to
// about three screens past its view, the rows after standing at the mean height of those before
// (they are neither measured nor painted where seen). Each further call on the same tree lays out
// `more_rows` more rows of such a column, and the rows the view shows, keeping the first row on
// screen in its place when rows above it were estimated. True while some rows are left for later;
// `layout` lays out all of them.
bool layout_in_part(Element& root, Size viewport, TextMeasurer& text, std::uint32_t more_rows,
                    const TextStyle& base = {});
// Whether the element is a column whose last layout left rows for later.
bool partly_laid_out(const Element& el);

// Recomputes window bounds after scroll offsets changed, without measuring again: every box's.
void update_bounds(Element& root);
// The same for what one scroll area holds, after its own offset moved: only the boxes below it
// change, and the children of a long list only as they are read (see ui/paint.hpp).
void update_bounds_below(Element& area);

}  // namespace ui
