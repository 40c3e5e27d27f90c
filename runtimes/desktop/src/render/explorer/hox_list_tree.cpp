// The folder tree of layout "grouped" with `directoriesOnly`: top-level folders that open one
// level when their listing is cached and the selection (or the search) is inside them. Rows
// select; the tree never changes the explorer's directory.

#include "render/explorer/hox_list.hpp"
#include "render/explorer/list_row_click.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {
namespace {

// Builds the tree as one flat scrolling column in which depth is only an indent. render_hox_tree
// gathers what the rows share, adds the root row if the node asks for it, then walks the entries;
// for each it first works out which children to show, since the folder's own chevron depends on
// that, and then adds the folder's row and its children's rows. Root and folder rows are built on
// the same shell, and a click on either hands the node id, path, select steps and event arguments
// to the host. The limit here is per open folder: with 30 children to show, the first 24 are
// drawn.
constexpr std::size_t kMaxChildRows = 24;

ui::Element count_pill(const VopTheme& theme, std::uint64_t count) {
    return ui::div()
        .px(6)
        .py(1)
        .rounded(999)
        .bg(ui::Color::rgb(theme.surface))
        .text_size(10.5f)
        .text_color(ui::Color::rgb(theme.text_muted))
        .child(ui::text(std::to_string(count)));
}

// Sets no horizontal padding, because the callers differ: the root row pads both sides, while
// folder rows keep the left at 0 and indent their content instead. The space between children
// pushes a count pill added last to the right edge.
ui::Element tree_row_shell(const VopTheme& theme, std::string id, bool selected) {
    const ui::Color hover = ui::Color::rgb(theme.surface);
    return ui::div()
        .with_id(id)
        .cursor_pointer()
        .flex_row()
        .items_center()
        .justify_between()
        .py(5)
        .rounded(theme.radius_sm)
        .bg(selected ? ui::Color::rgb(theme.accent_bg) : ui::Color{})
        .hover([hover](ui::Style& s) { s.background = hover; });
}

// A name for which hox_icon returns nothing adds no child, so the label simply moves up to the
// left.
void add_icon(ui::Element& group, std::string_view name, std::uint32_t color, float size) {
    if (auto icon = hox_icon(name, color, size)) group.children.push_back(std::move(*icon));
}

ui::Element tree_label(const VopTheme& theme, std::string_view text, bool selected,
                       int plain_weight) {
    return ui::text(text)
        .text_size(12.5f)
        .font_weight(selected ? 600 : plain_weight)
        .text_color(ui::Color::rgb(selected ? theme.accent : theme.text));
}

ui::Element root_row(const HoxListContext& c, const HoxTreeRowShared& shared,
                     const std::string& floor, std::size_t visible) {
    // The current directory counts only while nothing is selected. Once a path is selected, the
    // root is highlighted only if that path is the floor itself.
    const bool selected = c.selected_path ? *c.selected_path == floor : c.current_path == floor;
    const std::uint32_t color = selected ? c.theme.accent : c.theme.text_muted;
    auto group = ui::div().flex_row().items_center().gap(6);
    add_icon(group, "chevron-down", color, 11.5f);
    add_icon(group, "folder", color, 13.5f);
    group.children.push_back(tree_label(c.theme, "/", selected, 500));
    // The click handler runs after this render has returned, so it owns copies of the id, the
    // floor and the steps.
    return tree_row_shell(c.theme, "hox-tree-root-" + c.node.id, selected)
        .px(8)
        .on_click(single_click(c.cx,
                               [id = c.node.id, floor, steps = shared.select_steps](ListHost& h) {
                                   h.vop_select_item(id, floor, steps,
                                                     build_path_event_args(floor));
                               }))
        .child(std::move(group))
        .child(count_pill(c.theme, visible));
}

// Whether the selection is the folder or lies inside it.
bool selection_inside(std::optional<std::string_view> selected, std::string_view folder) {
    if (!selected) return false;
    // Equality is tested before the trailing slashes are removed, so a folder written "/a/" still
    // matches a selection written the same way.
    if (*selected == folder) return true;
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    // The slash after the prefix keeps siblings apart: with folder "/a", "/a/b" is inside but
    // "/ab/c" is not, as its character at index 2 is 'b'. The size test comes first so that this
    // index exists. Folder "/" has been cut down to "" here, so it holds every longer path that
    // starts with a slash.
    return selected->size() > folder.size() && selected->starts_with(folder) &&
           (*selected)[folder.size()] == '/';
}

}  // namespace

ui::Element render_hox_tree_row(const HoxTreeRowShared& shared, const HoxEntry& entry,
                                std::string_view suffix, float indent, bool expanded) {
    const VopTheme& theme = shared.theme;
    // Without a selection the optional is empty and equals no path, so no folder row is
    // highlighted; unlike the root row, the current directory plays no part.
    const bool selected = shared.selected_path == entry.path;
    const std::uint32_t color = selected ? theme.accent : theme.text_muted;
    // The indent pads the group inside the row, not the row itself, so the highlight and the click
    // area keep the full width at both depths.
    auto group = ui::div().flex_row().items_center().gap(6).padding(
        {ui::Length::px(0), ui::Length::px(0), ui::Length::px(0), ui::Length::px(indent)});
    add_icon(group, expanded ? "chevron-down" : "chevron-right", color, 11);
    add_icon(group, "folder", color, 13.5f);
    group.children.push_back(tree_label(theme, entry.display_title(), selected, 400));
    auto row =
        tree_row_shell(theme, "hox-tree-row-" + shared.node.id + "-" + std::string(suffix),
                       selected)
            .padding({ui::Length::px(5), ui::Length::px(8), ui::Length::px(5), ui::Length::px(0)})
            .on_click(single_click(
                shared.cx, [id = shared.node.id, path = entry.path, steps = shared.select_steps,
                            args = runtime::build_entry_event_args(entry)](
                               ListHost& h) { h.vop_select_item(id, path, steps, args); }))
            .child(std::move(group));
    // The pill depends on the count being present as an unsigned number, not on its value: a count
    // of 0 is drawn as "0", a missing or differently typed one gives no pill.
    if (entry.meta)
        if (const auto* count = entry.meta->find("childrenCount"); count && count->if_u64())
            row.children.push_back(count_pill(theme, *count->if_u64()));
    return row;
}

ui::Element render_hox_tree(const HoxListContext& c, std::span<const HoxEntry* const> entries) {
    const HoxTreeRowShared shared{
        .node = c.node,
        .selected_path =
            c.selected_path ? std::optional<std::string_view>(*c.selected_path) : std::nullopt,
        .select_steps = c.select_steps,
        .theme = c.theme,
        .cx = c.cx,
    };
    auto tree = hox_scroll_column(c, "hox-tree-").gap(2);
    // Only a JSON boolean true shows the root row; a missing property or a value of another type
    // leaves it out.
    const auto* show_root = runtime::PropReader(c.node, c.store).json("showRootNode");
    const bool with_root = show_root && show_root->if_bool() && *show_root->if_bool();
    if (with_root) {
        // A root property that is missing or can't be normalized falls back to "/". The count
        // passed along is that of all entries, even those beyond the row limit below.
        const std::string floor =
            c.root_prop ? runtime::normalize_hox_root_floor(*c.root_prop).value_or("/") : "/";
        tree.children.push_back(root_row(c, shared, floor, entries.size()));
    }
    // Children sit 16 px deeper than their folder in both cases: 18 and 34 under a root row, 8 and
    // 24 without one.
    const float top_indent = with_root ? 18 : 8;
    const float child_indent = with_root ? 34 : 24;
    const std::string_view query = runtime::trim_unicode_whitespace(c.search_query);

    for (std::size_t i = 0; i < entries.size() && i < hox_body_limit(c, kMaxHoxTreeTopRows); ++i) {
        const HoxEntry& entry = *entries[i];
        std::vector<const HoxEntry*> shown;
        // A folder with no cached listing leaves `shown` empty and is drawn closed.
        if (const auto* listing = c.store.file_cache().find_cached_listing(entry.path)) {
            auto children = child_directories(*listing, c.show_hidden);
            if (!query.empty()) {
                for (const auto* child : children)
                    if (runtime::entry_matches_client_search(*child, query)) shown.push_back(child);
            }
            // Search matches come first, wherever the selection is. If 2 of 9 children match,
            // those 2 are shown; if none match, or there is no query, all 9 appear provided the
            // selection is the folder or inside it.
            if (shown.empty() && !children.empty() &&
                selection_inside(shared.selected_path, entry.path))
                shown = std::move(children);
        }
        const std::string suffix = std::to_string(i);
        tree.children.push_back(
            render_hox_tree_row(shared, entry, suffix, top_indent, !shown.empty()));
        // Child rows are always passed as not expanded, which keeps the tree to one open level.
        // Their suffix joins both positions, as in "0-3", so their ids can't clash with a
        // top-level row's "0".
        for (std::size_t j = 0; j < shown.size() && j < kMaxChildRows; ++j)
            tree.children.push_back(render_hox_tree_row(
                shared, *shown[j], suffix + "-" + std::to_string(j), child_indent, false));
    }
    return tree;
}

}  // namespace renderer
