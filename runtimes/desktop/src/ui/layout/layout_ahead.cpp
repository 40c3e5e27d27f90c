// A long column's rows measured ahead: nearly all the time their layout takes is measuring each
// row's text, which the measurer can do for many rows at once. The rows of such a column mostly
// share one shape, so the widths its first row's texts were measured at are those the others'
// will be: they are asked for together before the rows are laid out, and a row of another shape
// is measured as it comes. A guess that misses costs the work only; the answers stay exact, since
// the layout asks for every text itself.

#include <algorithm>
#include <deque>
#include <vector>

#include "ui/layout/layout_internal.hpp"

namespace ui::layout_detail {

namespace {

// The text elements at and below `el` in tree order (a text element's children measure nothing
// of it), each with the style it is measured in, up to `most` of them; false past that.
bool texts_in_order(const Element& el, const TextStyle& inherited, std::deque<TextStyle>& own,
                    std::vector<const Element*>& texts, std::vector<const TextStyle*>& styles,
                    std::size_t most) {
    const TextStyle* ts = &inherited;
    if (!el.style.text.empty()) ts = &own.emplace_back(text_style_of(el, inherited));
    if (el.has_text()) {
        if (texts.size() == most) return false;
        texts.push_back(&el);
        styles.push_back(ts);
        return true;
    }
    for (const Element& c : el.children)
        if (!texts_in_order(c, *ts, own, texts, styles, most)) return false;
    return true;
}

}  // namespace

void measure_rows_ahead(Engine& e, const TextStyle& ts, const Element& model,
                        const std::vector<AskedText>& asked, std::span<const Element> rows) {
    if (asked.empty() || rows.size() < kRowsMeasuredAhead) return;
    std::deque<TextStyle> own;
    std::vector<const Element*> texts;
    std::vector<const TextStyle*> styles;
    if (!texts_in_order(model, ts, own, texts, styles, std::size_t(-1)) || texts.empty()) return;
    // Each of the model's texts with the widths it was asked for, in order, once each.
    std::vector<std::vector<float>> widths(texts.size());
    for (const AskedText& a : asked)
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (texts[i] == a.leaf) {
                std::vector<float>& at = widths[i];
                if (std::ranges::find(at, a.max_width) == at.end()) at.push_back(a.max_width);
                break;
            }
    std::size_t per_row = 0;
    for (const auto& w : widths) per_row += w.size();
    if (per_row == 0) return;
    const std::size_t shape = texts.size();
    std::vector<TextQuery> queries;
    auto ask_of = [&](const Element& row) {
        if (!in_flow(row)) return;
        texts.clear();
        styles.clear();
        if (!texts_in_order(row, ts, own, texts, styles, shape) || texts.size() != shape) return;
        for (std::size_t i = 0; i < shape; ++i)
            for (float w : widths[i]) queries.push_back({&texts[i]->runs, styles[i], w});
    };
    // A few rows spread over them first: where the measurer would work none of them out, the
    // rows are most likely those it measured before, and the batch would cost what it saves.
    constexpr std::size_t kSampled = 32;
    for (std::size_t i = 0; i < kSampled; ++i) ask_of(rows[i * rows.size() / kSampled]);
    if (!e.text.would_measure_ahead(queries)) return;
    queries.clear();
    queries.reserve(rows.size() * per_row);
    for (const Element& row : rows) ask_of(row);
    e.text.measure_ahead(queries);
}

}  // namespace ui::layout_detail
