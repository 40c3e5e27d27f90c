// What the page window's fetches leave in the store: the keys in flight, the listings, stats,
// previewed texts and acquire-from entries that answered, and the failures the page shows, with
// what a retry or a reload forgets of them.

#include "vop_engine/runtime/store.hpp"

// False means the key is already in flight, so asking again on a later frame starts no second
// fetch. After true, the key stays blocked until end_fetch, a receive or record method that calls
// it, or forget_list or forget_stat releases it.
bool VopRuntimeStore::request_fetch(std::string key) {
    if (!fetch_requested_.insert(key).second) return false;
    // The set already holds its own copy, so the key can be moved here.
    fetch_started_.insert_or_assign(std::move(key), env_.now());
    return true;
}

void VopRuntimeStore::end_fetch(const std::string& key) {
    fetch_requested_.erase(key);
    fetch_started_.erase(key);
}

// A start time counts only while its key is still requested, because forget_list and forget_stat
// drop the request and leave the time behind.
std::optional<runtime::Instant> VopRuntimeStore::fetch_started_at(const std::string& key) const {
    auto it = fetch_started_.find(key);
    if (it == fetch_started_.end() || !fetch_requested_.contains(key)) return std::nullopt;
    return it->second;
}

bool VopRuntimeStore::has_long_fetch(std::chrono::milliseconds wait) const {
    const runtime::Instant now = env_.now();
    // Times left behind by a forgotten key are skipped, and a fetch that has run for exactly
    // `wait` already counts as long.
    for (const auto& [key, started] : fetch_started_)
        if (fetch_requested_.contains(key) && now - started >= wait) return true;
    return false;
}

void VopRuntimeStore::receive_listing(std::string key, std::vector<HoxEntry> entries,
                                      bool more) {
    // The calls that only read the key come first, since the last one moves it away.
    end_fetch(key);
    list_fetch_failures_.erase(key);
    list_failure_reasons_.erase(key);
    list_cache_.insert_or_assign(std::move(key), std::move(entries), more);
}

std::vector<std::pair<std::string, runtime::ListingWant>>
VopRuntimeStore::take_wanted_listing_pages() {
    StrMap<runtime::ListingWant> wanted;
    // Swapping with an empty map takes all the wants at once, so none is handed out twice.
    wanted_listing_pages_.with([&](StrMap<runtime::ListingWant>& table) { wanted.swap(table); });
    std::vector<std::pair<std::string, runtime::ListingWant>> out;
    for (auto& [key, want] : wanted) {
        // A want is dropped, not put back, when its listing has no partial record, has a page on
        // the way or holds a failure. It has to be asked for again once that changes.
        const runtime::PartialListing* partial = list_cache_.partial(key);
        if (partial && !partial->page_in_flight && !partial->failure)
            out.emplace_back(key, want);
    }
    return out;
}

bool VopRuntimeStore::begin_listing_page(const std::string& key) {
    return list_cache_.begin_page(key);
}

void VopRuntimeStore::receive_listing_page(const std::string& key, std::vector<HoxEntry> page,
                                           bool more) {
    list_cache_.append_page(key, std::move(page), more);
}

void VopRuntimeStore::record_listing_page_failure(const std::string& key,
                                                  runtime::LoadFailure why) {
    list_cache_.fail_page(key, std::move(why));
}

void VopRuntimeStore::retry_listing_page(const std::string& key) { list_cache_.retry_page(key); }

void VopRuntimeStore::record_list_failure(std::string key, runtime::LoadFailure why) {
    end_fetch(key);
    // Not cached, so the next plan asks for the list again while its explorer says why.
    list_cache_.erase(key);
    list_fetch_failures_.insert(key);
    list_failure_reasons_.insert_or_assign(std::move(key), std::move(why));
}

// Clears the answer and the failure together and releases the key, so the next request_fetch for
// it succeeds even if an earlier fetch has not answered yet.
void VopRuntimeStore::forget_list(const std::string& key) {
    list_cache_.erase(key);
    list_fetch_failures_.erase(key);
    list_failure_reasons_.erase(key);
    fetch_requested_.erase(key);
}

void VopRuntimeStore::receive_stat(std::string path, HoxStatInfo stat,
                                   std::optional<std::string> text) {
    end_fetch(path);
    stat_failure_reasons_.erase(path);
    // An answer without text removes the text of an earlier one, so an old preview cannot sit
    // beside a newer stat.
    if (text)
        file_texts_.insert_or_assign(path, std::move(*text));
    else
        file_texts_.erase(path);
    stat_cache_.insert_or_assign(std::move(path), std::move(stat));
}

void VopRuntimeStore::record_stat_failure(std::string path, runtime::LoadFailure why) {
    end_fetch(path);
    file_texts_.erase(path);
    // The empty stat stands for the answer, so the plan does not ask again on every frame.
    stat_cache_.insert_or_assign(path, HoxStatInfo{});
    stat_failure_reasons_.insert_or_assign(std::move(path), std::move(why));
}

// Dropping the cached stat, which may be the empty one left by a failure, lets the path be fetched
// again. Any previewed text stays until the next answer replaces or removes it.
void VopRuntimeStore::forget_stat(const std::string& path) {
    stat_cache_.erase(path);
    stat_failure_reasons_.erase(path);
    fetch_requested_.erase(path);
}

void VopRuntimeStore::receive_acquire_entry(std::string key,
                                            std::shared_ptr<const AcquireFromEntry> entry) {
    end_fetch(key);
    acquire_cache_.insert_or_assign(std::move(key), std::move(entry));
}

void VopRuntimeStore::record_media_failure(std::string url, runtime::LoadFailure why) {
    end_fetch(url);
    media_failures_.insert_or_assign(std::move(url), std::move(why));
}

void VopRuntimeStore::forget_media_failure(const std::string& url) {
    media_failures_.erase(url);
}

// The in-flight marks are not touched: request_fetch keeps refusing a key whose fetch is still
// running.
void VopRuntimeStore::forget_fetched_data() {
    list_cache_.clear();
    exec_page_headers_.clear();
    stat_cache_.clear();
    stat_failure_reasons_.clear();
    file_texts_.clear();
    media_failures_.clear();
    forget_bound_values();
}
