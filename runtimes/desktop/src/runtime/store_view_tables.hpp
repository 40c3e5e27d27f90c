#pragma once

// What the renderers keep between frames, kept across rebuilds: decoded pictures and their
// sizes, scroll handles, bento orders, the entries the lists built, the listings' filter facts,
// the lists' notes for the window (selections no longer shown, later pages wanted), the window
// manager's flags and drag, and the page's own scroll area. Renderers fill them while drawing
// from a const store, and fetches finishing after the window moved on still reach them, so each
// is a SharedTable handed out as it is: the one road around named operations, by design.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/image_table.hpp"
#include "runtime/list_cache.hpp"
#include "runtime/shared_table.hpp"
#include "runtime/str_tables.hpp"
#include "runtime/ui_handles.hpp"

// Records declared elsewhere, which the tables only keep.
struct WmWindowDragState;
namespace renderer {
class ListEntryFacts;
}

namespace runtime {

// The entries each list that builds only the items near its view built last (their paths, by
// list id): their pictures are the ones fetched. `generation` counts the changes, so the window
// fetches again when a scroll built others.
struct BuiltListEntries {
    StrMap<StrSet> paths;
    std::uint64_t generation = 0;
};

class ViewTables {
public:
    // `new_scroll_handle` makes the page's scroll area now and each keyed handle on first use;
    // without it the handles are null.
    explicit ViewTables(std::function<ui::ScrollHandleRef()> new_scroll_handle);

    // ---- read ----
    const SharedTable<ImageTable>& images() const { return images_; }
    const SharedTable<StrMap<std::pair<std::uint32_t, std::uint32_t>>>& image_sizes() const {
        return image_sizes_;
    }
    const SharedTable<StrMap<ui::ScrollHandleRef>>& scroll_handles() const {
        return scroll_handles_;
    }
    const SharedTable<StrMap<std::vector<std::string>>>& bento_orders() const {
        return bento_orders_;
    }
    const SharedTable<StrMap<std::uint64_t>>& bento_indices() const { return bento_indices_; }
    const SharedTable<BuiltListEntries>& built_list_entries() const { return built_list_entries_; }
    // What the explorers' filters read of each entry of their listings, by listing (and group
    // field), while the listings stay unchanged.
    const SharedTable<StrMap<std::shared_ptr<const renderer::ListEntryFacts>>>& listing_facts()
        const {
        return listing_facts_;
    }
    // The selections the lists found, as they drew, that they no longer show (the selected path
    // by list id).
    const SharedTable<StrMap<std::string>>& unshown_selections() const {
        return unshown_selections_;
    }
    // What the explorers drawing a partial listing found they want of its rest, by list key.
    const SharedTable<StrMap<ListingWant>>& wanted_listing_pages() const {
        return wanted_listing_pages_;
    }
    const SharedTable<StrSet>& wm_flags() const { return wm_flags_; }
    const SharedTable<std::shared_ptr<WmWindowDragState>>& wm_drag() const { return wm_drag_; }
    // The page's own scroll area; the renderers attach it and navigation scrolls it.
    const ui::ScrollHandleRef& page_scroll() const { return page_scroll_; }
    // Created on first use and kept for the tables' life; the table is shared, so a const store
    // hands out handles too.
    ui::ScrollHandleRef scroll_handle_for(std::string_view key) const;

    // ---- change ----
    // The lists' notes so far, each table left empty for the next frame's.
    StrMap<std::string> take_unshown_selections();
    StrMap<ListingWant> take_wanted_listing_pages();

private:
    std::function<ui::ScrollHandleRef()> new_scroll_handle_;
    SharedTable<ImageTable> images_;
    SharedTable<StrMap<std::pair<std::uint32_t, std::uint32_t>>> image_sizes_;
    SharedTable<StrMap<ui::ScrollHandleRef>> scroll_handles_;
    SharedTable<StrMap<std::vector<std::string>>> bento_orders_;
    SharedTable<StrMap<std::uint64_t>> bento_indices_;
    SharedTable<BuiltListEntries> built_list_entries_;
    SharedTable<StrMap<std::shared_ptr<const renderer::ListEntryFacts>>> listing_facts_;
    SharedTable<StrMap<std::string>> unshown_selections_;
    SharedTable<StrMap<ListingWant>> wanted_listing_pages_;
    SharedTable<StrSet> wm_flags_;
    SharedTable<std::shared_ptr<WmWindowDragState>> wm_drag_;
    ui::ScrollHandleRef page_scroll_;
};

}  // namespace runtime
