// Baselines (CSS Box Alignment §9 https://www.w3.org/TR/css-align-3/#baseline-rules): the first
// baseline of a laid-out box, found through its content as each formatting context defines it.

#include <algorithm>
#include <optional>
#include <vector>

#include "ui/layout/layout_grid.hpp"

namespace ui::layout_detail {

namespace {

std::optional<float> content_baseline(Engine& e, const Element& el, const TextStyle& inherited) {
    if (el.style.display == Display::None) return std::nullopt;
    const Edges<float>& inset = el.layout.content_inset;
    if (el.has_text()) {
        TextStyle ts = text_style_of(el, inherited);
        float w = std::max(0.f, el.layout.size.width - inset.left - inset.right);
        return inset.top + e.first_baseline(el, ts, w);
    }
    if (el.children.empty()) return std::nullopt;
    const TextStyle& ts = el.style.text.empty() ? inherited : text_style_of(el, inherited);
    if (el.style.display == Display::Block) {
        for (const auto& c : el.children) {
            if (!in_flow(c)) continue;
            if (auto b = laid_out_baseline(e, c, ts)) return c.layout.y + *b;
        }
        return std::nullopt;
    }
    const Element* first = nullptr;
    if (el.style.display == Display::Grid) {
        first = grid_baseline_item(el);
    } else {
        // A flex container: the first item of the line drawn first, or in a row the first one
        // there that takes part in baseline alignment.
        // AD-HOC: the browser takes a reversed flow's items from the end.
        const bool reversed = el.style.direction == FlexDirection::RowReverse ||
                              el.style.direction == FlexDirection::ColumnReverse;
        const bool row = el.style.direction == FlexDirection::Row ||
                         el.style.direction == FlexDirection::RowReverse;
        const std::size_t end = std::min<std::size_t>(el.layout.first_line_end, el.children.size());
        const std::size_t begin = std::min<std::size_t>(el.layout.first_line_begin, end);
        const std::size_t n = end - begin;
        for (std::size_t k = 0; k < n; ++k) {
            const Element& c = el.children[begin + (reversed ? n - 1 - k : k)];
            if (!in_flow(c)) continue;
            Align a = c.style.align_self == Align::Auto ? el.style.align_items : c.style.align_self;
            // An auto margin on the cross axis keeps an item out of baseline alignment.
            const bool auto_cross_margin =
                c.style.margin.top.is_auto() || c.style.margin.bottom.is_auto();
            if (row && a == Align::Baseline && !auto_cross_margin) {
                first = &c;
                break;
            }
            if (!first) first = &c;
        }
    }
    if (!first) return std::nullopt;
    auto b = laid_out_baseline(e, *first, ts);
    return first->layout.y + b.value_or(first->layout.size.height);
}

}  // namespace

std::optional<float> laid_out_baseline(Engine& e, const Element& el, const TextStyle& inherited) {
    auto b = content_baseline(e, el, inherited);
    // A scroll container's baseline stays within its border box: the content past its bottom
    // edge, which it clips, does not carry the baseline down with it.
    if (b && (!lays_out_visible(el.style.overflow_x) || !lays_out_visible(el.style.overflow_y)))
        return std::min(*b, el.layout.size.height);
    return b;
}

const Element* grid_baseline_item(const Element& grid) {
    std::vector<GridArea> areas;
    // The explicit grid as the laid-out grid had it: auto repeats fill its content box.
    BoxEdges b = resolve_box_edges(grid.style, kNone);
    const Size size = grid.layout.size;
    const Style& s = grid.style;
    place_grid_items(grid,
                     explicit_grid(s, std::max(0.f, size.width - b.horizontal()),
                                   std::max(0.f, size.height - b.vertical()),
                                   resolve_or(s.column_gap, size.width, 0),
                                   resolve_or(s.row_gap, size.height, 0)),
                     areas);
    // Grid order: by row, then by column.
    std::stable_sort(areas.begin(), areas.end(), [](const GridArea& a, const GridArea& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    if (areas.empty()) return nullptr;
    for (const GridArea& a : areas) {
        if (a.row != areas.front().row) break;
        if (aligned_by_baseline(grid.style, grid.children[a.child].style))
            return &grid.children[a.child];
    }
    return &grid.children[areas.front().child];
}

}  // namespace ui::layout_detail
