// The explorer's template items: each visible entry drawn through the item template it chooses,
// inside a selectable container, then arranged as one column, photo rows or date sections.

#include <algorithm>
#include <cmath>
#include <deque>

#include "render/renderer/context_flags.hpp"
#include "render/renderer/css_values.hpp"
#include "render/explorer/hox_list.hpp"
#include "render/renderer/list_entry_facts.hpp"
#include "render/explorer/list_row_click.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/node_variants.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/str_tables.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/focus.hpp"
#include "ui/scroll.hpp"

namespace renderer {
namespace {

const std::string* scope_str(const core::JsonObject& scope, std::string_view key) {
    const auto* v = scope.find(key);
    return v ? v->if_string() : nullptr;
}

bool is_photo_layout(std::string_view layout) {
    return layout == "grid" || layout == "masonry" || layout == "justified" ||
           layout == "editorial";
}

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
    const HoxListContext& c;
    std::optional<std::string_view> template_field;
    bool shell_target = false;
    std::string photo_layout;
    const NodeVariant* app = nullptr;  // what an app registered for every list
    std::string lightbox;              // the overlay a double click opens, if any
};

const VopJsonNode* choose_template(const TemplateShared& s, const HoxEntry& entry) {
    const auto& templates = s.c.item_templates;
    if (templates.size() == 1) return templates.front();
    if (s.template_field) {
        const std::string value =
            runtime::resolve_entry_field_str(entry, *s.template_field).value_or("");
        for (const auto* t : templates)
            if (const auto* match = runtime::PropReader(*t, s.c.store).json("match");
                match && match_holds(*match, value))
                return t;
    }
    for (const auto* t : templates)
        if (!runtime::PropReader(*t, s.c.store).has("match")) return t;
    return templates.empty() ? nullptr : templates.front();
}

// The app's tile an item template is drawn as in a shell's target list, or null.
const NodeVariant* tile_variant(const VopJsonNode& tpl, runtime::PageView store) {
    const auto variant = runtime::PropReader(tpl, store).raw_text("variant");
    const NodeVariant* app = variant ? find_node_variant(tpl.type, *variant) : nullptr;
    return app && app->tile_height ? app : nullptr;
}

// The frame a selectable item draws around its content, on each side: its border and padding.
constexpr float kItemBorder = 2;
constexpr float kItemPadding = 1;

// A copy of the tile's template with the tile's width and height in its style.
VopJsonNode sized_tile(const runtime::PropReader& tpl, const NodeVariant& tile,
                       std::string_view layout, std::size_t index) {
    VopJsonNode copy = tpl.node();
    core::JsonObject style;
    if (const auto* s = tpl.json("style"); s && s->is_object())
        style = s->as_object();
    style.insert_or_assign("width", core::JsonValue(std::string("100%")));
    style.insert_or_assign("height",
                           core::JsonValue(std::to_string(tile.tile_height(layout, index)) + "px"));
    if (!copy.props) copy.props.emplace();
    copy.props->insert_or_assign("style", core::JsonValue(std::move(style)));
    return copy;
}

// A single click runs the item's click; a double click only makes sure the entry is selected
// (its first click already ran the click) and, in a shell's target list, opens the lightbox
// `lightbox` (none: nothing opens). The lightbox is named as the page holds it; the list's own
// step opens it, so an app embedded in another page opens its own.
ui::MouseHandler item_click(const UiCx& cx, ListRowClick click, std::string lightbox) {
    EventSteps open;
    if (!lightbox.empty()) {
        VopEventStep step;
        step.target = std::move(lightbox);
        step.open = true;
        open.push_back(std::move(step));
    }
    return [cx, click = std::move(click), open = std::move(open)](const ui::MouseEvent& e,
                                                                  ui::EventContext&) {
        cx.with_host([&](VopHost& h) {
            if (e.click_count < 2) {
                click.run(h);
                return;
            }
            // Selected without steps: neither a toggle back nor a fetch of the entry's path,
            // which for an app's record is no folder of the file service.
            h.vop_toggle_select_template_item(click.list_id, click.entry_path, {}, {},
                                              click.event_args);
            if (!open.empty()) h.vop_dispatch_events(click.list_id, open, {});
        });
    };
}

bool draws_item_strips(const TemplateShared& s) {
    return s.app && s.app->draws_item_strips && s.app->draws_item_strips(s.c.node, s.c.store);
}

ui::Element render_item(const TemplateShared& s, std::size_t index, const HoxEntry& entry,
                        const VopJsonNode& tpl) {
    const HoxListContext& c = s.c;
    ListRowClick click(c.node, tpl, entry, c.store);
    if (click.select_steps.empty() && click.deselect_steps.empty())
        return render_vop_node_with_ctx(tpl, c.store, c.theme, c.scope, click.event_args, c.cx);

    core::JsonObject ctx = click.event_args;
    set_context_name(ctx, context_key::kListHandledClickNode, tpl.id);
    const runtime::PropReader read(tpl, c.store);
    const auto variant = read.raw_text("variant");
    const NodeVariant* tile = s.shell_target ? tile_variant(tpl, c.store) : nullptr;
    ui::Element content;
    if (tile)
        content = render_vop_node_with_ctx(sized_tile(read, *tile, s.photo_layout, index), c.store,
                                           c.theme, c.scope, ctx, c.cx);
    else
        content = render_vop_node_with_ctx(tpl, c.store, c.theme, c.scope, ctx, c.cx);
    if (s.app && s.app->item_strip)
        if (auto strip = s.app->item_strip(c.node, entry, c.store, c.theme))
            content =
                ui::div().flex_col().w_full().child(std::move(*strip)).child(std::move(content));

    const bool selected = c.is_selected(entry.path);
    auto item = ui::div()
                    .with_id("hox-tpl-sel-" + c.node.id + "-" + std::to_string(index) + "-" +
                             tpl.id + "-" + entry.id)
                    .cursor_pointer()
                    .w_full();
    if (variant) {
        item.rounded(11)
            .border(kItemBorder, selected ? ui::Color::rgb(c.theme.accent) : ui::Color{})
            .p(kItemPadding);
    } else {
        item.rounded(c.theme.radius_sm);
        if (selected) item.bg(ui::Color::rgb(c.theme.accent_bg));
    }
    // A tile is a row of the list to a screen reader; one that shows only a picture is read by
    // its file's name.
    item.role(ui::Role::ListItem).selected(selected);
    if (ui::accessible_name(content).empty())
        item.label(entry.path.substr(entry.path.find_last_of('/') + 1));
    return item.on_click(item_click(c.cx, std::move(click), s.lightbox)).child(std::move(content));
}

// ---- the photo stage ----

float entry_number(const core::JsonObject& content, std::string_view key, float fallback) {
    const auto* v = content.find(key);
    return v && v->is_number() ? static_cast<float>(v->as_f64()) : fallback;
}

float aspect_ratio(const HoxEntry& entry) {
    if (!entry.content) return 4.f / 3.f;
    const float w = entry_number(*entry.content, "width", 4);
    const float h = entry.content->find("height") && entry.content->find("height")->is_number()
                        ? std::max(entry_number(*entry.content, "height", 3), 1.f)
                        : 3.f;
    return std::clamp(w / h, 0.65f, 2.2f);
}

// The first `slice` characters (not bytes), or "Archive" when they hold nothing but spaces.
std::string_view group_key(std::string_view value, std::size_t slice) {
    std::size_t end = 0, count = 0;
    while (end < value.size() && count < slice) {
        const auto lead = static_cast<unsigned char>(value[end]);
        end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++count;
    }
    const std::string_view key = value.substr(0, std::min(end, value.size()));
    // A visible ASCII first character, as dates begin, is no space: nothing more to read.
    if (!key.empty() && key.front() > ' ' && key.front() < 0x7F) return key;
    return runtime::is_blank(key) ? std::string_view("Archive") : key;
}

// A section header is one line of 21 px between 8 px above and 4 below, whatever fonts its
// texts fall back to, and its count never wraps: a list that builds only the rows near its view
// knows where every section starts.
constexpr float kSectionLine = 21;
constexpr float kSectionHeader = 8 + kSectionLine + 4;

ui::Element section_header(const HoxListContext& c, const PhotoSection& section,
                           bool shell_target) {
    SectionHeading heading{section.key, std::to_string(section.count)};
    if (const NodeVariant* app = shell_target ? find_node_variant("hox-list", "") : nullptr;
        app && app->section_heading)
        heading = app->section_heading(section.key, section.count,
                                       std::span(section.places).first(section.place_count),
                                       c.store.page_session().locale());
    auto count = ui::text(std::move(heading.count))
                     .text_size(12)
                     .line_height_px(kSectionLine)
                     .nowrap()
                     .min_w(0)
                     .text_color(ui::Color::rgb(c.theme.text_muted));
    count.style.text.ellipsis = true;
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(12)
        .w_full()
        .padding({ui::Length::px(8), {}, ui::Length::px(4), {}})
        .child(ui::text(std::move(heading.title))
                   .font_family(c.theme.font_heading)
                   .text_size(14.5f)
                   .font_weight(700)
                   .line_height_px(kSectionLine)
                   .nowrap()
                   .shrink(0)
                   .text_color(ui::Color::rgb(c.theme.text)))
        .child(std::move(count));
}

// One line of the photo area: a section's header, or a row of up to `columns` photos.
struct PhotoLine {
    std::size_t section = 0;
    bool header = false;
    std::size_t first = 0, count = 0;  // a row's entries, as indices into the visible ones
    float top = 0, height = 0;         // when every tile's height is known
};

// What one render of a photo area decides before any item is built.
struct PhotoPlan {
    std::string layout;
    std::size_t columns = 0;
    bool justified = false;
    std::vector<PhotoSection> sections;
    std::vector<PhotoLine> lines;
    float height = 0;  // all lines with their gaps, when known
};

// The tiles of a shell's target list whose items all have a known height.
struct KnownTiles {
    const NodeVariant* tile = nullptr;
    float frame = 0;  // the item's extra height around its tile
};

// The tiles of the shell's library, when each of its items has a known height: every template
// is drawn as the same app's tile (at its layout's tile height), the list draws no cover strips
// and the item frame is there or not for all alike.
std::optional<KnownTiles> known_tiles(const TemplateShared& s,
                                      std::span<const HoxEntry* const> visible) {
    const HoxListContext& c = s.c;
    if (!s.shell_target || visible.empty() || draws_item_strips(s)) return std::nullopt;
    std::optional<bool> framed;
    const NodeVariant* tile = nullptr;
    for (const VopJsonNode* tpl : c.item_templates) {
        const NodeVariant* own = tile_variant(*tpl, c.store);
        if (!own || (tile && own != tile)) return std::nullopt;
        tile = own;
        const ListRowClick click(c.node, *tpl, *visible.front(), c.store);
        const bool frame = !click.select_steps.empty() || !click.deselect_steps.empty();
        if (framed && *framed != frame) return std::nullopt;
        framed = frame;
    }
    if (!framed) return std::nullopt;
    return KnownTiles{tile, *framed ? 2 * (kItemBorder + kItemPadding) : 0.f};
}

std::vector<PhotoSection> photo_sections(const HoxListContext& c,
                                         std::span<const HoxEntry* const> entries,
                                         std::optional<std::string_view> field,
                                         std::optional<std::size_t> slice) {
    std::vector<PhotoSection> sections;
    if (!field || !slice) {
        if (!entries.empty()) sections.push_back({.first = 0, .count = entries.size()});
        return sections;
    }
    // The context's facts hold every entry of its listing; others are read here.
    std::deque<std::string> resolved;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::optional<EntryFacts> read;
        const EntryFacts* kept = c.facts ? c.facts->find(*entries[i]) : nullptr;
        const EntryFacts& f =
            kept ? *kept
                 : read.emplace(read_entry_facts(*entries[i], {.group_field = field}, resolved));
        const std::string_view key = group_key(f.group, *slice);
        if (sections.empty() || sections.back().key != key)
            sections.push_back({.key = std::string(key), .first = i});
        PhotoSection& section = sections.back();
        ++section.count;
        const auto known = std::span(section.places).first(section.place_count);
        if (section.place_count < 2 && !f.place.empty() &&
            std::ranges::find(known, f.place) == known.end())
            section.places[section.place_count++] = f.place;
    }
    return sections;
}

PhotoPlan plan_photo_lines(const HoxListContext& c, std::span<const HoxEntry* const> entries,
                           std::string layout, float gap, std::optional<KnownTiles> tiles) {
    PhotoPlan plan;
    plan.columns = photo_column_count(c.node, c.store, c.scope, layout, gap);
    const auto slice = photo_group_slice(c.node, c.store, c.scope);
    plan.justified = slice && layout == "justified";
    plan.sections = photo_sections(
        c, entries, runtime::PropReader(c.node, c.store).raw_text("groupField"), slice);
    plan.layout = std::move(layout);
    if (plan.columns == 0) return plan;
    float y = 0;
    auto add = [&](PhotoLine line) {
        if (tiles) {
            if (!line.header) {
                int tallest = 0;
                for (std::size_t i = line.first; i < line.first + line.count; ++i)
                    tallest = std::max(tallest, tiles->tile->tile_height(plan.layout, i));
                line.height = float(tallest) + tiles->frame;
            } else {
                line.height = kSectionHeader;
            }
            if (!plan.lines.empty()) y += gap;
            line.top = y;
            y += line.height;
        }
        plan.lines.push_back(line);
    };
    for (std::size_t k = 0; k < plan.sections.size(); ++k) {
        const PhotoSection& section = plan.sections[k];
        if (slice) add({.section = k, .header = true});
        for (std::size_t at = 0; at < section.count; at += plan.columns)
            add({.section = k,
                 .first = section.first + at,
                 .count = std::min(plan.columns, section.count - at)});
    }
    plan.height = y;
    return plan;
}

// The lines within a screenful above and below the view that `handle` follows, and the band of
// view offsets they serve, named on the handle. Before the first layout the view is taken to
// be the window's height from the area's top.
std::pair<std::size_t, std::size_t> lines_near_view(const PhotoPlan& plan, runtime::PageView store,
                                                    ui::ScrollHandle& handle) {
    const float window =
        store.page_chrome().viewport()[1] > 0 ? store.page_chrome().viewport()[1] : 800;
    const float view = handle.viewport().height > 0 ? handle.viewport().height : window;
    const float at = handle.view_top();
    const auto& lines = plan.lines;
    auto first =
        std::size_t(std::ranges::partition_point(
                        lines, [&](const PhotoLine& l) { return l.top + l.height < at - view; }) -
                    lines.begin());
    auto last = std::size_t(std::ranges::partition_point(
                                lines, [&](const PhotoLine& l) { return l.top <= at + 2 * view; }) -
                            lines.begin());
    last = std::max(last, first);
    handle.rebuild_outside(first == 0 ? -ui::kInfinity : lines[first].top + view / 2,
                           last == lines.size()
                               ? ui::kInfinity
                               : lines[last - 1].top + lines[last - 1].height - view - view / 2);
    return {first, last};
}

// Tells the store which entries the lines [first, last) hold, so their pictures are fetched.
void note_built_entries(const HoxListContext& c, const PhotoPlan& plan, std::size_t first,
                        std::size_t last, std::span<const HoxEntry* const> entries) {
    runtime::StrSet paths;
    for (std::size_t i = first; i < last; ++i)
        for (std::size_t k = 0; k < plan.lines[i].count; ++k)
            paths.insert(entries[plan.lines[i].first + k]->path);
    c.store.view_tables().built_list_entries().with([&](runtime::BuiltListEntries& built) {
        auto [at, added] = built.paths.try_emplace(c.node.id);
        if (!added && at->second == paths) return;
        at->second = std::move(paths);
        ++built.generation;
    });
}

ui::Element photo_row(float gap) {
    return ui::div().flex_row().w_full().gap(gap);
}

ui::Element equal_cell_row(std::size_t columns, std::vector<ui::Element> elements, float gap) {
    auto row = photo_row(gap);
    for (std::size_t k = 0; k < columns; ++k) {
        auto cell = ui::div().grow(1).shrink(1).basis(ui::Length::pct(0)).min_w(0);
        if (k < elements.size()) cell.child(std::move(elements[k]));
        row.child(std::move(cell));
    }
    return row;
}

// A full row shares its width by the photos' aspect ratios; a row left short keeps its cells'
// own widths, shrunk alike where the list is narrower than they are.
ui::Element justified_row(std::size_t columns, std::vector<std::pair<float, ui::Element>> items,
                          float gap) {
    const bool full = items.size() == columns;
    auto row = photo_row(gap);
    for (auto& [ratio, element] : items) {
        auto cell = ui::div().min_w(0);
        if (full)
            cell.grow(ratio).basis(ui::Length::px(0));
        else
            cell.w(std::min(std::max(176 * ratio, 130.f), 320.f)).shrink(1);
        row.child(std::move(cell).child(std::move(element)));
    }
    return row;
}

ui::Element build_photo_line(const TemplateShared& s, const PhotoPlan& plan, const PhotoLine& line,
                             std::span<const HoxEntry* const> entries, float gap) {
    if (line.header) return section_header(s.c, plan.sections[line.section], s.shell_target);
    std::vector<std::pair<float, ui::Element>> items;
    for (std::size_t i = line.first; i < line.first + line.count; ++i)
        if (const auto* tpl = choose_template(s, *entries[i]))
            items.emplace_back(plan.justified ? aspect_ratio(*entries[i]) : 1.f,
                               render_item(s, i, *entries[i], *tpl));
    if (plan.justified) return justified_row(plan.columns, std::move(items), gap);
    std::vector<ui::Element> elements;
    for (auto& [ratio, element] : items) elements.push_back(std::move(element));
    return equal_cell_row(plan.columns, std::move(elements), gap);
}

// The lightbox overlay of the page that shows this list's entries, as the page names it.
std::string lightbox_of(const HoxListContext& c) {
    const VopJsonNode* root = c.store.active_page_root();
    const VopJsonNode* lightbox =
        root ? runtime::walk_pred(
                   *root,
                   [&](const VopJsonNode& n) {
                       if (n.type != "overlay" ||
                           runtime::PropReader(n, c.store).raw_text("mode") != "lightbox")
                           return false;
                       const auto* list = c.store.find_lightbox_source_list(&n);
                       return list && list->id == c.node.id;
                   })
             : nullptr;
    return lightbox ? lightbox->id : std::string();
}

TemplateShared template_shared(const HoxListContext& c) {
    const bool shell_target = runtime::is_shell_layout_target_list(runtime::PropReader(c.node, c.store));
    return {
        .c = c,
        .template_field = runtime::PropReader(c.node, c.store).raw_text("templateField"),
        .shell_target = shell_target,
        .photo_layout = effective_photo_layout(c),
        .app = find_node_variant("hox-list", ""),
        .lightbox = shell_target ? lightbox_of(c) : std::string(),
    };
}

}  // namespace

std::uint64_t hox_item_page_size(const VopJsonNode& node, runtime::PageView store) {
    return std::clamp<std::uint64_t>(
        runtime::PropReader(node, store).index("pageSize").value_or(48), 1, 96);
}
std::string effective_photo_layout(const HoxListContext& c) {
    if (runtime::is_shell_layout_target_list(runtime::PropReader(c.node, c.store)))
        if (const auto* layout = scope_str(c.scope, "photoLayout")) return *layout;
    return c.effective_layout;
}

std::size_t photo_column_count(const VopJsonNode& node, runtime::PageView store,
                               const core::JsonObject& scope, std::string_view photo_layout,
                               float gap) {
    const runtime::PropReader props(node, store);
    if (runtime::is_shell_layout_target_list(props)) {
        if (photo_layout == "editorial") return 2;
        std::optional<std::uint64_t> level;
        if (const auto* zoom = scope.find("zoomLevel")) {
            if (const auto* n = zoom->if_u64())
                level = *n;
            else if (const auto* s = zoom->if_string())
                level = runtime::parse_plus_decimal(*s);
        }
        if (!level) return 4;
        return 7 - static_cast<std::size_t>(std::clamp<std::uint64_t>(*level, 1, 5));
    }
    float min_width = 236;
    if (auto text = props.raw_text("minItemWidth"))
        if (auto px = parse_css_px(*text)) min_width = *px;
    const auto* fit = props.json("gridFit");
    if (fit && fit->if_bool() && !*fit->if_bool()) {
        const float per = min_width + gap;
        if (per <= 0) return 8;
        return static_cast<std::size_t>(std::clamp(std::floor((1240 + gap) / per), 1.f, 8.f));
    }
    if (min_width > 260) return 2;
    if (min_width > 190) return 3;
    return 4;
}

std::optional<std::size_t> photo_group_slice(const VopJsonNode& node, runtime::PageView store,
                                             const core::JsonObject& scope) {
    const runtime::PropReader props(node, store);
    if (!props.raw_text("groupField")) return std::nullopt;
    if (runtime::is_shell_layout_target_list(props)) {
        const auto* granularity = scope_str(scope, "granularity");
        const std::string_view g = granularity ? std::string_view(*granularity) : "months";
        if (g == "all") return std::nullopt;
        if (g == "days") return 10;
        if (g == "months") return 7;
        if (g == "years") return 4;
    }
    if (auto slice = props.index("groupSlice"))
        return static_cast<std::size_t>(*slice);
    return std::nullopt;
}

std::size_t hox_template_item_limit(const HoxListContext& c,
                                    std::span<const HoxEntry* const> visible) {
    const TemplateShared shared = template_shared(c);
    if (is_photo_layout(shared.photo_layout) && known_tiles(shared, visible)) return visible.size();
    return std::min<std::size_t>(visible.size(), hox_item_page_size(c.node, c.store));
}

ui::Element render_hox_template_items(const HoxListContext& c,
                                      std::span<const HoxEntry* const> visible, float gap) {
    const TemplateShared shared = template_shared(c);
    auto container = ui::div().flex_col().w_full().gap(gap);
    if (!is_photo_layout(shared.photo_layout)) {
        const std::size_t count = std::min<std::size_t>(visible.size(), hox_item_page_size(c.node, c.store));
        for (std::size_t i = 0; i < count; ++i)
            if (const auto* tpl = choose_template(shared, *visible[i]))
                container.child(render_item(shared, i, *visible[i], *tpl));
        return container;
    }
    // The library's photos all have known heights: every one of them is laid out, and only the
    // lines near the view are built. Other photo lists draw their first page.
    const auto tiles = known_tiles(shared, visible);
    const auto entries =
        tiles ? visible
              : visible.first(std::min<std::size_t>(visible.size(), hox_item_page_size(c.node, c.store)));
    const PhotoPlan plan = plan_photo_lines(c, entries, shared.photo_layout, gap, tiles);
    std::size_t first = 0, last = plan.lines.size();
    if (tiles) {
        ui::ScrollHandleRef handle =
            c.store.view_tables().scroll_handle_for("hox-rows-" + c.node.id);
        if (handle) {
            std::tie(first, last) = lines_near_view(plan, c.store, *handle);
            container.track_scroll(handle);
        }
        note_built_entries(c, plan, first, last, entries);
    }
    if (first > 0) container.child(ui::div().h(plan.lines[first].top - gap).shrink(0));
    for (std::size_t i = first; i < last; ++i)
        container.child(build_photo_line(shared, plan, plan.lines[i], entries, gap));
    if (last < plan.lines.size())
        container.child(ui::div().h(plan.height - plan.lines[last].top).shrink(0));
    return container;
}

}  // namespace renderer
