#pragma once

// The listings a store holds, by list key, and a count of the changes made to them. Readers
// get the listings as they are; every way of changing them goes through a member that counts,
// so a record built from a listing (what each of its entries is, read once) is known to still
// hold while the count has not moved.
//
// A directory's listing may come a page at a time: such a listing is partial until a page comes
// back short. Whatever drops or replaces a listing drops what was known of its later pages, so a
// refresh or an invalidation starts the folder over from its first page.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/hox_entry.hpp"
#include "runtime/load_failure.hpp"

namespace runtime {

// A listing whose later entries are still to be asked for.
struct PartialListing {
    bool page_in_flight = false;
    // Why the last later page failed; none is asked for again until a retry clears it.
    std::optional<LoadFailure> failure;
};

// What an explorer drawing a partial listing wants of the rest: the next page, once its view
// nears the end of the entries so far, or all of it, for a body that shows or counts entries
// beyond what is loaded (a search, a filter, a grid's count of what it leaves out).
enum class ListingWant : std::uint8_t { NextPage, Rest };

class ListCache {
public:
    using Map = std::unordered_map<std::string, std::vector<HoxEntry>>;
    using const_iterator = Map::const_iterator;

    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    const_iterator find(const std::string& key) const { return map_.find(key); }
    bool contains(const std::string& key) const { return map_.contains(key); }
    const std::vector<HoxEntry>& at(const std::string& key) const { return map_.at(key); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    // Counts every change since the cache was made; equal counts mean the same listings.
    std::uint64_t generation() const { return generation_; }

    // A listing, whole, or its first page when `more` says later entries exist.
    void insert_or_assign(std::string key, std::vector<HoxEntry> entries, bool more = false) {
        ++generation_;
        if (more)
            partial_.insert_or_assign(key, PartialListing{});
        else
            partial_.erase(key);
        map_.insert_or_assign(std::move(key), std::move(entries));
    }
    // What is known of the listing's later pages; none when it is whole or not cached.
    const PartialListing* partial(const std::string& key) const {
        const auto it = partial_.find(key);
        return it == partial_.end() ? nullptr : &it->second;
    }
    // The next page of a partial listing goes out: false when it is whole, not cached, a page is
    // under way already, or the last page failed and was not retried.
    bool begin_page(const std::string& key) {
        const auto it = partial_.find(key);
        if (it == partial_.end() || it->second.page_in_flight || it->second.failure) return false;
        it->second.page_in_flight = true;
        return true;
    }
    // The page asked for by begin_page, appended; the listing is whole once `more` is false. A
    // page for a listing dropped or replaced meanwhile is not appended.
    bool append_page(const std::string& key, std::vector<HoxEntry> page, bool more) {
        const auto it = partial_.find(key);
        if (it == partial_.end() || !it->second.page_in_flight) return false;
        ++generation_;
        auto& entries = map_.at(key);
        entries.insert(entries.end(), std::make_move_iterator(page.begin()),
                       std::make_move_iterator(page.end()));
        if (more)
            it->second.page_in_flight = false;
        else
            partial_.erase(it);
        return true;
    }
    // The page asked for by begin_page failed: the entries so far stay.
    void fail_page(const std::string& key, LoadFailure why) {
        const auto it = partial_.find(key);
        if (it == partial_.end() || !it->second.page_in_flight) return;
        it->second = {.page_in_flight = false, .failure = std::move(why)};
    }
    // A failed page may be asked for again.
    void retry_page(const std::string& key) {
        if (const auto it = partial_.find(key); it != partial_.end()) it->second.failure.reset();
    }
    // The listing to write into: counted as changed, whatever the caller then does with it.
    std::vector<HoxEntry>& operator[](const std::string& key) {
        ++generation_;
        return map_[key];
    }
    std::size_t erase(const std::string& key) {
        partial_.erase(key);
        const std::size_t erased = map_.erase(key);
        if (erased) ++generation_;
        return erased;
    }
    // Erases the (key, listing) pairs `pred` holds for.
    template <class Pred>
    std::size_t erase_if(Pred&& pred) {
        const std::size_t erased = std::erase_if(map_, [&](const auto& item) {
            if (!pred(item)) return false;
            partial_.erase(item.first);
            return true;
        });
        if (erased) ++generation_;
        return erased;
    }
    void clear() {
        partial_.clear();
        if (map_.empty()) return;
        map_.clear();
        ++generation_;
    }

private:
    Map map_;
    std::unordered_map<std::string, PartialListing> partial_;
    std::uint64_t generation_ = 0;
};

}  // namespace runtime
