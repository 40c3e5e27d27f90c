// Which entries the explorer shows, in which order: the filters and collectors every stage
// shares, the facts they read of each entry, and the pipeline that turns a cached listing into
// the visible entries.

#include <functional>

#include "render/explorer/hox_list.hpp"
#include "render/renderer/list_entry_facts.hpp"
#include "render/renderer/node_variants.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/file_preview.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {

// Narrows a cached listing to the entries on show and hands out pointers rather than copies.
// select_visible_entries first obtains a ListEntryFacts for the listing, from the context if it
// still describes it, else built on the spot. It then drops entries by the context's flags, passes
// the rest through the application's list filter if there is one, and applies the search last.
// list_entry_facts keeps such facts between calls, tied to the list cache's generation. Results
// point into the node or listing they came from, so they must not outlive it or a change to it.
std::vector<const VopJsonNode*> collect_item_templates(const VopJsonNode& node,
                                                       runtime::PageView store) {
    std::vector<const VopJsonNode*> out;
    if (!node.children) return out;
    for (const auto& child : *node.children)
        if (runtime::PropReader(child, store).raw_text("role") == "item") out.push_back(&child);
    return out;
}

// The displayed title decides, not the path; an empty title counts as visible.
bool is_hidden_entry(const HoxEntry& entry) {
    return entry.display_title().starts_with('.');
}

// The result keeps the listing's order and points into the span's storage, so the caller has to
// keep that storage in place.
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

// Looks one level down at most, and only into a listing already in the cache: without one, the
// folder's own match decides. Files inside it never make it match, and a hidden subfolder does so
// only while hidden entries are shown.
bool folder_matches_search(runtime::PageView store, const HoxEntry& folder, std::string_view query,
                           bool show_hidden) {
    if (runtime::entry_matches_client_search(folder, query)) return true;
    const auto* listing = store.file_cache().find_cached_listing(folder.path);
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
    while (start <= path.size()) {
        // A missing slash gives npos, which min turns into the end of the path. Empty segments are
        // skipped: "/a//b/" yields "a" and "b". The pieces are views into the caller's path.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

namespace {

std::string_view trimmed_place_of(const HoxEntry& entry) {
    if (!entry.content) return {};
    const auto* place = entry.content->find("placeLabel");
    // The city is a fallback for an absent placeLabel only. A placeLabel that is present but not a
    // string gives an empty place, even if a city exists.
    if (!place) place = entry.content->find("city");
    const auto* text = place ? place->if_string() : nullptr;
    return text ? runtime::trim_unicode_whitespace(*text) : std::string_view();
}

}  // namespace

EntryFacts read_entry_facts(const HoxEntry& entry, const FactsNeeds& needs,
                            std::deque<std::string>& resolved) {
    EntryFacts f{.hidden = is_hidden_entry(entry)};
    if (needs.directory) f.directory = entry.is_directory();
    if (needs.media) f.media = runtime::is_media_entry(entry);
    // Place and group are read only for a list that groups; otherwise both keep their defaults.
    if (!needs.group_field) return f;
    f.place = trimmed_place_of(entry);
    if (entry.content)
        if (const auto* v = entry.content->find(*needs.group_field);
            v && v->is_string() && !v->as_string().empty()) {
            f.group = v->as_string();
            return f;
        }
    // Reached when content has no non-empty string under the field. The resolved text is a
    // temporary, so it is stored in the deque, which does not move its elements as it grows at the
    // end; the caller must keep the deque as long as the facts.
    f.group = resolved.emplace_back(
        runtime::resolve_entry_field_str(entry, *needs.group_field).value_or(""));
    return f;
}

ListEntryFacts::ListEntryFacts(const std::vector<HoxEntry>& listing, std::uint64_t generation,
                               const FactsNeeds& needs)
    : first_(listing.data()),
      size_(listing.size()),
      generation_(generation),
      group_field_(needs.group_field),
      directory_(needs.directory),
      media_(needs.media),
      brief_(needs.brief) {
    const NodeVariant* app = needs.brief ? find_node_variant("hox-list", "") : nullptr;
    const bool briefs = app && app->entry_brief;
    facts_.reserve(listing.size());
    // One fact per entry, in listing order: find relies on the two indexes being equal.
    for (const HoxEntry& entry : listing) {
        EntryFacts& f = facts_.emplace_back(read_entry_facts(entry, needs, resolved_));
        if (briefs) f.brief = app->entry_brief(entry);
    }
}

const EntryFacts* ListEntryFacts::find(const HoxEntry& entry) const {
    // std::less orders even pointers into unrelated arrays, which a plain < does not guarantee.
    // That lets a foreign entry, such as a copy, be answered with null instead of a wrong index.
    const std::less<const HoxEntry*> before;
    if (before(&entry, first_) || !before(&entry, first_ + size_)) return nullptr;
    return &facts_[static_cast<std::size_t>(&entry - first_)];
}

bool ListEntryFacts::describe(const std::vector<HoxEntry>& listing, std::uint64_t generation,
                              const FactsNeeds& needs) const {
    // Address and size alone could match a listing whose entries have since changed, so the
    // generation must agree too.
    return generation == generation_ && listing.data() == first_ && listing.size() == size_ &&
           needs == FactsNeeds{group_field_, directory_, media_, brief_};
}

std::shared_ptr<const ListEntryFacts> list_entry_facts(runtime::PageView store,
                                                       const std::string& key,
                                                       const FactsNeeds& needs) {
    const auto cached = store.file_cache().list_cache().find(key);
    if (cached == store.file_cache().list_cache().end()) return nullptr;
    const std::uint64_t generation = store.file_cache().list_cache().generation();
    // The slot holds the list key and the needs: key "k" grouped by "city" with directories only
    // becomes "k", "city" and "d--" on three lines. No group field and an empty one share a slot,
    // but describe compares the needs themselves and tells them apart.
    std::string slot = key;
    (slot += '\n') += needs.group_field.value_or("");
    (slot += '\n') += needs.directory ? 'd' : '-';
    slot += needs.media ? 'm' : '-';
    slot += needs.brief ? 'b' : '-';
    return store.view_tables().listing_facts().with([&](auto& table) {
        if (auto kept = table.find(slot);
            kept != table.end() && kept->second->describe(cached->second, generation, needs))
            return kept->second;
        // Facts of listings as they were before are of no further use.
        std::erase_if(table,
                      [&](const auto& item) { return item.second->generation() != generation; });
        auto facts = std::make_shared<const ListEntryFacts>(cached->second, generation, needs);
        // Replaces facts in the same slot that no longer fit; a caller still holding the old ones
        // keeps them alive through its shared pointer.
        table.insert_or_assign(std::move(slot), facts);
        return facts;
    });
}

FactsNeeds facts_needs(const HoxListContext& c) {
    // Media lists need the directory fact as well, because their filter lets directories through.
    return {.group_field = runtime::PropReader(c.node, c.store).raw_text("groupField"),
            .directory = c.directories_only || c.media_only,
            .media = c.media_only,
            .brief = runtime::is_shell_layout_target_list(runtime::PropReader(c.node, c.store))};
}

std::vector<const HoxEntry*> select_visible_entries(const HoxListContext& c,
                                                    const std::vector<HoxEntry>& listing) {
    // The context's facts are those of this listing; a listing from elsewhere is read here.
    const FactsNeeds needs = facts_needs(c);
    const std::uint64_t generation = c.store.file_cache().list_cache().generation();
    // Declared outside the conditional so that facts built here live until the function returns;
    // the reference below may point into it.
    std::optional<ListEntryFacts> own;
    const ListEntryFacts& facts = c.facts && c.facts->describe(listing, generation, needs)
                                      ? *c.facts
                                      : own.emplace(listing, generation, needs);
    std::vector<const HoxEntry*> entries;
    entries.reserve(listing.size());
    for (const HoxEntry& entry : listing) {
        // Dereferenced without a check because the facts were built from, or checked against, this
        // very listing.
        const EntryFacts& f = *facts.find(entry);
        if (c.directories_only && !f.directory) continue;
        if (!c.show_hidden && f.hidden) continue;
        if (c.media_only && !f.directory && !f.media) continue;
        entries.push_back(&entry);
    }
    // Pointers into the cache all the way: a shell's target list is filtered and reordered
    // without copying its entries on every frame.
    if (const NodeVariant* app = find_node_variant("hox-list", ""); app && app->list_filter)
        entries =
            app->list_filter(entries, runtime::PropReader(c.node, c.store), c.scope,
                             [&](const HoxEntry& e) -> const EntryBrief* {
                // The filter must ask about entries of this listing by reference: for a copy, find
                // returns null.
                const auto& brief = facts.find(e)->brief;
                return brief ? &*brief : nullptr;
            });
    const std::string_view query = runtime::trim_unicode_whitespace(c.search_query);
    if (query.empty()) return entries;
    const bool tree = c.is_tree();
    // A tree keeps a folder whose cached subfolders match, so that the way to them stays visible;
    // other layouts test just the entry itself.
    std::erase_if(entries, [&](const HoxEntry* e) {
        return tree ? !folder_matches_search(c.store, *e, query, c.show_hidden)
                    : !runtime::entry_matches_client_search(*e, query);
    });
    return entries;
}

}  // namespace renderer
