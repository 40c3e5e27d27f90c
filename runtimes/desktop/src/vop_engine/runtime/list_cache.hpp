#pragma once

// The listings a store holds, by list key, and a count of the changes made to them. Readers
// get the listings as they are; every way of changing them goes through a member that counts,
// so a record built from a listing (what each of its entries is, read once) is known to still
// hold while the count has not moved.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vop_engine/runtime/hox_entry.hpp"

namespace runtime {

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

    void insert_or_assign(std::string key, std::vector<HoxEntry> entries) {
        ++generation_;
        map_.insert_or_assign(std::move(key), std::move(entries));
    }
    // The listing to write into: counted as changed, whatever the caller then does with it.
    std::vector<HoxEntry>& operator[](const std::string& key) {
        ++generation_;
        return map_[key];
    }
    std::size_t erase(const std::string& key) {
        const std::size_t erased = map_.erase(key);
        if (erased) ++generation_;
        return erased;
    }
    // Erases the (key, listing) pairs `pred` holds for.
    template <class Pred>
    std::size_t erase_if(Pred&& pred) {
        const std::size_t erased = std::erase_if(map_, std::forward<Pred>(pred));
        if (erased) ++generation_;
        return erased;
    }
    void clear() {
        if (map_.empty()) return;
        map_.clear();
        ++generation_;
    }

private:
    Map map_;
    std::uint64_t generation_ = 0;
};

}  // namespace runtime
