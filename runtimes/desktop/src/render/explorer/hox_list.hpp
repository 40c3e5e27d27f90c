#pragma once

#include <chrono>

// The `hox-list` node: the file explorer of a page. It draws one directory of the file service
// (or an exec result) from the store's caches as list rows, tiles, item cards or a folder tree,
// with its header, new-folder bar, search row, server filters and loading, failure and empty
// states. It never fetches, and keeps nothing between frames but what its filters read of each
// entry of a listing, while the store's listings stay as they are: every interaction is one host
// call.
//
// The spine derives the explorer context once per render and hands it to each stage; the stages
// live in hox_list_*.cpp and hox_{table,template_items,pager}.cpp by topic. A manually paged
// list draws the pager after whichever body it shows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/hox_parts.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/list_cache.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

struct HoxEntry;

namespace renderer {

class ListEntryFacts;

ui::Element render_hox_list(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const UiCx& cx);

// Everything one render derives from the node and the store before any row is built.
struct HoxListContext {
    HoxListContext(const VopJsonNode& n, runtime::PageView s, const VopTheme& t,
                   const core::JsonObject& sc, const UiCx& x)
        : node(n), store(s), theme(t), scope(sc), cx(x) {}

    const VopJsonNode& node;
    runtime::PageView store;
    const VopTheme& theme;
    const core::JsonObject& scope;
    const UiCx& cx;

    std::string source_path;   // as the store gives it, trailing slashes kept; "/" when none
    std::string current_path;  // without trailing slashes ("/" stays "/")
    std::string effective_layout;
    std::optional<std::string> raw_layout;
    std::optional<std::string> selected_path;
    EventSteps select_steps;
    EventSteps navigate_steps;
    // Steps of the list's "open" event: a double click on a file runs them.
    EventSteps open_steps;
    std::vector<const VopJsonNode*> item_templates;
    bool item_cards = false;
    bool show_breadcrumb = false;  // given, or by default when no template and no cards
    bool view_toggle = false;      // `viewToggle` is a non-empty array
    std::optional<std::string_view> root_prop;  // the `root` text as given
    std::optional<std::string> root_floor;
    bool can_go_up = false;
    bool read_only = false;
    bool directories_only = false;
    // `mediaOnly`: of the files, only pictures and videos are shown (folders stay).
    bool media_only = false;
    bool show_hidden = false;
    std::string search_query;  // untrimmed
    std::string cache_key;
    // What the filters and the photo sections read of each entry of the listing cached under
    // `cache_key`; null while nothing is cached there.
    std::shared_ptr<const ListEntryFacts> facts;
    // The pager's page size when `pagination` is "manual", else 0: no body draws fewer entries
    // than a page holds.
    std::uint64_t manual_page_size = 0;
    // What is known of the rest of a listing that came a page at a time; null when it is whole.
    const runtime::PartialListing* partial = nullptr;

    bool is_selected(std::string_view path) const { return selected_path == path; }
    // The folder tree: layout "grouped" with `directoriesOnly`.
    bool is_tree() const { return effective_layout == "grouped" && directories_only; }
};

// Notes for the window what the explorer wants of the rest of its partial listing; all of it
// outweighs the next page.
void want_more_of_listing(const HoxListContext& c, runtime::ListingWant want);

HoxListContext make_hox_list_context(const VopJsonNode& node, runtime::PageView store,
                                     const VopTheme& theme, const core::JsonObject& scope,
                                     const UiCx& cx);

// ---- filters and collectors (pure) ----

// The children whose `role` is exactly "item", in order.
std::vector<const VopJsonNode*> collect_item_templates(const VopJsonNode& node,
                                                       runtime::PageView store);
// A title beginning with "." (an empty title is not hidden).
bool is_hidden_entry(const HoxEntry& entry);
// The entries that pass the directory filter and the hidden-entry switch, in order.
std::vector<const HoxEntry*> filter_visible_entries(std::span<const HoxEntry> entries,
                                                    bool directories_only, bool show_hidden);
// The directories of a folder's listing, hidden ones only when asked for, in order.
std::vector<const HoxEntry*> child_directories(std::span<const HoxEntry> listing, bool show_hidden);
// The folder rule of the tree search: the folder matches, or one directory of its first cached
// listing does. One level down only.
bool folder_matches_search(runtime::PageView store, const HoxEntry& folder, std::string_view query,
                           bool show_hidden);
// The non-empty pieces of a path split at "/".
std::vector<std::string_view> path_segments(std::string_view path);

// ---- stages ----

// The visible entries of a cached listing: the hidden and directory filter, the studio order of
// a shell's target list and the client search, as pointers into the listing.
std::vector<const HoxEntry*> select_visible_entries(const HoxListContext& c,
                                                    const std::vector<HoxEntry>& listing);

// The header bar and the new-folder bar, when they show.
void append_hox_toolbar(const HoxListContext& c, ui::Element& root);
// The search row and the path line, when they show.
void append_hox_search(const HoxListContext& c, ui::Element& root);
// The server-filter row, when the node has one.
std::optional<ui::Element> render_hox_filter_row(const HoxListContext& c);

// The body of a list without templates: list rows, the plain grid, item cards or the tree.
ui::Element render_hox_plain_body(const HoxListContext& c,
                                  std::span<const HoxEntry* const> entries);
// How many entries (top-level rows for the tree) that body draws at most.
std::size_t hox_plain_body_limit(const HoxListContext& c);
// A body's own cap, raised to the page size of a manually paged list.
std::size_t hox_body_limit(const HoxListContext& c, std::size_t cap);

// The table of layout "table": at most 200 rows over all visible entries.
inline constexpr std::size_t kMaxHoxTableRows = 200;
// A list's fetch still waiting after this long says so and offers Cancel.
inline constexpr std::chrono::milliseconds kLongFetchWait{2000};
ui::Element render_hox_table(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                             const core::JsonObject& scope,
                             std::span<const HoxEntry* const> entries,
                             const EventSteps& select_steps, const UiCx& cx);

// The cursor pager of a manually paged list, with the number of entries shown; an empty element
// when it is hidden. Its page size: `pageSize` 1..96, else 24.
ui::Element render_manual_pager(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                std::string_view list_path, std::uint64_t shown, const UiCx& cx);
std::uint64_t manual_pager_page_size(const runtime::PropReader& read);
// "Showing 0 · Page n" or "Showing a–b · Page n", saturating, in `locale`'s language.
std::string manual_pager_summary(std::uint64_t page, std::uint64_t page_size, std::uint64_t shown,
                                 std::string_view locale = {});

// ---- template items and photo layouts ----

// Items drawn per page: `pageSize` 1..96, else 48.
std::uint64_t hox_item_page_size(const VopJsonNode& node, runtime::PageView store);
// How many of the visible entries the item area lays out: every one in the shell's library,
// whose photo tiles have known heights (it builds only those near its view), else a page.
std::size_t hox_template_item_limit(const HoxListContext& c,
                                    std::span<const HoxEntry* const> visible);
// The item area: one column, rows of equal cells, or date sections.
ui::Element render_hox_template_items(const HoxListContext& c,
                                      std::span<const HoxEntry* const> visible, float gap);
// The scope's `photoLayout` in a shell's target list, else the list's layout.
std::string effective_photo_layout(const HoxListContext& c);
std::size_t photo_column_count(const VopJsonNode& node, runtime::PageView store,
                               const core::JsonObject& scope, std::string_view photo_layout,
                               float gap);
// How many leading characters of the group value make a section key; none: no sections.
std::optional<std::size_t> photo_group_slice(const VopJsonNode& node, runtime::PageView store,
                                             const core::JsonObject& scope);
// A run of consecutive visible entries whose section key agrees.
struct PhotoSection {
    std::string key;
    // At most two, in the order first met: views into the entries of the listing.
    std::array<std::string_view, 2> places{};
    std::size_t place_count = 0;
    std::size_t first = 0, count = 0;
};
// The size pill text: a directory's child count, a file's size in B, KB or MB.
std::optional<std::string> entry_size_text(const HoxEntry& entry);
// Bytes as "n B" up to 1023, "x.x KB" below 1 MiB, else "x.xx MB".
std::string hox_byte_size_text(std::uint64_t bytes);

inline constexpr std::size_t kMaxHoxTreeTopRows = 60;
ui::Element render_hox_tree(const HoxListContext& c, std::span<const HoxEntry* const> entries);

// What every row of the tree shares.
struct HoxTreeRowShared {
    const VopJsonNode& node;
    std::optional<std::string_view> selected_path;
    const EventSteps& select_steps;
    const VopTheme& theme;
    const UiCx& cx;
};
ui::Element render_hox_tree_row(const HoxTreeRowShared& shared, const HoxEntry& entry,
                                std::string_view suffix, float indent, bool expanded);

// What every item card of one list shares.
struct HoxListItemShared {
    const VopJsonNode& list;
    runtime::PageView store;
    const VopTheme& theme;
    std::optional<std::string_view> selected_path;
    const core::JsonObject* fields;  // the `fields` prop when it is an object
    std::string_view item_style;     // "row" when absent or not text
    bool circle = false;             // `imageShape` is exactly "circle"
    const EventSteps& select_steps;
    const UiCx& cx;
};
// One entry as a row, compact row, card, hero or media tile, by `itemStyle`.
ui::Element render_hox_list_item(const HoxListItemShared& shared, std::size_t position,
                                 const HoxEntry& entry);

// ---- small shared pieces ----

// A click handler that runs `f` on the host for a single click; the second click of a double
// click lands on whatever the first one's re-render put under the pointer, so it is dropped.
ui::MouseHandler single_click(const UiCx& cx, std::function<void(VopHost&)> f);
// A left-press handler that stops propagation and runs `f` on the host.
ui::MouseHandler press_and_stop(const UiCx& cx, std::function<void(VopHost&)> f);
// An icon of the icon set in a colour at a square size; nothing when the set lacks the name.
std::optional<ui::Element> hox_icon(std::string_view name, std::uint32_t color, float size);
// The explorer's scrolling column that fills the space left: id and scroll handle are the prefix
// followed by the node id, so the list and the tree keep their own offsets.
ui::Element hox_scroll_column(const HoxListContext& c, std::string_view id_prefix);

}  // namespace renderer
