#pragma once

// The layout engine: CSS flexbox and grid for the subset the pages use, absolute positioning with
// insets, scroll containers and text leaves. Pure: it reads styles and writes each element's
// LayoutBox; text is measured through the TextMeasurer interface (ui/text_measurer.hpp), and each
// box keeps the reach and child index the painter defines (ui/paint/paint.hpp). Its folder holds
// the engine's parts (layout_*.cpp, sharing layout_internal.hpp): the rest of the toolkit lays
// out through this header alone.

#include <optional>
#include <span>
#include <vector>

#include "ui/element.hpp"
#include "ui/text_measurer.hpp"

namespace ui {

// Columns with fewer rows are always laid out whole.
inline constexpr std::size_t kLongColumnRows = 2000;

// Lays out the tree in a viewport. The root fills the viewport unless its style sets a size.
void layout(Element& root, Size viewport, TextMeasurer& text, const TextStyle& base = {});

// The same, but a column of many rows in a scroll area may be laid out only around its view,
// from a screen above it to three screens past it, the rows before and after standing at an
// estimated place (they are neither measured nor painted where seen). Each further call on the
// same tree lays out `more_rows` more rows of such a column, both ways from those laid out, and
// the rows the view shows, keeping the first row on screen in its place (or the end of the column
// at the end of the view) as rows around it are measured; a view far from the rows laid out lays
// out the rows there only. A new tree in an area laid out before starts where its view is. True
// while some rows are left for later; `layout` lays out all of them. `partly`, where given, gets
// the columns left in part.
bool layout_in_part(Element& root, Size viewport, TextMeasurer& text, std::uint32_t more_rows,
                    const TextStyle& base = {}, std::vector<const Element*>* partly = nullptr);
// The next slice of the same, for a tree whose styles and viewport are as the last layout_in_part
// of it found them: `more_rows` more rows of each column `partly` names (the columns that layout
// left in part), measured and placed where its next run would place them, the rest of the tree
// left as it is. Updates `partly` and answers whether rows are still left; answers nothing, and
// lays out nothing, where a column cannot go on so (its view left its rows, an item waits to be
// brought into view): layout_in_part then lays out what the view needs.
std::optional<bool> layout_more_rows(TextMeasurer& text, std::uint32_t more_rows,
                                     std::vector<const Element*>& partly);
// Whether the element is a column whose last layout left rows for later.
bool partly_laid_out(const Element& el);

// Recomputes window bounds after scroll offsets changed, without measuring again: every box's.
void update_bounds(Element& root);
// The same for what one scroll area holds, after its own offset moved: only the boxes below it
// change, and the children of a long list only as they are read (see ui/paint/paint.hpp).
void update_bounds_below(Element& area);

}  // namespace ui
