#pragma once

// A cache bounded by entries and by the bytes its values hold, for pictures whose sizes differ a
// thousandfold (an icon, a full-size photo, the shadow of a whole window): the least recently
// inserted entries go first until a new one fits, and a value alone over the byte bound is not
// kept. Not locked: callers that share one across threads lock around it.

#include <cstddef>
#include <functional>
#include <list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ui {

template <class Key, class Value, class Hash>
class BoundedCache {
public:
    BoundedCache(std::size_t max_entries, std::size_t max_bytes)
        : max_entries_(max_entries), max_bytes_(max_bytes) {}

    const Value* find(const Key& key) const {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        it->second.asked = true;
        return &it->second.value;
    }

    void put(const Key& key, Value value, std::size_t bytes) {
        if (auto it = map_.find(key); it != map_.end()) drop(it);
        if (bytes > max_bytes_) return;
        while (!order_.empty() && (map_.size() >= max_entries_ || bytes_ + bytes > max_bytes_))
            drop(map_.find(order_.front()));
        order_.push_back(key);
        map_.emplace(key, Entry{std::move(value), bytes, std::prev(order_.end())});
        bytes_ += bytes;
    }

    // The entry's value now holds `bytes` (a picture that kept another size): it counts as just
    // used, and the oldest entries go while the whole is over the bound.
    void recount(const Key& key, std::size_t bytes) {
        auto it = map_.find(key);
        if (it == map_.end()) return;
        if (bytes > max_bytes_) {
            drop(it);
            return;
        }
        bytes_ = bytes_ - it->second.bytes + bytes;
        it->second.bytes = bytes;
        order_.splice(order_.end(), order_, it->second.order);
        while (bytes_ > max_bytes_) drop(map_.find(order_.front()));
    }

    std::size_t bytes() const { return bytes_; }

    // Lets the entries go that were neither put nor found since the last call.
    void drop_unasked() {
        for (auto it = map_.begin(); it != map_.end();) {
            if (std::exchange(it->second.asked, false)) {
                ++it;
                continue;
            }
            bytes_ -= it->second.bytes;
            order_.erase(it->second.order);
            it = map_.erase(it);
        }
    }

    void clear() {
        map_.clear();
        order_.clear();
        bytes_ = 0;
    }

private:
    struct Entry {
        Value value;
        std::size_t bytes;
        typename std::list<Key>::iterator order;
        mutable bool asked = true;  // since the last drop_unasked
    };
    using Map = std::unordered_map<Key, Entry, Hash>;

    void drop(typename Map::iterator it) {
        bytes_ -= it->second.bytes;
        order_.erase(it->second.order);
        map_.erase(it);
    }

    std::size_t max_entries_, max_bytes_;
    std::size_t bytes_ = 0;
    std::list<Key> order_;  // oldest first
    Map map_;
};

// The keys met once, for a cache that keeps a picture the second time its key is drawn: a frame
// drawn once (a glide's) makes no pictures. It forgets them all past 8,192.
class SeenOnce {
public:
    // True the first time `key` is met since it last forgot.
    bool first(std::string_view key) {
        if (hashes_.size() > 8192) hashes_.clear();
        return hashes_.insert(std::hash<std::string_view>{}(key)).second;
    }
    void clear() { hashes_.clear(); }

private:
    std::unordered_set<std::size_t> hashes_;
};

}  // namespace ui
