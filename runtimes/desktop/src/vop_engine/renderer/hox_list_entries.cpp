// Which entries the explorer shows, in which order: the filters and collectors every stage
// shares, and the pipeline that turns a cached listing into the visible entries.

#include "vop_engine/ostrivel_studios/drill.hpp"
#include "vop_engine/renderer/hox_list.hpp"
#include "vop_engine/runtime/file_preview.hpp"
#include "vop_engine/runtime/hox_entry.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace renderer {

// Narrows a listing in steps that each see only what the step before kept: folder and hidden flags
// first, then media, then the studio's own filter and order, and the search text last. The results
// are pointers or views into what the caller passed in, so they hold only while that listing, node
// or path stays alive and unchanged. A folder search also reads the store's cached listings, and
// nothing here asks for one to be loaded.
std::vector<const VopJsonNode*> collect_item_templates(const VopJsonNode& node) {
    std::vector<const VopJsonNode*> out;
    if (!node.children) return out;
    for (const auto& child : *node.children)
        if (child.prop_str("role") == "item") out.push_back(&child);
    return out;
}

bool is_hidden_entry(const HoxEntry& entry) {
    return entry.display_title().starts_with('.');
}

std::vector<const HoxEntry*> filter_visible_entries(std::span<const HoxEntry> entries,
                                                    bool directories_only, bool show_hidden) {
    std::vector<const HoxEntry*> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        if (directories_only && !entry.is_directory()) continue;
        if (!show_hidden && is_hidden_entry(entry)) continue;
        out.push_back(&entry);
    }
    return out;
}

std::vector<const HoxEntry*> child_directories(std::span<const HoxEntry> listing,
                                               bool show_hidden) {
    return filter_visible_entries(listing, true, show_hidden);
}

// A folder matches by itself or through a direct child folder, one level down and no deeper. A
// folder whose listing is not cached is judged by itself alone, and a hidden child counts only
// when hidden entries are shown.
bool folder_matches_search(const VopRuntimeStore& store, const HoxEntry& folder,
                           std::string_view query, bool show_hidden) {
    if (runtime::entry_matches_client_search(folder, query)) return true;
    const auto* listing = store.find_cached_listing(folder.path);
    if (!listing) return false;
    for (const auto& child : *listing) {
        if (!child.is_directory() || (!show_hidden && is_hidden_entry(child))) continue;
        if (runtime::entry_matches_client_search(child, query)) return true;
    }
    return false;
}

std::vector<std::string_view> path_segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Empty segments are dropped, so "/a//b/" gives "a" and "b". A missing slash makes end the
    // path's size, and the start after it then ends the loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::vector<const HoxEntry*> select_visible_entries(const HoxListContext& c,
                                                    const std::vector<HoxEntry>& listing) {
    auto entries = filter_visible_entries(listing, c.directories_only, c.show_hidden);
    if (c.media_only)
        std::erase_if(entries, [](const HoxEntry* e) {
            // Folders pass the media filter, so a media-only list can still be browsed into.
            return !e->is_directory() && !runtime::is_media_entry(*e);
        });
    // Pointers into the cache all the way: a shell's target list is filtered and reordered
    // without copying its entries on every frame.
    entries = ostrivel_studios::filter_and_sort_ostrivel_entries(entries, c.node, c.scope);
    const std::string_view query = runtime::trim_unicode_whitespace(c.search_query);
    if (query.empty()) return entries;
    // Only a grouped list of folders keeps a parent for its child's sake; elsewhere an entry must
    // match by itself.
    const bool tree = c.effective_layout == "grouped" && c.directories_only;
    std::erase_if(entries, [&](const HoxEntry* e) {
        return tree ? !folder_matches_search(c.store, *e, query, c.show_hidden)
                    : !runtime::entry_matches_client_search(*e, query);
    });
    return entries;
}

}  // namespace renderer
