/*
 * Tracks each key from the moment its fetch goes out until its answer or failure is stored, and
 * later forgotten. request_fetch marks a key as in flight, and the receive and record calls for
 * whole answers clear that mark through end_fetch before they store anything. Later listing pages
 * bypass the marks and are handed to ListCache. The forget calls range from one table entry to
 * whole tables; those that also end the fetch let the same key be requested again at once. The
 * in-flight set and the start times change together, in request_fetch and end_fetch.
 */
#include "runtime/store_file_cache.hpp"

#include <utility>

#include "runtime/hox_paths.hpp"

namespace runtime {

// An exact key wins outright; the scan over all keys runs only when the bare path is not cached.
// The returned pointer refers into the cache, so it must not be kept across a call that changes
// the listings.
const std::vector<HoxEntry>* FileCache::find_cached_listing(std::string_view path) const {
    if (auto it = list_cache_.find(std::string(path)); it != list_cache_.end()) return &it->second;
    // The cache is unordered: the smallest matching key makes the choice the same on every
    // frame and in every window.
    const std::string* best = nullptr;
    const std::vector<HoxEntry>* found = nullptr;
    for (const auto& [key, entries] : list_cache_) {
        // Cheap tests come first. For path "/a", the key "/a#opts=1" passes, while "/a" itself is
        // too short and "/ab#opts=1" has no '#' right after the path.
        if (key.size() <= path.size() || !key.starts_with(path) || key[path.size()] != '#')
            continue;
        // A '#' in that place is not proof enough: the key must also strip back to exactly this
        // path.
        if (strip_hox_cache_suffix(key) != path) continue;
        if (!best || key < *best) {
            best = &key;
            found = &entries;
        }
    }
    return found;
}

std::optional<Instant> FileCache::fetch_started_at(const std::string& key) const {
    auto it = fetch_started_.find(key);
    if (it == fetch_started_.end()) return std::nullopt;
    return it->second;
}

// The limit is inclusive, so a fetch started exactly `wait` ago counts as long.
bool FileCache::has_long_fetch(std::chrono::milliseconds wait, Instant now) const {
    for (const auto& [key, started] : fetch_started_)
        if (now - started >= wait) return true;
    return false;
}

// The set insert is the gate. A repeated request returns false and leaves the first start time
// alone, so the measured wait runs from the fetch that really went out.
bool FileCache::request_fetch(std::string key, Instant now) {
    if (!fetch_requested_.insert(key).second) return false;
    fetch_started_.insert_or_assign(std::move(key), now);
    return true;
}

void FileCache::end_fetch(const std::string& key) {
    fetch_requested_.erase(key);
    fetch_started_.erase(key);
}

// The key is moved into the cache last, because the calls before it still read it.
void FileCache::receive_listing(std::string key, std::vector<HoxEntry> entries, bool more) {
    end_fetch(key);
    list_fetch_failures_.erase(key);
    list_failure_reasons_.erase(key);
    list_cache_.insert_or_assign(std::move(key), std::move(entries), more);
}

bool FileCache::begin_listing_page(const std::string& key) {
    return list_cache_.begin_page(key);
}

void FileCache::receive_listing_page(const std::string& key, std::vector<HoxEntry> page,
                                     bool more) {
    list_cache_.append_page(key, std::move(page), more);
}

void FileCache::record_listing_page_failure(const std::string& key, LoadFailure why) {
    list_cache_.fail_page(key, std::move(why));
}

void FileCache::retry_listing_page(const std::string& key) {
    list_cache_.retry_page(key);
}

void FileCache::record_list_failure(std::string key, LoadFailure why) {
    end_fetch(key);
    // Not cached, so the next plan asks for the list again while its explorer says why.
    list_cache_.erase(key);
    list_fetch_failures_.insert(key);
    list_failure_reasons_.insert_or_assign(std::move(key), std::move(why));
}

void FileCache::forget_list(const std::string& key) {
    list_cache_.erase(key);
    list_fetch_failures_.erase(key);
    list_failure_reasons_.erase(key);
    end_fetch(key);
}

void FileCache::keep_exec_page_header(std::string_view key,
                                      const std::optional<core::JsonObject>& header) {
    if (header) {
        exec_page_headers_[std::string(key)] = *header;
    } else {
        exec_page_headers_.erase(std::string(key));
    }
}

// An answer without text erases any earlier text for the path, so a preview cannot show old text
// beside a new stat.
void FileCache::receive_stat(std::string path, HoxStatInfo stat, std::optional<std::string> text) {
    end_fetch(path);
    stat_failure_reasons_.erase(path);
    if (text)
        file_texts_.insert_or_assign(path, std::move(*text));
    else
        file_texts_.erase(path);
    stat_cache_.insert_or_assign(std::move(path), std::move(stat));
}

void FileCache::record_stat_failure(std::string path, LoadFailure why) {
    end_fetch(path);
    file_texts_.erase(path);
    // The empty stat stands for the answer, so the plan does not ask again on every frame.
    stat_cache_.insert_or_assign(path, HoxStatInfo{});
    stat_failure_reasons_.insert_or_assign(std::move(path), std::move(why));
}

// With the cached stat and the in-flight mark both gone, the next plan can ask for the path again.
// Previewed text stays until the new answer replaces or erases it.
void FileCache::forget_stat(const std::string& path) {
    stat_cache_.erase(path);
    stat_failure_reasons_.erase(path);
    end_fetch(path);
}

void FileCache::receive_acquire_entry(std::string key,
                                      std::shared_ptr<const AcquireFromEntry> entry) {
    end_fetch(key);
    acquire_cache_.insert_or_assign(std::move(key), std::move(entry));
}

void FileCache::record_media_failure(std::string url, LoadFailure why) {
    end_fetch(url);
    media_failures_.insert_or_assign(std::move(url), std::move(why));
}

void FileCache::forget_media_failure(const std::string& url) {
    media_failures_.erase(url);
}

// In-flight marks and start times are left alone, so request_fetch still refuses a key whose fetch
// is running.
void FileCache::forget_fetched() {
    list_cache_.clear();
    exec_page_headers_.clear();
    stat_cache_.clear();
    stat_failure_reasons_.clear();
    file_texts_.clear();
    media_failures_.clear();
}

// Failure records are not touched here; receive_listing and receive_stat clear them when the next
// answer arrives.
void FileCache::forget_answers(const std::string& key) {
    list_cache_.erase(key);
    exec_page_headers_.erase(key);
    stat_cache_.erase(key);
    file_texts_.erase(key);
    end_fetch(key);
}

void FileCache::forget_file_text(const std::string& path) {
    file_texts_.erase(path);
}

namespace {

// Serves the plain maps; ListCache has its own erase_if.
template <class Map, class Pred>
void erase_cache_keys_if(Map& map, const Pred& pred) {
    std::erase_if(map, [&](const auto& item) { return pred(item.first); });
}

// Keys that carry only "#opts=" do not match and survive a change of URL parameters.
bool has_exec_args(const std::string& key) {
    return key.find("#args=") != std::string::npos;
}

bool in_spaces(const std::string& key) {
    return key.starts_with("/spaces/");
}

}  // namespace

// Fetches under way keep their marks and can still land afterwards.
void FileCache::forget_exec_arg_results() {
    list_cache_.erase_if([](const auto& item) { return has_exec_args(item.first); });
    erase_cache_keys_if(exec_page_headers_, has_exec_args);
}

void FileCache::forget_space_results() {
    forget_space_listings();
    erase_cache_keys_if(exec_page_headers_, in_spaces);
    erase_cache_keys_if(stat_cache_, in_spaces);
}

// Paging headers are kept here; forget_space_results drops them as well.
void FileCache::forget_space_listings() {
    list_cache_.erase_if([](const auto& item) { return in_spaces(item.first); });
}

}  // namespace runtime
