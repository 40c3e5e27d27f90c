// Box alignment (CSS Box Alignment https://www.w3.org/TR/css-align-3/): where a positional
// alignment puts a box in its free space, and how a distributed one spreads the free space
// between boxes, for flex lines and items and grid items.

#include <algorithm>
#include <utility>

#include "ui/layout/layout_internal.hpp"

namespace ui::layout_detail {

Align as_align(Justify j) {
    switch (j) {
        case Justify::End:
            return Align::End;
        case Justify::Center:
            return Align::Center;
        case Justify::WritingStart:
            return Align::WritingStart;
        case Justify::WritingEnd:
            return Align::WritingEnd;
        case Justify::Left:
            return Align::Left;
        case Justify::Right:
            return Align::Right;
        default:
            return Align::Start;
    }
}

bool distributes(Justify j) {
    return j == Justify::SpaceBetween || j == Justify::SpaceAround || j == Justify::SpaceEvenly;
}

// Offset from the flow's start (flex-start) of what a positional alignment places in `free`.
// Overflow keeps `center` and `end` as asked (unsafe, as browsers do) unless `safe` says otherwise.
float flow_offset(Align a, float free, bool reversed, bool horizontal, bool safe) {
    float from_left_or_top = alignment_offset(a, free, reversed, horizontal, safe);
    return reversed ? free - from_left_or_top : from_left_or_top;
}

// Offset from the flow's start of the first item and the space between items for a distribution
// of free space over n items. Overflowing, they fall back as browsers do: space-between to
// flex-start, space-around and space-evenly to a safe centre, which overflowing is the writing
// mode's start (the left or top edge, also in a reversed flow).
std::pair<float, float> distribute_free_space(Justify j, float free, std::size_t n, float gap,
                                              bool reversed, bool horizontal) {
    if (free > 0) {
        if (j == Justify::SpaceBetween && n > 1) return {0.f, gap + free / float(n - 1)};
        if (j == Justify::SpaceAround) return {free / float(n) / 2, gap + free / float(n)};
        if (j == Justify::SpaceEvenly) return {free / float(n + 1), gap + free / float(n + 1)};
    } else if (free < 0 && j != Justify::SpaceBetween) {
        // AD-HOC: browsers fall back to a safe centre; CSS Flexbox §8.2 centres.
        return {flow_offset(Align::WritingStart, free, reversed, horizontal, false), gap};
    }
    return {0.f, gap};
}

}  // namespace ui::layout_detail
