// What joins the file-service caches to the rest of the store: the later pages the explorers
// asked for as they drew, and a reload, which also forgets the bound values.

#include "runtime/store.hpp"

std::vector<std::pair<std::string, runtime::ListingWant>>
VopRuntimeStore::take_wanted_listing_pages() {
    StrMap<runtime::ListingWant> wanted = view_tables_.take_wanted_listing_pages();
    std::vector<std::pair<std::string, runtime::ListingWant>> out;
    for (auto& [key, want] : wanted)
        if (file_cache_.begin_listing_page(key)) out.emplace_back(key, want);
    return out;
}

void VopRuntimeStore::forget_fetched_data() {
    file_cache_.forget_fetched();
    action_states_.forget_bound_values();
}
