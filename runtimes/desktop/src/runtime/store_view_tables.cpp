/*
 * Makes scroll handles on demand and drains the notes that lists leave while drawing. Both work
 * inside the shared tables' `with` callbacks, which is how const drawing code can still add a
 * handle.
 */
#include "runtime/store_view_tables.hpp"

namespace runtime {

ViewTables::ViewTables(std::function<ui::ScrollHandleRef()> new_scroll_handle)
    : new_scroll_handle_(std::move(new_scroll_handle)) {
    if (new_scroll_handle_) page_scroll_ = new_scroll_handle_();
}

ui::ScrollHandleRef ViewTables::scroll_handle_for(std::string_view key) const {
    return scroll_handles_.with([&](auto& table) {
        auto it = table.find(std::string(key));
        if (it != table.end()) return it->second;
        // A null handle is stored as well, so the key keeps returning null afterwards.
        ui::ScrollHandleRef handle = new_scroll_handle_ ? new_scroll_handle_() : nullptr;
        table.emplace(std::string(key), handle);
        return handle;
    });
}

StrMap<std::string> ViewTables::take_unshown_selections() {
    StrMap<std::string> unshown;
    // Swapping with an empty local takes the notes and resets the table in one step.
    unshown_selections_.with([&](StrMap<std::string>& table) { unshown.swap(table); });
    return unshown;
}

StrMap<ListingWant> ViewTables::take_wanted_listing_pages() {
    StrMap<ListingWant> wanted;
    wanted_listing_pages_.with([&](StrMap<ListingWant>& table) { wanted.swap(table); });
    return wanted;
}

}  // namespace runtime
