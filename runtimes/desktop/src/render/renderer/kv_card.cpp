/*
 * Turns a record and an optional list of field descriptions into rows of label and value text,
 * then draws the rows as a bordered card. Both node renderers gather a card's title, data and
 * fields through card_parts, one from the node's props and the other from an entry of `cards`, and
 * hand them to render_kv_card. That calls kv_rows, which settles the text and flags of the rows
 * before the first row is drawn. The card key carries the node and the list entry down into the
 * ids of the copy buttons.
 */
#include "render/renderer/kv_card.hpp"

#include "ui/surface/surface.hpp"

#include "render/renderer/link_guards.hpp"
#include "render/renderer/table.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_session.hpp"

namespace renderer {
namespace {

using ui::rgb;

// Empty means absent, null, "" or []. The values 0, false and {} are not empty, and neither is a
// string of spaces.
bool is_empty_value(const core::JsonValue* v) {
    if (!v || v->is_null()) return true;
    if (const auto* s = v->if_string()) return s->empty();
    if (const auto* a = v->if_array()) return a->empty();
    return false;
}

// Builds one row, or nothing when the field sets `hideWhenEmpty` and has no value. The value is
// the field's own `value`, else the member of `data` named by `key`; it is formatted first and
// then replaced by its entry in `labels`, if there is one.
std::optional<KvRow> field_row(const core::JsonValue& field, const core::JsonObject* data,
                               runtime::PageView store, const core::JsonObject& scope,
                               const core::JsonObject& ctx) {
    // Null for an entry that is not an object. Such an entry is not skipped, so the member helpers
    // below are handed the null.
    const core::JsonValue* f = field.is_object() ? &field : nullptr;
    const std::string key(member_str(f, "key").value_or(""));
    KvRow row;
    auto label = member_str(f, "label");
    // A label is a template and gets expanded; the key that stands in for it is shown as written.
    row.label = label ? store.resolve_str_with_args(*label, scope, ctx) : key;
    // A `value` member, even null, stops the lookup in the data.
    const core::JsonValue* value = member(f, "value");
    if (!value && data) value = data->find(key);
    // The test looks at the raw value and not at the formatted text, so hiding the row or showing
    // the dash does not depend on what format_json_cell returns.
    if (is_empty_value(value)) {
        if (member_is_true(f, "hideWhenEmpty")) return std::nullopt;
        row.value = "—";
    } else {
        // `labels` is looked up by the formatted text, so its keys must be spelled as the cell
        // would show them. With the cell text "on" and labels {"on": "Enabled"} the row shows
        // "Enabled"; a text without an entry stays as it is.
        row.value = format_json_cell(value, store, scope, ctx);
        if (auto mapped = member_str(member(f, "labels"), row.value))
            row.value = store.resolve_str_with_args(*mapped, scope, ctx);
    }
    // Either member asks for the fixed-width font; `code` has no further effect on the row.
    row.monospace = member_is_true(f, "monospace") || member_is_true(f, "code");
    row.copyable = member_is_true(f, "copyable");
    return row;
}

// Takes the value as its own string because the click handler keeps it, and a click comes after
// the rows it was drawn from are gone.
ui::Element value_copy_button(std::string id, std::string value, const VopTheme& theme,
                              std::string_view locale) {
    return ui::div()
        .with_id(id)
        .py(2)
        .px(6)
        .rounded(theme.radius_sm)
        .bg(rgb(theme.surface_muted))
        .border(1, rgb(theme.border))
        .text_size(10)
        .font_weight(500)
        .text_color(rgb(theme.text_muted))
        .cursor_pointer()
        .hover([accent = rgb(theme.accent)](ui::Style& s) {
            // The style holds one colour per side, so all four are set.
            s.border_color = {accent, accent, accent, accent};
            s.text.color = accent;
        })
        .on_click([value = std::move(value)](const ui::MouseEvent&, ui::EventContext& ev) {
            // The check runs at the click. When it refuses the text, nothing is written and the
            // clipboard keeps what it had.
            if (auto clean = sanitize_clipboard_text(value)) ev.write_clipboard(*clean);
        })
        .child(ui::text(ui_text("Copy", locale)));
}

// The title is an expanded copy, but `data` and `fields` are pointers into the JSON that the
// finder returned, which must outlive the drawing of the card.
struct CardParts {
    std::optional<std::string> title;
    const core::JsonObject* data = nullptr;
    const core::JsonArray* fields = nullptr;
};

// `fields` when present (only an array counts, and then `items` is not read), else `items`.
// `find` gives a key's value in the source: a node's props as the page shows them, or a card.
template <class Find>
CardParts card_parts(Find find, runtime::PageView store, const core::JsonObject& scope,
                     const core::JsonObject& ctx) {
    CardParts parts;
    // A title that is not a string counts as none. An empty string still counts as a title and
    // gives the card its header strip.
    if (const auto* t = find("title"); t && t->is_string())
        parts.title = store.resolve_str_with_args(t->as_string(), scope, ctx);
    if (const auto* d = find("data")) parts.data = d->if_object();
    // If `fields` is not an array the pointer ends up null, and kv_rows then lists the members of
    // `data`.
    if (const auto* f = find("fields"))
        parts.fields = f->if_array();
    else if (const auto* i = find("items"))
        parts.fields = i->if_array();
    return parts;
}

// The node id, or the prefix and the node's address, then "-" and the list entry's id.
std::string card_key(const VopJsonNode& node, std::string_view prefix,
                     const core::JsonObject& ctx) {
    std::string base = node.id.empty() ? node_address_id(prefix, node) : node.id;
    return base + "-" + context_entry_id(ctx);
}

}  // namespace

std::vector<KvRow> kv_rows(const core::JsonObject* data, const core::JsonArray* fields,
                           runtime::PageView store, const core::JsonObject& scope,
                           const core::JsonObject& ctx) {
    std::vector<KvRow> rows;
    if (fields) {
        // `data` may be null here: a field can bring its own `value`, and one that does not shows
        // the dash or is hidden.
        for (const auto& field : *fields)
            if (auto row = field_row(field, data, store, scope, ctx)) rows.push_back(*row);
    } else if (data) {
        // Without a field list the member names serve as labels, unexpanded. Empty members are
        // neither hidden nor replaced by the dash, as field_row is not involved.
        for (const auto& [name, value] : *data)
            rows.push_back({name, format_json_cell(&value, store, scope, ctx), false, false});
    }
    return rows;
}

ui::Element render_kv_card(std::string_view key, const std::optional<std::string>& title,
                           const core::JsonObject* data, const core::JsonArray* fields,
                           runtime::PageView store, VopTheme theme, const core::JsonObject& scope,
                           const core::JsonObject& ctx, const UiCx&) {
    auto card = card_shell(theme);
    if (title)
        card.child(ui::div()
                       .py(8)
                       .px(12)
                       .bg(rgb(theme.surface_muted))
                       .border_widths({0, 0, 1, 0})
                       .border_color(rgb(theme.border))
                       .text_size(12)
                       .font_weight(600)
                       .text_color(rgb(theme.text))
                       .child(ui::text(*title)));
    const auto rows = kv_rows(data, fields, store, scope, ctx);
    // The index counts the rows that were kept, not the fields. If the first of two fields is
    // hidden, the button of the second has an id ending in "-0".
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        auto value = ui::text(row.value).text_size(11.5f).text_color(rgb(theme.text));
        if (row.monospace) value.font_family(theme.font_mono);
        auto group = ui::div().flex_row().items_center().gap(6).child(std::move(value));
        // This tests the text that is shown, which for an empty field is already the dash from
        // field_row.
        if (row.copyable && !row.value.empty())
            group.child(value_copy_button("kv-copy-" + std::string(key) + "-" + std::to_string(i),
                                          row.value, theme, store.page_session().locale()));
        card.child(ui::div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .gap(12)
                       .py(7)
                       .px(12)
                       .border_widths({0, 0, 1, 0})
                       .border_color(rgb(theme.border))
                       .child(ui::text(row.label).text_size(11.5f).font_weight(500).text_color(
                           rgb(theme.text_muted)))
                       .child(std::move(group)));
    }
    return card;
}

ui::Element render_key_value_list(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx,
                                  const UiCx& cx) {
    // Kept for the whole call, since the parts below hold pointers obtained through it.
    const runtime::PropReader read(node, store, scope, ctx);
    const auto parts =
        card_parts([&](std::string_view key) { return read.json(key); }, store, scope, ctx);
    return render_kv_card(card_key(node, "kv-", ctx), parts.title, parts.data, parts.fields, store,
                          theme, scope, ctx, cx);
}

ui::Element render_entity_overview(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                   const core::JsonObject& scope, const core::JsonObject& ctx,
                                   const UiCx& cx) {
    auto row = ui::div().flex_row().flex_wrap().w_full().gap(12);
    const auto* cards = runtime::PropReader(node, store).json("cards");
    const auto* list = cards ? cards->if_array() : nullptr;
    // Without an array of cards the node still takes its place, as an empty row.
    if (!list) return row;
    const std::string base = card_key(node, "eo-", ctx);
    for (std::size_t i = 0; i < list->size(); ++i) {
        // An entry that is not an object draws an empty card and keeps its index, so the ids of
        // the cards after it do not shift.
        const core::JsonObject* card = (*list)[i].if_object();
        const auto parts = card_parts(
            [&](std::string_view key) { return card ? card->find(key) : nullptr; }, store, scope,
            ctx);
        // Cards share the width evenly but ask for at least 280 each. Two side by side with the
        // gap need 280 + 12 + 280 = 572; in a narrower row the second one wraps.
        row.child(ui::div().flex_1().min_w(280).child(
            render_kv_card(base + "-" + std::to_string(i), parts.title, parts.data, parts.fields,
                           store, theme, scope, ctx, cx)));
    }
    return row;
}

}  // namespace renderer
