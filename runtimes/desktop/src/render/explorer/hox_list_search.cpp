// The explorer's narrowing rows: the client search row, the path line that stands in for the
// header's path while the view toggle holds the header, and the server-filter row.

#include "render/explorer/hox_list.hpp"

#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store_list_controls.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_text_fields.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/surface/surface.hpp"

namespace renderer {
namespace {

const std::string* str_field(const core::JsonObject& o, std::string_view key) {
    const auto* v = o.find(key);
    return v ? v->if_string() : nullptr;
}

ui::Element search_row(const HoxListContext& c) {
    const std::string input_key = runtime::state_key::list_search_key(c.node.id);
    const auto* placeholder_prop = runtime::PropReader(c.node, c.store).json("searchPlaceholder");
    const std::string placeholder =
        c.store.resolve_str(placeholder_prop && placeholder_prop->is_string()
                                ? placeholder_prop->as_string()
                                : std::string(ui_text("Filter…", c.store.page_session().locale())),
                            c.scope);
    const std::string& query = c.search_query;

    auto row = hox_field_box(c.theme, 5, 10, 12)
                   .with_id("hox-search-" + c.node.id)
                   .cursor(ui::Cursor::Text)
                   .flex_row()
                   .items_center()
                   .gap(7)
                   .w_full();
    auto focus_input = [cx = c.cx, input_key](const ui::MouseEvent&, ui::EventContext&) {
        cx.with_host([&](NodeHost& h) { h.vop_focus_input(input_key, nullptr); });
    };
    // Until its editor exists the row stands for it: Tab reaches it, and Enter opens the editor
    // as a click does. Once it exists the editor takes focus itself, and a press on the row's
    // edges gives it the focus.
    if (c.store.text_fields().line_inputs().contains(input_key))
        std::move(row).on_mouse_down(ui::MouseButton::Left, focus_input);
    else
        std::move(row).role(ui::Role::TextField).label(placeholder).on_click(focus_input);
    if (auto icon = hox_icon("search", c.theme.text_muted, 13))
        row.children.push_back(std::move(*icon));
    auto field = ui::div().grow(1).shrink(1).basis(ui::Length::pct(0)).min_w(0);
    if (c.store.text_fields().line_inputs().contains(input_key))
        field.children.push_back(
            ui::div().w_full().h(20).label(placeholder).native_child(ui::NativeKind::LineEditor, input_key));
    else if (!query.empty())
        field.children.push_back(ui::text(query));
    else
        field.children.push_back(
            ui::text(placeholder).text_color(ui::Color::rgb(c.theme.text_muted)));
    row.children.push_back(std::move(field));
    if (!query.empty())
        row.children.push_back(
            ui::div()
                .with_id("hox-search-clear-" + c.node.id)
                .cursor_pointer()
                .px(4)
                .text_size(11)
                .text_color(ui::Color::rgb(c.theme.text_muted))
                .label(std::string(ui_text("Clear search", c.store.page_session().locale())))
                // The row behind it opens the editor on a click.
                .on_click([](const ui::MouseEvent&, ui::EventContext& cx) { cx.stop_propagation(); })
                .on_mouse_down(ui::MouseButton::Left, press_and_stop(c.cx,
                                                                     [id = c.node.id](ListHost& h) {
                                                                         h.vop_clear_list_search(
                                                                             id, nullptr);
                                                                     }))
                .child(ui::text("✕")));
    return row;
}

std::string path_line_text(std::string_view path) {
    // The root is its own crumb: read once, not as the crumb and the path.
    if (path_segments(path).empty()) return "/";
    std::string text = "/   ";
    bool first = true;
    for (auto segment : path_segments(path)) {
        if (!first) text += "  /  ";
        text += segment;
        first = false;
    }
    return text;
}

ui::Element path_line(const HoxListContext& c) {
    return ui::div()
        .flex_row()
        .items_center()
        .w_full()
        .p(6)
        .border_widths({0, 0, 1, 0})
        .border_color(ui::Color::rgb(c.theme.border))
        .text_size(12)
        .font_weight(500)
        .text_color(ui::Color::rgb(c.theme.text_muted))
        .child(ui::text(path_line_text(c.current_path)));
}

// The stored value of a filter; no value reads as the empty text.
std::string filter_value(const HoxListContext& c, std::string_view key) {
    auto it = c.store.list_controls().filters().find(c.node.id);
    if (it == c.store.list_controls().filters().end()) return {};
    const auto* s = str_field(it->second, key);
    return s ? *s : std::string();
}

ui::MouseHandler set_filter_click(const HoxListContext& c, std::string key, std::string value) {
    return [cx = c.cx, id = c.node.id, path = c.source_path, key = std::move(key),
            value = std::move(value)](const ui::MouseEvent&, ui::EventContext& e) {
        e.stop_propagation();
        cx.with_host([&](ListHost& h) { h.vop_set_list_filter(id, path, key, value); });
    };
}

ui::Element chips_control(const HoxListContext& c, const core::JsonObject& filter,
                          const std::string& key, std::size_t index) {
    auto box = ui::div().flex_row().flex_wrap().items_center().gap(6);
    const auto* options = filter.find("options");
    if (!options || !options->if_array()) return box;
    const std::string current = filter_value(c, key);
    std::size_t j = 0;
    for (const auto& option : *options->if_array()) {
        const std::size_t position = j++;
        const auto* o = option.if_object();
        const std::string* label = o ? str_field(*o, "label") : nullptr;
        const std::string* value = o ? str_field(*o, "value") : nullptr;
        const std::string v = value ? *value : std::string();
        const bool selected = current == v;
        box.children.push_back(
            hox_field_box(c.theme, 5, 10, 12, selected)
                .with_id("hox-flt-" + c.node.id + "-" + std::to_string(index) + "-" +
                         std::to_string(position))
                .cursor_pointer()
                .font_weight(selected ? 600 : 400)
                .on_click(set_filter_click(c, key, v))
                .child(ui::text(label ? c.store.resolve_str(*label, c.scope) : std::string())));
    }
    return box;
}

ui::Element select_control(const HoxListContext& c, const core::JsonObject& filter,
                           const std::string& key, std::size_t index) {
    struct Option {
        std::string value, label;
    };
    const std::string* all_label = str_field(filter, "allLabel");
    std::vector<Option> options{
        {"", all_label ? c.store.resolve_str(*all_label, c.scope)
                       : std::string(ui_text("All", c.store.page_session().locale()))}};
    if (const auto* list = filter.find("options"); list && list->if_array()) {
        for (const auto& option : *list->if_array()) {
            const auto* o = option.if_object();
            const std::string* value = o ? str_field(*o, "value") : nullptr;
            if (!value || value->empty()) continue;
            const std::string* label = str_field(*o, "label");
            options.push_back({*value, c.store.resolve_str(label ? *label : *value, c.scope)});
        }
    }
    const std::string current = filter_value(c, key);
    std::size_t at = 0;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].value == current) {
            at = i;
            break;
        }
    const std::string next = options[(at + 1) % options.size()].value;

    auto box = ui::div().flex_row().items_center().gap(8);
    if (const std::string* label = str_field(filter, "label")) {
        std::string caption = c.store.resolve_str(*label, c.scope);
        if (!runtime::is_blank(caption))
            box.children.push_back(ui::text(runtime::unicode_upper(caption))
                                       .text_size(11)
                                       .font_weight(500)
                                       .text_color(ui::Color::rgb(c.theme.text_muted)));
    }
    box.children.push_back(
        hox_field_box(c.theme, 6, 12, 12.5f)
            .with_id("hox-fltsel-" + c.node.id + "-" + std::to_string(index))
            .cursor_pointer()
            .flex_row()
            .items_center()
            .justify_between()
            .gap(18)
            .on_click(set_filter_click(c, key, next))
            .child(ui::text(options[at].label))
            .child(ui::text("▾").text_size(10).text_color(ui::Color::rgb(c.theme.text_muted))));
    return box;
}

ui::Element search_control(const HoxListContext& c, const core::JsonObject& filter,
                           const std::string& key) {
    const std::string value = filter_value(c, key);
    const std::string* placeholder = str_field(filter, "placeholder");
    auto text = value.empty()
                    ? ui::text(placeholder ? c.store.resolve_str(*placeholder, c.scope)
                                          : std::string(ui_text("Search…", c.store.page_session().locale())))
                          .text_color(ui::Color::rgb(c.theme.text_muted))
                    : ui::text(value).text_color(ui::Color::rgb(c.theme.text));
    return hox_field_box(c.theme, 6, 10, 12).flex().items_center().w(280).child(std::move(text));
}

}  // namespace

void append_hox_search(const HoxListContext& c, ui::Element& root) {
    const auto searchable = runtime::PropReader(c.node, c.store).raw_text("searchable");
    if (searchable == "auto" || searchable == "filter") root.children.push_back(search_row(c));
    if (c.view_toggle && c.show_breadcrumb) root.children.push_back(path_line(c));
}

std::optional<ui::Element> render_hox_filter_row(const HoxListContext& c) {
    const auto* filters = runtime::PropReader(c.node, c.store).json("serverFilters");
    if (!filters || !filters->if_array() || filters->if_array()->empty()) return std::nullopt;
    auto row =
        ui::div().flex_row().flex_wrap().items_center().justify_between().w_full().gap(10).padding(
            {ui::Length::px(0), ui::Length::px(0), ui::Length::px(6), ui::Length::px(0)});
    std::size_t index = 0;
    for (const auto& entry : *filters->if_array()) {
        const std::size_t i = index++;
        const auto* filter = entry.if_object();
        if (!filter) continue;
        const std::string* key = str_field(*filter, "key");
        const std::string* control = str_field(*filter, "control");
        if (!key || key->empty() || !control) continue;
        if (*control == "chips")
            row.children.push_back(chips_control(c, *filter, *key, i));
        else if (*control == "select")
            row.children.push_back(select_control(c, *filter, *key, i));
        else if (*control == "search")
            row.children.push_back(search_control(c, *filter, *key));
    }
    return row;
}

}  // namespace renderer
