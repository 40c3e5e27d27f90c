/*
 * Draws whole tables from `columns` and `rows` props, and single cells of hox entries by a
 * column's format. For a table, the column specs are first reduced to key and label pairs; the
 * header and each row then walk that same list, which keeps cells under their headings. Columns
 * and rows past the limits are left out and counted in a note at the bottom. The single-cell path
 * is separate: it looks up a dotted path in the serialized entry and picks a look from `format`,
 * with label and tone maps keyed by the value's text.
 */
#include "render/renderer/table.hpp"

#include <algorithm>
#include <chrono>
#include <span>

#include "core/expr.hpp"
#include "render/format_cell/format_cell.hpp"
#include "render/renderer/text_badges.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_env.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"

namespace renderer {
namespace {

using ui::rgb;

// A table draws at most this many columns and rows, whatever its data: every cell is an element
// laid out and painted, and a page can name millions of them.
constexpr std::size_t kMaxTableColumns = 64;
constexpr std::size_t kMaxTableRows = 1000;

// `key` is looked up in each row object as it stands, while `label` is already expanded and ready
// to draw.
struct Column {
    std::string key;
    std::string label;
};

std::vector<Column> table_columns(const core::JsonArray* list, runtime::PageView store,
                                  const core::JsonObject& scope, const core::JsonObject& ctx) {
    std::vector<Column> out;
    if (!list) return out;
    // The count is clamped because `first` must not be asked for more elements than the span has.
    for (const auto& spec : std::span(*list).first(std::min(list->size(), kMaxTableColumns))) {
        if (const auto* s = spec.if_string()) {
            // A bare string serves twice: unexpanded as the key, expanded as the label.
            out.push_back({*s, store.resolve_str_with_args(*s, scope, ctx)});
        } else if (spec.is_object()) {
            std::string key(member_str(&spec, "key").value_or(""));
            auto label = member_str(&spec, "label");
            out.push_back({key, label ? store.resolve_str_with_args(*label, scope, ctx) : key});
        } else {
            // A spec of any other type still takes up a blank column. Dropping it would make
            // `render_table` count it as hidden, since that count is the list size minus the size
            // of this result.
            out.push_back({});
        }
    }
    return out;
}

// Header and body rows share one geometry.
ui::Element table_row(const VopTheme& theme, std::uint32_t background) {
    return ui::div()
        .flex_row()
        .w_full()
        .px(12)
        .py(8)
        .gap(10)
        .bg(rgb(background))
        .border_widths({0, 0, 1, 0})
        .border_color(rgb(theme.border));
}

ui::Element table_cell(std::string text) {
    // Every cell takes an equal share of the row, so columns line up across rows without measuring
    // their text.
    return ui::text(text).flex_1();
}

// "1936 more columns and 3000 more rows not shown", for the parts of a table past its bounds.
std::string hidden_part_note(std::size_t columns, std::size_t rows, std::string_view locale) {
    // One of something has its own phrase without a placeholder; other counts fill {0}. The
    // phrases are looked up by their English text, so changing a word here changes the lookup key
    // too.
    auto part = [&](std::size_t count, std::string_view one, std::string_view many) {
        return count == 1 ? std::string(ui_text(one, locale))
                          : ui_format(many, locale, {std::to_string(count)});
    };
    const std::string column_part = part(columns, "1 more column", "{0} more columns");
    const std::string row_part = part(rows, "1 more row", "{0} more rows");
    if (columns > 0 && rows > 0) return ui_format("{0} and {1} not shown", locale, {column_part, row_part});
    // Callers must pass at least one count above zero; with both zero this would say "0 more rows
    // not shown".
    return ui_format("{0} not shown", locale, {columns > 0 ? column_part : row_part});
}

// Plain cell text: one line cut with an ellipsis.
ui::Element plain_cell(std::string_view text, std::uint32_t colour) {
    return ui::div().truncate().text_size(12.5f).text_color(rgb(colour)).child(ui::text(text));
}

// The value at a dotted path of the serialized entry; null and "" count as missing.
const core::JsonValue* value_at_path(const core::JsonObject& root, std::string_view key) {
    const core::JsonObject* obj = &root;
    const core::JsonValue* value = nullptr;
    // For "a.b" the first round finds "a", steps into its object and cuts the key to "b"; the
    // second finds no dot and looks up the rest. If "a" is not an object, `obj` becomes null and
    // the next round returns nothing. A key that itself contains a dot cannot be reached.
    while (true) {
        const auto dot = key.find('.');
        if (!obj) return nullptr;
        value = obj->find(key.substr(0, dot));
        if (!value) return nullptr;
        if (dot == std::string_view::npos) break;
        obj = value->if_object();
        key.remove_prefix(dot + 1);
    }
    if (value->is_null()) return nullptr;
    if (const auto* s = value->if_string(); s && s->empty()) return nullptr;
    return value;
}

std::optional<std::string> mapped_text(const core::JsonObject& column, std::string_view map,
                                       const std::string& raw, runtime::PageView store,
                                       const core::JsonObject& scope) {
    const auto* m = column.find(map);
    const auto* obj = m ? m->if_object() : nullptr;
    const auto* v = obj ? obj->find(raw) : nullptr;
    if (!v || !v->is_string()) return std::nullopt;
    // Labels are templates and are expanded with the scope; entries of other maps, such as tones,
    // are returned as stored.
    return map == "labels" ? store.resolve_str(v->as_string(), scope) : v->as_string();
}

std::optional<std::string> column_str(const core::JsonObject& column, std::string_view key) {
    const auto* v = column.find(key);
    if (const auto* s = v ? v->if_string() : nullptr) return *s;
    return std::nullopt;
}

ui::Element relative_cell(const core::JsonObject& column, const core::JsonValue& value,
                          const std::string& raw, runtime::PageView store, const VopTheme& theme,
                          const core::JsonObject& scope) {
    auto time = format_cell::instant_ms(value);
    // A value that cannot be read as an instant is shown as its plain text rather than dropped.
    if (!time) return plain_cell(raw, theme.text);
    // The time comes from the store's environment and is read once, so the past test and the
    // relative wording agree on the same instant.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 store.env().wall_now().time_since_epoch())
                                 .count();
    // An instant equal to now already counts as past. Without a `pastLabel`, past instants go on
    // to the relative wording like future ones.
    if (auto past = column_str(column, "pastLabel"); past && *time <= now) {
        auto tone = column_str(column, "pastTone").value_or("neutral");
        return tone_badge(theme, store.resolve_str(*past, scope), tone, store.page_chrome().dark());
    }
    std::optional<core::JsonObject> labels;
    // A label that is not a string is kept as an empty one, so its key is still present in the map
    // given to `relative_text`.
    if (const auto* tl = column.find("timeLabels"); tl && tl->is_object()) {
        labels.emplace();
        for (const auto& [k, v] : tl->as_object())
            labels->insert_or_assign(
                k, core::JsonValue(v.is_string() ? store.resolve_str(v.as_string(), scope)
                                                 : std::string()));
    }
    return plain_cell(format_cell::relative_text(*time, now, labels ? &*labels : nullptr,
                                                 store.page_session().locale()),
                      theme.text);
}

}  // namespace

// A missing value and a null give the same dash. Strings are treated as templates, so row data can
// refer to the scope and args; numbers, arrays and objects are written as JSON text.
std::string format_json_cell(const core::JsonValue* value, runtime::PageView store,
                             const core::JsonObject& scope, const core::JsonObject& args) {
    if (!value || value->is_null()) return "—";
    if (const auto* b = value->if_bool())
        return std::string(ui_text(*b ? "Yes" : "No", store.page_session().locale()));
    if (const auto* s = value->if_string()) return store.resolve_str_with_args(*s, scope, args);
    return value->to_string();
}

TableProps read_table_props(const RenderInput& in) {
    return {.columns = in.array("columns"), .rows = in.array("rows")};
}

ui::Element render_table(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject& ctx) {
    // The props are pointers to the JSON arrays, not copies, so nothing here may change the node
    // or its overrides while the table is being built.
    const TableProps props = read_table_props(RenderInput::reading(node, store, scope, ctx));
    const auto columns = table_columns(props.columns, store, scope, ctx);
    // The card's corners cut the rows, but the table keeps its rows' height: in a column that
    // scrolls, a table clipped as a scroll container would be squeezed to the column's height
    // and its rows past that unreachable.
    auto root = card_shell(theme).overflow_clip();
    if (!columns.empty()) {
        auto header = table_row(theme, theme.surface_muted)
                          .text_size(11)
                          .font_weight(600)
                          .text_color(rgb(theme.text_muted));
        for (const auto& c : columns) header.child(table_cell(c.label));
        root.child(std::move(header));
    }
    auto muted_line = [&](std::string text) {
        return ui::div().p(14).text_size(12).text_color(rgb(theme.text_muted)).child(ui::text(text));
    };
    const auto* rows = props.rows;
    // With 2000 columns and 4000 rows, 64 and 1000 are drawn, leaving 1936 and 3000 for the note.
    // Absent lists count as nothing hidden.
    const std::size_t hidden_columns = props.columns ? props.columns->size() - columns.size() : 0;
    const std::size_t hidden_rows = rows ? rows->size() - std::min(rows->size(), kMaxTableRows) : 0;
    // An empty array says so in words, whereas absent rows draw neither this line nor any row.
    if (rows && rows->empty()) root.child(muted_line("No rows"));
    for (std::size_t i = 0; rows && i < rows->size() - hidden_rows; ++i) {
        // A row that is not an object keeps its place and shows a dash in every column.
        const auto* row_obj = (*rows)[i].if_object();
        auto row = table_row(theme, i % 2 == 0 ? theme.surface : theme.surface_muted)
                       .text_size(12)
                       .text_color(rgb(theme.text));
        for (const auto& c : columns)
            row.child(table_cell(
                format_json_cell(row_obj ? row_obj->find(c.key) : nullptr, store, scope, ctx)));
        root.child(std::move(row));
    }
    if (hidden_columns > 0 || hidden_rows > 0)
        root.child(
            muted_line(hidden_part_note(hidden_columns, hidden_rows, store.page_session().locale()))
                .with_id("table-hidden-parts"));
    return root;
}

ui::Element render_table_cell(const core::JsonObject& column, const HoxEntry& entry,
                              runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope) {
    const std::string key(column_str(column, "key").value_or(""));
    // Must stay a named local: `value` points into it until the end of the function.
    const core::JsonObject serialized = entry.serialize();
    const core::JsonValue* value = value_at_path(serialized, key);
    if (!value) {
        // The placeholder wins over the fallback, even when it expands to nothing. With neither,
        // the cell is blank.
        std::string text;
        if (auto p = column_str(column, "placeholder"))
            text = store.resolve_str(*p, scope);
        else if (auto f = column_str(column, "fallback"))
            text = store.resolve_str(*f, scope);
        return plain_cell(text, theme.text_muted);
    }
    // This text is also the key into the `labels` and `tones` maps, so a boolean or a number is
    // matched by its written form.
    const std::string raw = core::scalar_to_string(*value);
    const auto label = mapped_text(column, "labels", raw, store, scope);
    const std::string format(column_str(column, "format").value_or(""));

    // The order of these tests matters little, as the formats exclude one another, but the label
    // counts only for badges and for the plain cell at the end; the other formats show the value
    // itself.
    if (format == "relative") return relative_cell(column, *value, raw, store, theme, scope);
    if (format == "badge") {
        const auto tone = mapped_text(column, "tones", raw, store, scope);
        return tone_badge(theme, label.value_or(raw), tone.value_or("neutral"),
                          store.page_chrome().dark());
    }
    if (format == "did")
        return ui::div()
            .font_family(theme.font_mono)
            .text_size(11.5f)
            .text_color(rgb(theme.text_muted))
            .child(ui::text(format_cell::compact_did(raw)));
    // The prefix test lets the format carry more detail, which is passed on whole. A bare "date"
    // without the colon does not match and ends as a plain cell. Text the formatter gives no
    // result for is shown unchanged.
    if (format.starts_with("datetime") || format.starts_with("date:"))
        return plain_cell(format_cell::format_datetime_cell(raw, format).value_or(raw), theme.text);
    if (format == "person")
        return ui::div()
            .text_size(12.5f)
            .font_weight(500)
            .text_color(rgb(theme.text))
            .child(ui::text(raw));
    return plain_cell(label.value_or(raw), theme.text);
}

}  // namespace renderer
