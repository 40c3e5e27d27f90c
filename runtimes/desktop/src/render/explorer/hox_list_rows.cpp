// The plain bodies of an explorer without templates: list rows with the parent row, the grid of
// tiles and the arrangement of item cards. The tree is hox_list_tree.cpp.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "render/explorer/hox_list.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/file_preview.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "ui/scroll.hpp"

namespace renderer {
namespace {

constexpr std::size_t kMaxRows = 60;
constexpr float kListRowHeight = 38;
constexpr std::size_t kMaxTiles = 48;
constexpr std::size_t kMaxCards = 48;

// Directories open, anything else is selected; decided when the element is built.
ui::MouseHandler entry_click(const HoxListContext& c, const HoxEntry& entry) {
    if (entry.is_directory())
        return single_click(c.cx, [id = c.node.id, path = entry.path, steps = c.navigate_steps](
                                      ListHost& h) { h.vop_navigate_list(id, path, steps); });
    return single_click(c.cx, [id = c.node.id, path = entry.path, steps = c.select_steps,
                               args = runtime::build_entry_event_args(entry)](ListHost& h) {
        h.vop_select_item(id, path, steps, args);
    });
}

// A file's second press of a double click runs the list's "open" steps; the first click has
// selected it already. A list without such steps opens the file with the desktop's application
// for its type, as a file manager does. Folders open on a single click, so they need none.
void on_double_press_open(const HoxListContext& c, const HoxEntry& entry, ui::Element& item) {
    if (entry.is_directory()) return;
    item.on_mouse_down(
        ui::MouseButton::Left,
        [cx = c.cx, id = c.node.id, path = entry.path, steps = c.open_steps,
         args = runtime::build_entry_event_args(entry)](const ui::MouseEvent& e,
                                                        ui::EventContext&) {
            if (e.click_count != 2) return;
            cx.with_host([&](ListHost& h) {
                if (steps.empty())
                    h.vop_open_file_externally(path);
                else
                    h.vop_select_item(id, path, steps, args);
            });
        });
}

ui::Element row_shell(const HoxListContext& c, std::string id) {
    const ui::Color hover = ui::Color::rgb(c.theme.surface_muted);
    return ui::div()
        .with_id(id)
        .cursor_pointer()
        .flex_row()
        .items_center()
        .px(10)
        .py(9)
        .border_widths({0, 0, 1, 0})
        .border_color(ui::Color::rgb(c.theme.border))
        .hover([hover](ui::Style& s) { s.background = hover; });
}

ui::Element parent_row(const HoxListContext& c) {
    std::string target =
        runtime::confine_to_hox_root(runtime::parent_hox_path(c.source_path), c.root_prop);
    auto group = ui::div().flex_row().items_center().gap(10);
    if (auto icon = hox_icon("folder", c.theme.text_muted, 15))
        group.children.push_back(std::move(*icon));
    group.children.push_back(
        ui::text("..").text_size(13).font_weight(500).text_color(ui::Color::rgb(c.theme.text)));
    return row_shell(c, "hox-parent-up-" + c.node.id)
        .role(ui::Role::ListItem)
        .label("..")
        .on_click(single_click(c.cx, [id = c.node.id, target, steps = c.navigate_steps](
                                         ListHost& h) { h.vop_navigate_list(id, target, steps); }))
        .child(std::move(group));
}

ui::Element list_row(const HoxListContext& c, std::size_t index, const HoxEntry& entry) {
    const bool selected = c.is_selected(entry.path);
    const bool dir = entry.is_directory();
    const std::uint32_t icon_color = dir || selected ? c.theme.accent : c.theme.text_muted;
    auto group = ui::div().flex_row().items_center().gap(10);
    if (auto icon = hox_icon(dir                ? "folder"
                             : entry.is_image() ? "image"
                                                : "file-text",
                             icon_color, 15))
        group.children.push_back(std::move(*icon));
    group.children.push_back(ui::text(entry.display_title())
                                 .text_size(13)
                                 .font_weight(dir ? 500 : 400)
                                 .text_color(ui::Color::rgb(c.theme.text)));
    auto row = row_shell(c, "hox-row-" + c.node.id + "-" + std::to_string(index))
                   .justify_between()
                   .bg(selected ? ui::Color::rgb(c.theme.accent_bg) : ui::Color{})
                   .role(ui::Role::ListItem)
                   .label(entry.display_title())
                   .selected(selected)
                   .on_click(entry_click(c, entry))
                   .child(std::move(group));
    if (auto size = entry_size_text(entry))
        row.children.push_back(ui::div()
                                   .px(7)
                                   .py(1.5f)
                                   .rounded(999)
                                   .bg(ui::Color::rgb(c.theme.surface_muted))
                                   .text_size(11)
                                   .text_color(ui::Color::rgb(c.theme.text_muted))
                                   .child(ui::text(*size)));
    on_double_press_open(c, entry, row);
    return row;
}

// How many rows a list draws: all of them (a long list builds only those near the view), or a
// manual pager's page.
std::size_t list_row_count(const HoxListContext& c, std::size_t entries) {
    return c.manual_page_size != 0 ? std::min(entries, hox_body_limit(c, kMaxRows)) : entries;
}

// A list longer than kMaxRows builds only the rows within a screenful above and below its view,
// each kListRowHeight tall, with empty space of the same height standing in for the rest, so every
// row can be scrolled to at the cost of a few screenfuls. The scroll handle learns which offsets
// those rows serve; moving past them asks for a rebuild around the new offset.
void append_rows_near_view(const HoxListContext& c, std::span<const HoxEntry* const> entries,
                           std::size_t count, bool parent, ui::Element& scroll) {
    constexpr float kRow = kListRowHeight;
    ui::ScrollHandle& handle = *scroll.scroll_handle;
    // Such a list scrolls inside itself, at most the window's height tall: in a page that grows
    // with its content it would otherwise be all of its rows tall, every one of them on screen
    // for some offset of the page.
    const float window =
        c.store.page_chrome().viewport()[1] > 0 ? c.store.page_chrome().viewport()[1] : 800;
    scroll.style.max_height = ui::Length::px(window);
    const float laid_out = handle.viewport().height;
    const float view = laid_out > 0 ? std::min(laid_out, window) : window;
    const float lead = parent ? kRow : 0;
    const float at = handle.offset().y - lead;
    const auto clamped = [&](float row) { return std::size_t(std::clamp(row, 0.f, float(count))); };
    const std::size_t first = clamped(std::floor((at - view) / kRow));
    const std::size_t last = std::max(first, clamped(std::ceil((at + 2 * view) / kRow)));
    if (parent) scroll.children.push_back(parent_row(c).h(kRow).shrink(0));
    if (first > 0) scroll.children.push_back(ui::div().h(float(first) * kRow).shrink(0));
    for (std::size_t i = first; i < last; ++i)
        scroll.children.push_back(list_row(c, i, *entries[i]).h(kRow).shrink(0));
    if (last < count) scroll.children.push_back(ui::div().h(float(count - last) * kRow).shrink(0));
    handle.rebuild_outside(first == 0 ? -ui::kInfinity : lead + float(first) * kRow + view / 2,
                           last == count ? ui::kInfinity
                                         : lead + float(last) * kRow - view - view / 2);
    // The rows built reach a screenful or two past the view: once they reach the end of what is
    // loaded, the next page is asked for before the view gets there.
    if (c.partial && last == count) want_more_of_listing(c, runtime::ListingWant::NextPage);
}

ui::Element list_rows(const HoxListContext& c, std::span<const HoxEntry* const> entries) {
    auto scroll = hox_scroll_column(c, "hox-scroll-").role(ui::Role::List);
    bool parent = false;
    if (c.can_go_up) {
        const auto* show = runtime::PropReader(c.node, c.store).json("showParent");
        parent = show && show->if_bool() && *show->if_bool();
    }
    const std::size_t count = list_row_count(c, entries.size());
    // A manual pager's page (at most 96 rows) is drawn whole, and so is every row without a
    // scroll handle to read the offset from (a store made without one).
    if (c.manual_page_size == 0 && count > kMaxRows && scroll.scroll_handle) {
        append_rows_near_view(c, entries, count, parent, scroll);
        return scroll;
    }
    if (parent) scroll.children.push_back(parent_row(c));
    for (std::size_t i = 0; i < count; ++i) scroll.children.push_back(list_row(c, i, *entries[i]));
    if (c.partial) want_more_of_listing(c, runtime::ListingWant::NextPage);
    return scroll;
}

ui::Element grid_tile(const HoxListContext& c, std::size_t index, const HoxEntry& entry) {
    const bool selected = c.is_selected(entry.path);
    ui::Element preview;
    if (auto image = hox_image(c.store, entry.path)) {
        preview = ui::div().w_full().h(88).rounded(6).overflow_hidden().child(
            ui::img(std::move(image), ui::ImageFit::Cover).size_full());
    } else {
        preview = ui::div()
                      .flex()
                      .items_center()
                      .justify_center()
                      .content_align(ui::Align::Center)
                      .w_full()
                      .h(64)
                      .rounded(6)
                      .bg(ui::Color::rgb(c.theme.surface_muted))
                      .text_size(22)
                      .child(ui::text(entry.is_directory() ? "📁"
                                      : entry.is_image()   ? "🖼"
                                                           : "📄"));
    }
    auto tile = ui::div()
        .with_id("hox-grid-" + c.node.id + "-" + std::to_string(index))
        .cursor_pointer()
        .flex_col()
        .w(140)
        .p(8)
        .gap(6)
        .rounded(c.theme.radius_md)
        .bg(ui::Color::rgb(c.theme.surface))
        .border(1, ui::Color::rgb(selected ? c.theme.accent : c.theme.border))
        .role(ui::Role::GridCell)
        .label(entry.display_title())
        .selected(selected)
        .on_click(entry_click(c, entry))
        .child(std::move(preview))
        .child(ui::text(entry.display_title())
                   .text_size(11)
                   .font_weight(500)
                   .text_color(ui::Color::rgb(c.theme.text)));
    on_double_press_open(c, entry, tile);
    return tile;
}

ui::Element plain_grid(const HoxListContext& c, std::span<const HoxEntry* const> entries) {
    auto tiles = ui::div().flex_row().flex_wrap().items_start().w_full().gap(10).role(ui::Role::Grid);
    for (std::size_t i = 0; i < entries.size() && i < hox_body_limit(c, kMaxTiles); ++i)
        tiles.children.push_back(grid_tile(c, i, *entries[i]));
    return hox_scroll_column(c, "hox-scroll-").child(std::move(tiles));
}

std::size_t card_columns(const VopJsonNode& node, runtime::PageView store) {
    auto n = runtime::PropReader(node, store).index("gridCols");
    if (!n) return 3;
    return std::clamp<std::uint64_t>(*n, 1, 6);
}

bool cards_in_grid(const HoxListContext& c) {
    if (c.raw_layout == "masonry" || c.raw_layout == "grid") return true;
    auto style = runtime::PropReader(c.node, c.store).raw_text("itemStyle");
    return (style == "card" || style == "media") && c.raw_layout != "list";
}

ui::Element item_cards(const HoxListContext& c, std::span<const HoxEntry* const> entries) {
    const runtime::PropReader read(c.node, c.store);
    const auto* fields_value = read.json("fields");
    const HoxListItemShared shared{
        .list = c.node,
        .store = c.store,
        .theme = c.theme,
        .selected_path =
            c.selected_path ? std::optional<std::string_view>(*c.selected_path) : std::nullopt,
        .fields = fields_value ? fields_value->if_object() : nullptr,
        .item_style = read.raw_text("itemStyle").value_or("row"),
        .circle = read.raw_text("imageShape") == "circle",
        .select_steps = c.select_steps,
        .cx = c.cx,
    };
    std::vector<ui::Element> cards;
    for (std::size_t i = 0; i < entries.size() && i < hox_body_limit(c, kMaxCards); ++i)
        cards.push_back(render_hox_list_item(shared, i, *entries[i]));
    if (!cards_in_grid(c))
        return ui::div().flex_col().w_full().gap(8).role(ui::Role::List).children_from(std::move(cards));

    const std::size_t n = card_columns(c.node, c.store);
    auto grid = ui::div().flex_col().w_full().gap(12).role(ui::Role::Grid);
    auto cell = [] { return ui::div().grow(1).shrink(1).basis(ui::Length::pct(0)).min_w(0); };
    for (std::size_t start = 0; start < cards.size(); start += n) {
        auto row = ui::div().flex_row().w_full().gap(12);
        for (std::size_t k = start; k < start + n; ++k)
            row.children.push_back(k < cards.size() ? cell().child(std::move(cards[k])) : cell());
        grid.children.push_back(std::move(row));
    }
    return grid;
}

}  // namespace

std::string hox_byte_size_text(std::uint64_t bytes) {
    char text[48];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    else if (bytes < 1048576)
        std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / 1048576.0);
    return text;
}

std::optional<std::string> entry_size_text(const HoxEntry& entry) {
    if (!entry.meta) return std::nullopt;
    const auto& meta = *entry.meta;
    // A link to itself or a fifo has no size to show: "0 B" would call it an empty file.
    if (runtime::entry_problem(&meta) != runtime::EntryProblem::None) return std::nullopt;
    if (entry.is_directory()) {
        const auto* count = meta.find("childrenCount");
        if (!count || !count->if_u64()) return std::nullopt;
        return std::to_string(*count->if_u64());
    }
    for (std::string_view key : {"size", "sizeBytes", "totalBytes"}) {
        const auto* v = meta.find(key);
        if (!v) continue;
        if (!v->if_u64()) return std::nullopt;
        return hox_byte_size_text(*v->if_u64());
    }
    return std::nullopt;
}

std::size_t hox_plain_body_limit(const HoxListContext& c) {
    if (c.item_cards) return hox_body_limit(c, kMaxCards);
    if (c.effective_layout == "grid") return hox_body_limit(c, kMaxTiles);
    if (c.is_tree()) return hox_body_limit(c, kMaxHoxTreeTopRows);
    return list_row_count(c, SIZE_MAX);
}

ui::Element render_hox_plain_body(const HoxListContext& c,
                                  std::span<const HoxEntry* const> entries) {
    if (c.item_cards) return item_cards(c, entries);
    if (c.effective_layout == "grid") return plain_grid(c, entries);
    if (c.is_tree()) return render_hox_tree(c, entries);
    return list_rows(c, entries);
}

}  // namespace renderer
