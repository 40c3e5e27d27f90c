#pragma once

// A small map from names to values in one vector, for the few named entries of a page-tree node
// (event bindings, prop bindings): a hash map cost a table and a block per entry on every node
// that has one, and most hold one to three names. Entries stay in the order they were first
// given; no caller may depend on that order, and equality ignores it.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/tree_arena.hpp"

namespace core {

template <class V>
class NameMap {
public:
    using value_type = std::pair<std::string, V>;
    // Through the page-tree arena's allocator, as the nodes that hold the map.
    using Entries = TreeVector<value_type>;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;

    NameMap() = default;
    NameMap(std::initializer_list<value_type> entries) {
        for (const auto& [name, value] : entries) insert_or_assign(name, value);
    }

    // Entries as read, a name given twice included: the name keeps its first place and its last
    // value, as when each was inserted in turn, in linear time however many there are.
    static NameMap from_read(Entries read) {
        // Settled in place: each name moves down to the next free place or gives its value to the
        // place it already has, so the vector read is the map's own.
        std::size_t kept = 0;
        const auto keep = [&](std::size_t i) {
            if (kept != i) read[kept] = std::move(read[i]);
            ++kept;
        };
        if (read.size() <= kLinearLimit) {
            for (std::size_t i = 0; i < read.size(); ++i) {
                const auto first = std::ranges::find(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(kept),
                                                     read[i].first, &value_type::first);
                if (first == read.begin() + static_cast<std::ptrdiff_t>(kept)) {
                    keep(i);
                } else {
                    first->second = std::move(read[i].second);
                }
            }
        } else {
            // Views of names already kept: nothing moves into a place below `kept` again.
            std::unordered_map<std::string_view, std::size_t> at;
            at.reserve(read.size());
            for (std::size_t i = 0; i < read.size(); ++i) {
                if (auto it = at.find(read[i].first); it != at.end()) {
                    read[it->second].second = std::move(read[i].second);
                    continue;
                }
                keep(i);
                at.emplace(read[kept - 1].first, kept - 1);
            }
        }
        read.erase(read.begin() + static_cast<std::ptrdiff_t>(kept), read.end());
        NameMap map;
        map.entries_ = std::move(read);
        return map;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    iterator find(std::string_view name) {
        return std::ranges::find(entries_, name, &value_type::first);
    }
    const_iterator find(std::string_view name) const {
        return std::ranges::find(entries_, name, &value_type::first);
    }
    bool contains(std::string_view name) const { return find(name) != end(); }
    std::size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
    V& at(std::string_view name) { return checked(find(name))->second; }
    const V& at(std::string_view name) const { return checked(find(name))->second; }
    V& operator[](std::string_view name) {
        if (auto it = find(name); it != end()) return it->second;
        return entries_.emplace_back(std::string(name), V{}).second;
    }

    std::pair<iterator, bool> insert_or_assign(std::string name, V value) {
        if (auto it = find(name); it != end()) {
            it->second = std::move(value);
            return {it, false};
        }
        entries_.emplace_back(std::move(name), std::move(value));
        return {std::prev(entries_.end()), true};
    }
    std::pair<iterator, bool> emplace(std::string name, V value) {
        if (auto it = find(name); it != end()) return {it, false};
        entries_.emplace_back(std::move(name), std::move(value));
        return {std::prev(entries_.end()), true};
    }
    std::size_t erase(std::string_view name) {
        auto it = find(name);
        if (it == end()) return 0;
        entries_.erase(it);
        return 1;
    }
    void clear() { entries_.clear(); }

    // The same names with equal values, in any order.
    friend bool operator==(const NameMap& a, const NameMap& b) {
        if (a.size() != b.size()) return false;
        const auto by_name = [](const NameMap& m) {
            std::vector<const value_type*> sorted;
            sorted.reserve(m.size());
            for (const auto& entry : m.entries_) sorted.push_back(&entry);
            std::ranges::sort(sorted, {}, [](const value_type* e) -> const std::string& { return e->first; });
            return sorted;
        };
        const auto x = by_name(a);
        const auto y = by_name(b);
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i]->first != y[i]->first || !(x[i]->second == y[i]->second)) return false;
        }
        return true;
    }

private:
    // Up to this many names, a scan of the names read so far is quicker than building a table.
    static constexpr std::size_t kLinearLimit = 16;

    template <class It>
    It checked(It it) const {
        if (it == entries_.end()) throw std::out_of_range("NameMap::at: no such name");
        return it;
    }

    Entries entries_;
};

}  // namespace core
