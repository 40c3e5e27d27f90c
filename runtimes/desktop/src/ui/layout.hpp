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

// Recomputes window bounds after scroll offsets changed, without measuring again.
void update_bounds(Element& root);
// The same for what one scroll area holds, after its own offset moved: only the boxes below it
// change.
void update_bounds_below(Element& area);

}  // namespace ui
