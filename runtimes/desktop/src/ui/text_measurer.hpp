#pragma once

// How the layout engine and the lengths it resolves ask a text's size. The text room implements
// it and the layout reads it, so it lies in ui/'s base, which both include, and neither of the
// two rooms includes the other.

#include <span>
#include <vector>

#include "ui/element.hpp"

namespace ui {

// A text a layout is about to measure: its runs, in a style, at most max_width wide.
struct TextQuery {
    const std::vector<TextRun>* runs = nullptr;
    const TextStyle* style = nullptr;
    float max_width = 0;
};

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
    // The texts the layout is about to measure, many at once (a long column's rows): a measurer
    // may work their answers out together, so long as each call then answers as it would have.
    virtual void measure_ahead(std::span<const TextQuery> queries) { (void)queries; }
    // Whether measuring ahead would work out any of these texts, a few of such a batch: not for a
    // measurer that never measures ahead, nor where it keeps the answers already (a page rebuilt
    // with the same rows), so the layout spares itself the batch.
    virtual bool would_measure_ahead(std::span<const TextQuery> some) {
        (void)some;
        return false;
    }
};

}  // namespace ui
