// The explorer's template items: each visible entry drawn through the item template it chooses,
// inside a selectable container, then arranged as one column, photo rows or date sections.

#include <algorithm>
#include <array>
#include <cmath>

#include "vop_engine/ostrivel_studios/cover_strip.hpp"
#include "vop_engine/renderer/css_values.hpp"
#include "vop_engine/renderer/hox_list.hpp"
#include "vop_engine/renderer/list_row_click.hpp"
#include "vop_engine/renderer/node_dispatch.hpp"
#include "vop_engine/renderer/ui_text.hpp"
#include "vop_engine/runtime/entry_event_args.hpp"
#include "vop_engine/runtime/hox_entry.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace renderer {
namespace {

// Draws first and arranges afterwards: at most one page of the visible entries become finished
// elements, each paired with its entry, and the layout then decides where they go. A layout that
// is not a photo layout stacks them in a column; a photo layout fills rows of a computed column
// count, either straight through or section by section when a group slice applies. Elements are
// moved from stage to stage, so each can be placed only once. In a shell's target list the scope's
// layout, zoom and granularity steer the result, while other lists go by their node's props.
constexpr std::string_view kLightboxId = "ostrivel-lightbox";

const core::JsonValue* prop(const VopJsonNode& node, std::string_view key) {
    return node.props ? node.props->find(key) : nullptr;
}

const std::string* scope_str(const core::JsonObject& scope, std::string_view key) {
    const auto* v = scope.find(key);
    return v ? v->if_string() : nullptr;
}

bool is_photo_layout(std::string_view layout) {
    return layout == "grid" || layout == "masonry" || layout == "justified" ||
           layout == "editorial";
}

// A match is one string or an array in which one equal string is enough; array members that are
// not strings are passed over, and a match of another type never holds.
bool match_holds(const core::JsonValue& match, std::string_view value) {
    if (const auto* s = match.if_string()) return *s == value;
    if (const auto* list = match.if_array())
        return std::ranges::any_of(list->begin(), list->end(), [&](const core::JsonValue& v) {
            return v.if_string() && *v.if_string() == value;
        });
    return false;
}

// What every item of one render shares.
struct TemplateShared {
    // A reference, so the context has to outlive the render that uses this struct.
    const HoxListContext& c;
    std::optional<std::string_view> template_field;
    bool shell_target = false;
    std::string photo_layout;
};

// The order of the choices matters. A lone template is used whatever its match says; otherwise the
// first template whose match holds wins, then the first one without a match, then simply the
// first. The result is null only when there are no templates.
const VopJsonNode* choose_template(const TemplateShared& s, const HoxEntry& entry) {
    const auto& templates = s.c.item_templates;
    if (templates.size() == 1) return templates.front();
    if (s.template_field) {
        const std::string value =
            runtime::resolve_entry_field_str(entry, *s.template_field).value_or("");
        for (const auto* t : templates)
            if (const auto* match = prop(*t, "match"); match && match_holds(*match, value))
                return t;
    }
    for (const auto* t : templates)
        if (!t->props || !t->props->contains("match")) return t;
    return templates.empty() ? nullptr : templates.front();
}

// Masonry alternates by the entry's position in the visible list: index 0 gets 168px, index 1 gets
// 224px. The count runs on across date sections, because tiles are drawn before they are grouped.
std::string_view photo_tile_height(std::string_view layout, std::size_t index) {
    if (layout == "grid") return "196px";
    if (layout == "masonry") return index % 2 == 0 ? "168px" : "224px";
    if (layout == "editorial") return "280px";
    return "168px";
}

// A copy of the photo-tile template with the tile's width and height in its style.
VopJsonNode photo_tile(const VopJsonNode& tpl, std::string_view layout, std::size_t index) {
    // The template is shared by many entries, so the size goes into a copy. Its other style keys
    // are kept, while a width or height of its own is overwritten; a style that is not an object
    // is replaced.
    VopJsonNode copy = tpl;
    core::JsonObject style;
    if (const auto* s = prop(tpl, "style"); s && s->is_object()) style = s->as_object();
    style.insert_or_assign("width", core::JsonValue(std::string("100%")));
    style.insert_or_assign("height",
                           core::JsonValue(std::string(photo_tile_height(layout, index))));
    if (!copy.props) copy.props.emplace();
    copy.props->insert_or_assign("style", core::JsonValue(std::move(style)));
    return copy;
}

// A single click runs the item's click; a double click only makes sure the entry is selected
// (its first click already ran the click) and, in a shell's target list, opens the lightbox.
ui::MouseHandler item_click(const UiCx& cx, ListRowClick click, bool shell_target) {
    return
        [cx, click = std::move(click), shell_target](const ui::MouseEvent& e, ui::EventContext&) {
            cx.with_host([&](VopHost& h) {
                // The second press of a double click arrives with a count of 2, so the click steps
                // do not run again and cannot undo what the first press did.
                if (e.click_count < 2) {
                    click.run(h);
                    return;
                }
                h.vop_select_item(click.list_id, click.entry_path, {}, click.event_args);
                if (shell_target)
                    h.vop_set_node_state(std::string(kLightboxId), "open", core::JsonValue(true));
            });
        };
}

ui::Element render_item(const TemplateShared& s, std::size_t index, const HoxEntry& entry,
                        const VopJsonNode& tpl) {
    const HoxListContext& c = s.c;
    ListRowClick click(c.node, tpl, entry, c.store);
    // With neither select nor deselect steps the template is drawn bare: no selectable container,
    // no selection mark and no cover strip.
    if (click.select_steps.empty() && click.deselect_steps.empty())
        return render_vop_node_with_ctx(tpl, c.store, c.theme, c.scope, click.event_args, c.cx);

    // A copy, because the click keeps its own event_args for the handler, which selects with them
    // on a double click. The extra key added here reaches only the drawn template.
    core::JsonObject ctx = click.event_args;
    ctx.insert_or_assign("__list_handled_click_node", core::JsonValue(tpl.id));
    const auto variant = tpl.prop_str("variant");
    ui::Element content;
    if (s.shell_target && variant == "app-photo-tile")
        content = render_vop_node_with_ctx(photo_tile(tpl, s.photo_layout, index), c.store, c.theme,
                                           c.scope, ctx, c.cx);
    else
        content = render_vop_node_with_ctx(tpl, c.store, c.theme, c.scope, ctx, c.cx);
    if (auto strip =
            ostrivel_studios::render_collection_cover_strip(c.node, entry, c.store, c.theme))
        content = ui::div().flex_col().w_full().child(std::move(*strip)).child(std::move(content));

    const bool selected = c.is_selected(entry.path);
    // The index and the entry's id are both part of the element id, so two entries that share an
    // id still get distinct elements.
    auto item = ui::div()
                    .with_id("hox-tpl-sel-" + c.node.id + "-" + std::to_string(index) + "-" +
                             tpl.id + "-" + entry.id)
                    .cursor_pointer()
                    .w_full();
    if (variant) {
        // The 2 px border is present whether or not the item is selected, so selecting changes its
        // colour and not its size.
        item.rounded(11).border(2, selected ? ui::Color::rgb(c.theme.accent) : ui::Color{}).p(1);
    } else {
        item.rounded(c.theme.radius_sm);
        if (selected) item.bg(ui::Color::rgb(c.theme.accent_bg));
    }
    return item.on_click(item_click(c.cx, std::move(click), s.shell_target))
        .child(std::move(content));
}

// ---- the photo stage ----

float entry_number(const core::JsonObject& content, std::string_view key, float fallback) {
    const auto* v = content.find(key);
    return v && v->is_number() ? static_cast<float>(v->as_f64()) : fallback;
}

// Width over height, held between 0.65 and 2.2 so that one extreme picture cannot take over a row
// or vanish in it: 4000 by 1000 gives 4 and is cut to 2.2. Without a record the ratio is 4:3, and
// a height below 1 counts as 1, which keeps the division from meeting zero.
float aspect_ratio(const HoxEntry& entry) {
    if (!entry.content) return 4.f / 3.f;
    const float w = entry_number(*entry.content, "width", 4);
    const float h = entry.content->find("height") && entry.content->find("height")->is_number()
                        ? std::max(entry_number(*entry.content, "height", 3), 1.f)
                        : 3.f;
    return std::clamp(w / h, 0.65f, 2.2f);
}

// The city is read only when there is no placeLabel key at all; a label that is present but blank
// or not a string gives no place.
std::optional<std::string> entry_place(const HoxEntry& entry) {
    if (!entry.content) return std::nullopt;
    const auto* place = entry.content->find("placeLabel");
    if (!place) place = entry.content->find("city");
    if (!place || !place->is_string()) return std::nullopt;
    auto trimmed = runtime::trim_unicode_whitespace(place->as_string());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The record's own non-empty text wins; the general field lookup is asked only after it, and a
// field found in neither place gives an empty value.
std::string group_value(const HoxEntry& entry, std::string_view field) {
    if (entry.content)
        if (const auto* v = entry.content->find(field);
            v && v->is_string() && !v->as_string().empty())
            return v->as_string();
    return runtime::resolve_entry_field_str(entry, field).value_or("");
}

// The first `slice` characters (not bytes), or "Archive" when they hold nothing but spaces.
std::string group_key(std::string_view value, std::size_t slice) {
    std::size_t end = 0, count = 0;
    // Steps over whole UTF-8 characters by their lead byte, so a key is never cut inside one. With
    // a slice of 7, "2024-03-15" becomes "2024-03". A last character that is cut short can push
    // end past the text, hence the min below.
    while (end < value.size() && count < slice) {
        const auto lead = static_cast<unsigned char>(value[end]);
        end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++count;
    }
    std::string key(value.substr(0, std::min(end, value.size())));
    return runtime::is_blank(key) ? std::string("Archive") : key;
}

// "2024-03" as "March 2024", or "2024年3月" in Chinese; any other key as it is.
std::string month_title(std::string_view key, std::string_view locale) {
    static constexpr std::array<std::string_view, 12> kMonths{
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    // Only a seven-character key with a dash in fifth place is read as a month; a year, a full day
    // or "Archive" goes through the text lookup instead.
    if (key.size() != 7 || key[4] != '-') return std::string(ui_text(key, locale));
    std::string month(key.substr(5, 2));
    if (month.size() == 2 && month[0] >= '0' && month[0] <= '1' && month[1] >= '0' &&
        month[1] <= '9') {
        // For "03" this gives 3, which picks kMonths[2], March. Two digits can also make 0 or 13
        // to 19, so the range is checked before the table is indexed.
        const int m = (month[0] - '0') * 10 + (month[1] - '0');
        if (m >= 1 && m <= 12) {
            if (locale.starts_with("zh"))
                return std::string(key.substr(0, 4)) + "年" + std::to_string(m) + "月";
            month = std::string(kMonths[m - 1]);
        }
    }
    return month + " " + std::string(key.substr(0, 4));
}

// A shell's target list gets a readable month and a line such as "12 photos · Paris"; other lists
// show the raw key and the bare count.
ui::Element group_header(const HoxListContext& c, const PhotoGroup& group, bool shell_target) {
    const std::string_view locale = c.store.locale;
    std::string title = shell_target ? month_title(group.key, locale) : group.key;
    std::string subtitle = std::to_string(group.items.size());
    if (shell_target) {
        subtitle += " ";
        subtitle += ui_text(group.items.size() == 1 ? "photo" : "photos", locale);
        for (const auto& place : group.places) subtitle += " · " + place;
    }
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(12)
        .w_full()
        .padding({ui::Length::px(8), {}, ui::Length::px(4), {}})
        .child(ui::text(std::move(title))
                   .font_family(c.theme.font_heading)
                   .text_size(14.5f)
                   .font_weight(700)
                   .text_color(ui::Color::rgb(c.theme.text)))
        .child(ui::text(std::move(subtitle))
                   .text_size(12)
                   .text_color(ui::Color::rgb(c.theme.text_muted)));
}

ui::Element photo_row(float gap) {
    return ui::div().flex_row().w_full().gap(gap);
}

}  // namespace

// The cap on items drawn in one render: 48 when unset, a pageSize of 0 becomes 1 and one of 500
// becomes 96.
std::uint64_t hox_item_page_size(const VopJsonNode& node) {
    return std::clamp<std::uint64_t>(node.prop_u64("pageSize").value_or(48), 1, 96);
}

// Both the tile heights and the row arrangement take the layout from here, so they agree even when
// the scope overrides the list's own layout.
std::string effective_photo_layout(const HoxListContext& c) {
    if (runtime::is_shell_layout_target_list(c.node))
        if (const auto* layout = scope_str(c.scope, "photoLayout")) return *layout;
    return c.effective_layout;
}

// Each path returns at least 1, which the row builders rely on, since they add nothing for zero
// columns.
std::size_t photo_column_count(const VopJsonNode& node, const core::JsonObject& scope,
                               std::string_view photo_layout, float gap) {
    if (runtime::is_shell_layout_target_list(node)) {
        if (photo_layout == "editorial") return 2;
        std::optional<std::uint64_t> level;
        if (const auto* zoom = scope.find("zoomLevel")) {
            if (const auto* n = zoom->if_u64())
                level = *n;
            else if (const auto* s = zoom->if_string())
                level = runtime::parse_plus_decimal(*s);
        }
        if (!level) return 4;
        // A higher zoom means fewer, larger tiles: level 1 gives 6 columns and level 5 gives 2,
        // with levels outside that range clamped first so the subtraction cannot wrap.
        return 7 - static_cast<std::size_t>(std::clamp<std::uint64_t>(*level, 1, 5));
    }
    float min_width = 236;
    if (auto text = node.prop_str("minItemWidth"))
        if (auto px = parse_css_px(*text)) min_width = *px;
    const auto* fit = prop(node, "gridFit");
    // Only an explicit false counts the columns that fit a 1240 px width: with a minimum of 236
    // and a gap of 12, 1252 / 248 is just over 5, so 5 columns. Otherwise the thresholds below
    // decide, and the default 236 gives 3.
    if (fit && fit->if_bool() && !*fit->if_bool()) {
        const float per = min_width + gap;
        if (per <= 0) return 8;
        return static_cast<std::size_t>(std::clamp(std::floor((1240 + gap) / per), 1.f, 8.f));
    }
    if (min_width > 260) return 2;
    if (min_width > 190) return 3;
    return 4;
}

// The number of leading characters of the group value that make a section's key, or nothing for no
// sections. A value is returned only when the node has a groupField, and the caller dereferences
// that prop on the strength of it.
std::optional<std::size_t> photo_group_slice(const VopJsonNode& node,
                                             const core::JsonObject& scope) {
    if (!node.prop_str("groupField")) return std::nullopt;
    if (runtime::is_shell_layout_target_list(node)) {
        const auto* granularity = scope_str(scope, "granularity");
        const std::string_view g = granularity ? std::string_view(*granularity) : "months";
        if (g == "all") return std::nullopt;
        // The lengths are prefixes of an ISO date: "2024-03-15" has 10 characters, its month 7 and
        // its year 4. A granularity not named here falls through to the node's groupSlice.
        if (g == "days") return 10;
        if (g == "months") return 7;
        if (g == "years") return 4;
    }
    if (auto slice = node.prop_u64("groupSlice")) return static_cast<std::size_t>(*slice);
    return std::nullopt;
}

void build_equal_cell_rows(ui::Element& container, std::size_t columns,
                           std::vector<ui::Element> elements, float gap) {
    // With zero columns the loop below would never advance.
    if (columns == 0) return;
    // A zero basis with equal grow shares the row evenly whatever the cells hold, and a zero
    // minimum width lets a cell become narrower than its content.
    auto cell = [] { return ui::div().grow(1).shrink(1).basis(ui::Length::pct(0)).min_w(0); };
    for (std::size_t start = 0; start < elements.size(); start += columns) {
        auto row = photo_row(gap);
        // Runs to the full column count even past the last element, so a short row is padded with
        // empty cells: 7 elements in 3 columns leave one tile and two blanks, and that tile keeps
        // the width of those above it.
        for (std::size_t k = start; k < start + columns; ++k)
            row.child(k < elements.size() ? cell().child(std::move(elements[k])) : cell());
        container.child(std::move(row));
    }
}

void build_justified_rows(ui::Element& container, std::size_t columns,
                          std::vector<std::pair<float, ui::Element>> items, float gap) {
    if (columns == 0) return;
    for (std::size_t start = 0; start < items.size(); start += columns) {
        // With 5 items in 3 columns, the row from 0 is full and the row from 3 is not. Cells of a
        // full row grow from nothing by their ratio, so ratios 2, 1 and 1 take a half and two
        // quarters of the space. In a short row a ratio of 1.5 asks for 264 px, and the limits are
        // 130 and 320.
        const bool full = start + columns <= items.size();
        auto row = photo_row(gap);
        for (std::size_t k = start; k < std::min(start + columns, items.size()); ++k) {
            auto& [ratio, element] = items[k];
            auto cell = ui::div().min_w(0);
            // A row left short keeps its cells' own widths, shrunk alike where the list is
            // narrower than they are.
            if (full)
                cell.grow(ratio).basis(ui::Length::px(0));
            else
                cell.w(std::min(std::max(176 * ratio, 130.f), 320.f)).shrink(1);
            row.child(std::move(cell).child(std::move(element)));
        }
        container.child(std::move(row));
    }
}

// Sections are runs of neighbours with equal keys, not a gathering by key: the incoming order is
// kept, and a key that returns after another one opens a second section. The ratio is measured
// only for justified rows and is 1 elsewhere.
std::vector<PhotoGroup> build_photo_groups(std::vector<HoxTemplateItem> items,
                                           std::string_view field, std::size_t slice,
                                           bool justified) {
    std::vector<PhotoGroup> groups;
    for (auto& item : items) {
        std::string key = group_key(group_value(*item.entry, field), slice);
        const float ratio = justified ? aspect_ratio(*item.entry) : 1.f;
        auto place = entry_place(*item.entry);
        if (groups.empty() || groups.back().key != key) groups.push_back({std::move(key), {}, {}});
        auto& group = groups.back();
        // A section keeps at most two different places, in the order they are met, which keeps its
        // header line short.
        if (place && group.places.size() < 2 &&
            std::ranges::find(group.places, *place) == group.places.end())
            group.places.push_back(std::move(*place));
        group.items.emplace_back(ratio, std::move(item.element));
    }
    return groups;
}

std::vector<HoxTemplateItem> render_hox_template_item_list(
    const HoxListContext& c, std::span<const HoxEntry* const> visible) {
    const TemplateShared shared{
        .c = c,
        .template_field = c.node.prop_str("templateField"),
        .shell_target = runtime::is_shell_layout_target_list(c.node),
        .photo_layout = effective_photo_layout(c),
    };
    std::vector<HoxTemplateItem> items;
    const std::size_t count = std::min<std::size_t>(visible.size(), hox_item_page_size(c.node));
    // The index passed on is the position in the visible list, which the element ids and masonry
    // heights depend on. A null template means the list has none, so the result is then empty.
    for (std::size_t i = 0; i < count; ++i)
        if (const auto* tpl = choose_template(shared, *visible[i]))
            items.push_back({visible[i], render_item(shared, i, *visible[i], *tpl)});
    return items;
}

ui::Element render_hox_template_items(const HoxListContext& c,
                                      std::span<const HoxEntry* const> visible, float gap) {
    auto items = render_hox_template_item_list(c, visible);
    const std::string layout = effective_photo_layout(c);
    auto container = ui::div().flex_col().w_full().gap(gap);
    if (!is_photo_layout(layout)) {
        for (auto& item : items) container.child(std::move(item.element));
        return container;
    }
    const std::size_t columns = photo_column_count(c.node, c.scope, layout, gap);
    // No slice means one unbroken run of equal cells, and this holds for the justified layout too:
    // its ratio-based rows are built only inside sections.
    const auto slice = photo_group_slice(c.node, c.scope);
    if (!slice) {
        std::vector<ui::Element> elements;
        for (auto& item : items) elements.push_back(std::move(item.element));
        build_equal_cell_rows(container, columns, std::move(elements), gap);
        return container;
    }
    const bool shell_target = runtime::is_shell_layout_target_list(c.node);
    const bool justified = layout == "justified";
    for (auto& group :
         build_photo_groups(std::move(items), *c.node.prop_str("groupField"), *slice, justified)) {
        container.child(group_header(c, group, shell_target));
        if (justified) {
            build_justified_rows(container, columns, std::move(group.items), gap);
        } else {
            std::vector<ui::Element> elements;
            // Equal cells have no use for the ratios, so only the elements are carried over.
            for (auto& [ratio, element] : group.items) elements.push_back(std::move(element));
            build_equal_cell_rows(container, columns, std::move(elements), gap);
        }
    }
    return container;
}

}  // namespace renderer
