// The explorer's table: a header row of upper-cased column labels, then one row per visible entry
// (at most 200) with one cell per column, the selected entry highlighted.

#include "render/explorer/hox_list.hpp"
#include "render/renderer/table.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_list_controls.hpp"
#include "runtime/text_case.hpp"

namespace renderer {
namespace {

// Lays the table out from flexible rows, with no measuring of columns. Header and body cells both
// start from this one cell, which has a zero basis, equal growth and no minimum width, so columns
// come out equally wide whatever they contain and line up between rows. render_hox_table reads the
// column objects once, builds the header from them, then walks the entries and hands each column
// and entry to render_table_cell. Selection is read from the store under the node's id, and clicks
// go back through the host.
ui::Element shared_cell() {
    return ui::div().grow(1).shrink(1).basis(ui::Length::px(0)).min_w(0);
}

// Returns pointers into the property's JSON, not copies, so they are good only as long as that
// JSON is. Columns that aren't objects are dropped here, before header and rows are built, so both
// skip the same ones. A missing or non-array property gives no columns, and the rows are then
// drawn without cells.
std::vector<const core::JsonObject*> table_columns(const runtime::PropReader& read) {
    std::vector<const core::JsonObject*> out;
    const auto* columns = read.json("columns");
    if (!columns || !columns->is_array()) return out;
    for (const auto& column : columns->as_array())
        if (column.is_object()) out.push_back(&column.as_object());
    return out;
}

}  // namespace

ui::Element render_hox_table(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                             const core::JsonObject& scope,
                             std::span<const HoxEntry* const> entries,
                             const EventSteps& select_steps, const UiCx& cx) {
    const auto columns = table_columns(runtime::PropReader(node, store));
    auto header = ui::div()
                      .flex_row()
                      .items_center()
                      .px(16)
                      .py(10)
                      .bg(ui::Color::rgb(theme.surface_muted))
                      .border_widths({0, 0, 1, 0})
                      .border_color(ui::Color::rgb(theme.border));
    for (const auto* column : columns) {
        // A column without a string label still gets a cell with empty text; skipping it would
        // shift the later labels off their columns. The label is resolved against the scope first
        // and upper-cased after, so inserted text is upper-cased too.
        const auto* label = column->find("label");
        std::string text =
            label && label->is_string()
                ? runtime::unicode_upper(store.resolve_str(label->as_string(), scope))
                : std::string();
        header.child(shared_cell()
                         .text_size(10.5f)
                         .font_weight(600)
                         .text_color(ui::Color::rgb(theme.text_muted))
                         .child(ui::text(std::move(text))));
    }
    // Hiding the overflow clips the square backgrounds of the header and rows to the rounded
    // corners.
    auto table = ui::div()
                     .flex_col()
                     .w_full()
                     .rounded(theme.radius_md)
                     .bg(ui::Color::rgb(theme.surface))
                     .border(1, ui::Color::rgb(theme.border))
                     .overflow_hidden()
                     .child(std::move(header));

    // Stays empty when the store has no selection for this node, and an empty optional equals no
    // path, so no row is highlighted.
    std::optional<std::string_view> selected;
    if (auto it = store.list_controls().selections().find(node.id);
        it != store.list_controls().selections().end())
        selected = it->second;
    // Only the exact value "none" turns clicks off; a node without the property is clickable. The
    // hover colour is set on the rows either way.
    const bool clickable = runtime::PropReader(node, store).raw_text("clickMode") != "none";
    const ui::Color hover = ui::Color::rgb(theme.surface_muted);
    for (std::size_t i = 0; i < entries.size() && i < kMaxHoxTableRows; ++i) {
        const HoxEntry& entry = *entries[i];
        auto row = ui::div()
                       .with_id(node.id + "-trow-" + std::to_string(i))
                       .flex_row()
                       .items_center()
                       .px(16)
                       .py(12)
                       .hover([hover](ui::Style& s) { s.background = hover; });
        // The first row has no top line of its own because the header's bottom border already
        // separates them.
        if (i > 0) row.border_widths({1, 0, 0, 0}).border_color(ui::Color::rgb(theme.border));
        if (selected == entry.path) row.bg(ui::Color::rgb(theme.accent_bg));
        for (const auto* column : columns)
            row.child(shared_cell()
                          .padding({{}, ui::Length::px(12), {}, {}})
                          .overflow_hidden()
                          .flex_row()
                          .child(render_table_cell(*column, entry, store, theme, scope)));
        // The path, steps and event arguments are copied while rendering, so a click reports the
        // entry as this row drew it, even if the list has changed since.
        if (clickable)
            row.cursor_pointer().on_click(
                single_click(cx, [id = node.id, path = entry.path, steps = select_steps,
                                  args = runtime::build_entry_event_args(entry)](ListHost& h) {
                    h.vop_select_item(id, path, steps, args);
                }));
        table.child(std::move(row));
    }
    return table;
}

}  // namespace renderer
