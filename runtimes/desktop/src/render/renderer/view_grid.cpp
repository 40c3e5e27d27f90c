// How a view lays out its children in grids, in a reorderable dock and in the two column widgets,
// and the bento extras of a reorderable grid: spans picked per card and order changed by drag.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "render/renderer/bento.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/view_parts.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "ui/surface/surface.hpp"

namespace renderer::view {
namespace {

std::vector<const VopJsonNode*> all_children(const VopJsonNode& node) {
    std::vector<const VopJsonNode*> out;
    if (node.children)
        for (const auto& c : *node.children) out.push_back(&c);
    return out;
}

// `colSpan` or `colStart` as a JSON integer of 0 or more, from the props, else the `layout` object.
std::optional<std::uint64_t> placement(const VopJsonNode& child, runtime::PageView store,
                                       std::string_view key) {
    // A prop that is present but not an unsigned integer does not end the search: `colSpan` "2" in
    // the props with 3 in `layout` gives 3.
    const runtime::PropReader props(child, store);
    if (const auto* v = props.json(key)) {
        if (const auto* u = v->if_u64()) return *u;
    }
    if (const auto* layout = props.object("layout"))
        if (const auto* v = layout->find(key))
            if (const auto* u = v->if_u64()) return *u;
    return std::nullopt;
}

// Tests for presence, not size, so even a `colSpan` of 0 counts as a placement.
bool any_placement(const std::vector<const VopJsonNode*>& children, runtime::PageView store) {
    for (const auto* c : children)
        if (placement(*c, store, "colSpan") || placement(*c, store, "colStart")) return true;
    return false;
}

// With a basis of 0, width is shared by `grow` alone: beside a cell of grow 1, a cell of grow 2
// gets two thirds of the row, gaps aside. The minimum width of 0 keeps wide content from upsetting
// those shares.
ui::Element flex_cell(float grow) {
    return ui::div().flex_col().grow(grow).shrink(1).basis(ui::Length::px(0)).min_w(0);
}

ui::Element grid_row(float gap) {
    return ui::div().flex_row().items(ui::Align::Stretch).w_full().gap(gap);
}

// The two column widgets ask this first so that a hidden child takes no slot. The grids do not
// ask, so there a hidden child still holds its cell.
bool shown(const ViewFacts& f, const VopJsonNode& child) {
    return node_visible(child, f.store, f.scope, f.child_ctx);
}

// One cell of a packed row, its span counted in columns. Fillers are drawn as empty cells, which
// keeps the cards after them in their columns. The child pointer refers into the node's own
// children, so it must not outlive them.
struct Entry {
    std::uint64_t span;
    const VopJsonNode* child;  // none: a filler
};
using Row = std::vector<Entry>;

struct BentoContext {
    bool on = false;
    std::vector<std::string> keys;  // the current keys, in displayed order
};

// Title of a card for its drag image: the first text among its children or grandchildren. A
// text node draws its `content`; a `text` prop, when a card sets one, names the title first.
std::string card_title(const ViewFacts& f, const VopJsonNode& child) {
    auto text_of = [&](const VopJsonNode& n) -> std::optional<std::string> {
        if (n.type != "text") return std::nullopt;
        const auto read = f.read.of(n);
        auto t = read.raw_text("text");
        if (!t) t = read.raw_text("content");
        if (t) return f.store.resolve_str_with_args(*t, f.scope, f.child_ctx);
        return std::nullopt;
    };
    if (child.children)
        for (const auto& c : *child.children) {
            if (c.type == "text") {
                if (auto t = text_of(c)) return *t;
                continue;
            }
            if (c.children)
                for (const auto& g : *c.children)
                    if (auto t = text_of(g)) return *t;
        }
    // Reached when no text node on those two levels has either prop.
    return child.id;
}

// Wires a card or dock item as drag source and drop target of its group.
void make_reorderable(ui::Element& el, const ViewFacts& f, const VopJsonNode& child,
                      const std::vector<std::string>& keys, BentoDragGhost ghost,
                      std::uint8_t drag_alpha, float drag_radius) {
    // The order table and this node's id are the pair that `apply_bento_order` is given when the
    // children are next drawn, so both sides have to keep using the same id.
    wire_bento_drag(el,
                    {f.store.view_tables().bento_orders().share(), f.node.id, keys, child.id,
                     f.theme.accent, drag_alpha, drag_radius},
                    std::move(ghost));
}

// The picker's key must stay the one `placement_grid` looks up in the same table, or a picked size
// would not be found.
ui::Element size_picker(const ViewFacts& f, const VopJsonNode& child, std::uint64_t current) {
    return render_bento_size_control(
        {f.store.view_tables().bento_indices().share(), bento_span_key(f.node.id, child.id),
         "vop-bento-size-" + child.id + "-", current, 0xffffff},
        f.theme);
}

// Packs the children in list order, and the spans of each finished row add up to exactly
// `columns`, fillers included. With 4 columns, spans 2, 3 and 1 give a row of 2 plus a filler of
// 2, then a row of 3 and 1. `columns` must be at least 1, because `n - 1` would wrap around at 0.
std::vector<Row> pack_rows(
    const std::vector<const VopJsonNode*>& list, int columns, runtime::PageView store,
    const std::function<std::optional<std::uint64_t>(const VopJsonNode&)>& span_of) {
    const auto n = std::uint64_t(columns);
    std::vector<Row> rows;
    Row row;
    std::uint64_t cursor = 0;
    auto close_row = [&] {
        if (cursor < n) row.push_back({n - cursor, nullptr});
        rows.push_back(std::move(row));
        // A moved-from vector has no promised content, so it is cleared before the next row uses
        // it.
        row.clear();
        cursor = 0;
    };
    for (const auto* child : list) {
        // The span is held between 1 and the column count, so a card always takes some room and
        // can always fit on an empty row.
        auto span = std::max<std::uint64_t>(std::min(span_of(*child).value_or(1), n), 1);
        std::uint64_t position = 0;
        if (auto start = placement(*child, store, "colStart")) {
            // `colStart` counts from 1: both 0 and 1 mean the first column, and 9 in a grid of 4
            // is pulled back to the last one.
            auto s = std::min(*start == 0 ? 0 : *start - 1, n - 1);
            // A start column that the row has already passed opens a new row. After a card of span
            // 2, `colStart` 1 closes that row with a filler and places the card below it.
            if (s < cursor && !row.empty()) close_row();
            // The gap up to the start column is measured after the possible row change, when
            // `cursor` may be 0 again.
            if (s > cursor) row.push_back({s - cursor, nullptr});
            position = s;
        } else if (cursor + span > n && !row.empty()) {
            close_row();
            position = 0;
        } else {
            position = cursor;
        }
        // A card that would run past the right edge is cut: in 4 columns, `colStart` 3 with span 4
        // keeps 2.
        span = std::max<std::uint64_t>(std::min(span, n - position), 1);
        row.push_back({span, child});
        cursor = position + span;
        if (cursor >= n) {
            rows.push_back(std::move(row));
            row.clear();
            cursor = 0;
        }
    }
    // Full rows were stored inside the loop, so only a part-filled last row is left, and closing
    // it adds its filler.
    if (!row.empty()) close_row();
    return rows;
}

void placement_grid(ui::Element& el, const ViewFacts& f, std::vector<const VopJsonNode*> list,
                    bool bento) {
    BentoSpanTable spans = f.store.view_tables().bento_indices().share();
    auto stored_span = [&](const VopJsonNode& child) -> std::optional<std::uint64_t> {
        // Picked spans count only in a bento grid and need an id, since the id is part of their
        // key.
        if (!bento || child.id.empty()) return std::nullopt;
        return spans.with([&](const auto& table) -> std::optional<std::uint64_t> {
            auto it = table.find(bento_span_key(f.node.id, child.id));
            if (it == table.end()) return std::nullopt;
            return it->second;
        });
    };
    // A size picked by the user goes before the `colSpan` of the page.
    auto span_of = [&](const VopJsonNode& child) {
        auto s = stored_span(child);
        return s ? s : placement(child, f.store, "colSpan");
    };
    // Children without an id are never dragged, but their empty key holds their places.
    std::vector<std::string> keys;
    for (const auto* c : list) keys.push_back(c->id);
    for (auto& row : pack_rows(list, *f.columns, f.store, span_of)) {
        auto r = grid_row(f.gap);
        for (const auto& entry : row) {
            // Rows always total the same span, so using it as the grow factor lines the columns up
            // from row to row, apart from the effect of differing gap counts.
            auto cell = flex_cell(float(std::max<std::uint64_t>(entry.span, 1)));
            if (!entry.child) {
                r.child(std::move(cell));
                continue;
            }
            const auto& child = *entry.child;
            cell.relative().child(draw_child(f, child, f.child_ctx));
            if (bento && !child.id.empty()) {
                auto current = span_of(child).value_or(4);
                cell.with_id("vop-bento-cell-" + child.id);
                cell.child(size_picker(f, child, current));
                BentoDragGhost ghost{card_title(f, child),
                                     bento_drag_hint(f.store.page_session().locale()), f.theme,
                                     std::array<float, 2>{bento_ghost_width(current), 280.f}};
                make_reorderable(cell, f, child, keys, std::move(ghost), 22, f.theme.radius_lg);
            }
            r.child(std::move(cell));
        }
        el.child(std::move(r));
    }
}

}  // namespace

ui::Element draw_child(const ViewFacts& f, const VopJsonNode& child, const core::JsonObject& ctx) {
    // A folded rail's texts (its title) would break into single letters in its width.
    if (f.in_folded_rail && child.type == "text") return empty_element();
    return render_vop_node_with_ctx(child, f.store, f.theme, f.scope, ctx, f.cx);
}

// Picks one of three layouts: wrapping cells without a column count, equal rows for fewer than 5
// columns with no placed child, and packed rows for the rest. Bento ordering, size pickers and
// dragging belong to the last alone, so a grid of 3 needs a placed child to get them.
void draw_grid_children(ui::Element& el, const ViewFacts& f) {
    auto list = all_children(f.node);
    bool placed = any_placement(list, f.store);
    if (!f.columns) {
        // Cells of 280 px and more share each line; a container narrower than one cell gives
        // its one cell all it has rather than letting the cell run out of it.
        auto wrap = ui::div().flex_row().flex_wrap().w_full().gap(f.gap);
        for (const auto* child : list)
            wrap.child(flex_cell(1)
                           .basis(ui::Length::px(280))
                           .child(draw_child(f, *child, f.child_ctx)));
        el.child(std::move(wrap));
        return;
    }
    if (*f.columns < 5 && !placed) {
        // The count must be at least 1, since a step of 0 would never move `at` forward.
        auto n = std::size_t(*f.columns);
        for (std::size_t at = 0; at < list.size(); at += n) {
            auto row = grid_row(f.gap);
            // Runs to the full column count even past the end of the list. With 5 children in 3
            // columns the second row gets 2 cards and an empty cell, so its cards do not stretch.
            for (std::size_t i = at; i < at + n; ++i) {
                auto cell = flex_cell(1);
                if (i < list.size()) cell.child(draw_child(f, *list[i], f.child_ctx));
                row.child(std::move(cell));
            }
            el.child(std::move(row));
        }
        return;
    }
    // The node's id is required because the order and the spans are stored under it.
    bool bento = has_token(f.variant, "bento-grid-auto") && !f.node.id.empty();
    // Reordering comes before packing, so the rows and the keys given to the drag both follow the
    // displayed order.
    if (bento) list = apply_bento_order(list, f.store.view_tables().bento_orders(), f.node.id);
    placement_grid(el, f, std::move(list), bento);
}

void draw_dock_children(ui::Element& el, const ViewFacts& f, const core::JsonObject& ctx) {
    auto list =
        apply_bento_order(all_children(f.node), f.store.view_tables().bento_orders(), f.node.id);
    std::vector<std::string> keys;
    for (const auto* c : list) keys.push_back(c->id);
    for (const auto* child : list) {
        auto drawn = draw_child(f, *child, ctx);
        // Without an id a child can be neither dragged nor a drop target, so it is added without
        // the item wrapper, though its empty key still holds its place in `keys`.
        if (child->id.empty()) {
            el.child(std::move(drawn));
            continue;
        }
        auto label = f.read.of(*child).raw_text("label");
        std::string title =
            label ? f.store.resolve_str_with_args(*label, f.scope, f.child_ctx) : child->id;
        auto item = ui::div().with_id("vop-dock-item-" + child->id).child(std::move(drawn));
        make_reorderable(item, f, *child, keys, BentoDragGhost{std::move(title), "", f.theme, {}},
                         24, 14);
        el.child(std::move(item));
    }
}

ui::Element masonry_waterfall(const ViewFacts& f) {
    std::array<ui::Element, 3> columns;
    for (auto& c : columns)
        c = ui::div().flex_col().grow(1).shrink(1).basis(ui::Length::px(0)).min_w(0).gap(16);
    std::size_t n = 0;
    // Children are dealt out in turn, not by height, so the fourth shown child goes under the
    // first. `n` advances only for shown children, which keeps hidden ones from leaving holes.
    if (f.node.children)
        for (const auto& child : *f.node.children)
            if (shown(f, child)) columns[n++ % 3].child(draw_child(f, child, f.child_ctx));
    auto row = ui::div().flex_row().items_start().w_full().gap(16);
    // All three columns are added even when some are empty, so one lone child still takes a third
    // of the width.
    for (auto& c : columns) row.child(std::move(c));
    return row;
}

// The minimum of 220 decides where lines break, since the basis is 0: by flexbox rules a width of
// 700 holds three cells (3 × 220 + 2 × 14 = 688) and a fourth wraps. Growing then fills each line,
// so a single cell on the last line takes its whole width.
ui::Element justified_stream(const ViewFacts& f) {
    auto row = ui::div().flex_row().flex_wrap().items(ui::Align::Stretch).w_full().gap(14);
    if (f.node.children)
        for (const auto& child : *f.node.children)
            if (shown(f, child))
                row.child(ui::div()
                              .flex_col()
                              .grow(1)
                              .shrink(1)
                              .basis(ui::Length::px(0))
                              .min_w(220)
                              .child(draw_child(f, child, f.child_ctx)));
    return row;
}

}  // namespace renderer::view
