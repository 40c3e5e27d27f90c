/*
 * Implements the JSON object as a vector of members plus an optional hash index from key to member
 * position. Up to eight members are scanned in line; the ninth builds an open-addressing table
 * with linear probing. The vector owns keys and values, and index_ holds only positions, so each
 * change to members_ has to bring index_ along or clear it. Lookups go through index_of, and
 * insertion, assignment and erasure build on it. The end of the code holds object equality and two
 * JsonValue accessors.
 */
#include <functional>

#include "vop_engine/core/json.hpp"

namespace core {

namespace {

// Below this many members a linear scan beats hashing.
constexpr std::size_t kIndexThreshold = 8;
// Marks a free slot, so it can never serve as a member position.
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

// Goes through insert_or_assign, so a key listed twice keeps its first place and its last value.
JsonObject::JsonObject(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    for (const auto& m : members) insert_or_assign(m.first, m.second);
}

// Hands out the value but not the key: changing a key in place would leave its index slot under
// the old hash. The position is not checked.
JsonValue& JsonObject::value_at(std::size_t i) { return members_[i].second; }

// Gives the member's position, or -1 when the key is absent.
std::ptrdiff_t JsonObject::index_of(std::string_view key) const {
    if (index_.empty()) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (members_[i].first == key) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }
    // The table size is a power of two, so the mask replaces a modulo. At least half of the slots
    // stay free, which guarantees that the probe meets an empty slot and ends.
    const std::size_t mask = index_.size() - 1;
    for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t m = index_[slot];
        if (m == kEmptySlot) return -1;
        if (members_[m].first == key) return static_cast<std::ptrdiff_t>(m);
    }
}

// Does not look for an equal key: a repeat lands further along the same probe path. On a rebuild
// in member order the first occurrence is therefore the one a lookup finds.
void JsonObject::index_insert(std::size_t member) {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = hash_key(members_[member].first) & mask;
    while (index_[slot] != kEmptySlot) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(member);
}

void JsonObject::rebuild_index() {
    if (members_.size() <= kIndexThreshold) {
        index_.clear();
        return;
    }
    // Keeps the table at most half full: 9 members need 18 slots and get 32, 17 need 34 and get
    // 64.
    std::size_t cap = 16;
    while (cap < members_.size() * 2) cap *= 2;
    index_.assign(cap, kEmptySlot);
    for (std::size_t i = 0; i < members_.size(); ++i) index_insert(i);
}

const JsonValue* JsonObject::find(std::string_view key) const {
    const auto i = index_of(key);
    return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].second;
}

JsonValue* JsonObject::find(std::string_view key) {
    const auto i = index_of(key);
    return i < 0 ? nullptr : &members_[static_cast<std::size_t>(i)].second;
}

// The caller has made sure the key is new, or wants repeats kept; nothing is checked here.
void JsonObject::push_back_unchecked(std::string key, JsonValue value) {
    members_.emplace_back(std::move(key), std::move(value));
    if (index_.empty()) {
        if (members_.size() > kIndexThreshold) rebuild_index();
    } else if (members_.size() * 2 > index_.size()) {
        rebuild_index();
    } else {
        index_insert(members_.size() - 1);
    }
}

// Builds the index and checks for repeated keys in one pass. On false a large object is left with
// a half-filled index, so the caller must clear it before any lookup.
bool JsonObject::index_unique_members() {
    const std::size_t n = members_.size();
    if (n <= kIndexThreshold) {
        index_.clear();
        // Comparing all pairs costs at most 28 key comparisons for 8 members.
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (members_[i].first == members_[j].first) return false;
        return true;
    }
    std::size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    index_.assign(cap, kEmptySlot);
    const std::size_t mask = cap - 1;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t slot = hash_key(members_[i].first) & mask;
        for (; index_[slot] != kEmptySlot; slot = (slot + 1) & mask)
            if (members_[index_[slot]].first == members_[i].first) return false;
        index_[slot] = static_cast<std::uint32_t>(i);
    }
    return true;
}

// Moves the members out of the caller's span, which is left with moved-from elements. With
// keep_repeats every occurrence stays, and lookups find the first.
void JsonObject::assign_read_members(std::span<Member> read, bool keep_repeats) {
    members_.assign(std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    if (keep_repeats) {
        rebuild_index();
        return;
    }
    if (index_unique_members()) return;
    // Rare: a repeated key. Settled one member at a time, as insert_or_assign does.
    std::vector<Member> given = std::move(members_);
    members_.clear();
    // index_of would otherwise probe a table whose positions point into the emptied vector.
    index_.clear();
    members_.reserve(given.size());
    for (auto& [key, value] : given) insert_or_assign(std::move(key), std::move(value));
}

// The returned reference lasts only until the next insertion or erasure, as either may move
// members.
JsonValue& JsonObject::insert_or_assign(std::string key, JsonValue value) {
    const auto i = index_of(key);
    if (i >= 0) {
        auto& slot = members_[static_cast<std::size_t>(i)].second;
        slot = std::move(value);
        return slot;
    }
    push_back_unchecked(std::move(key), std::move(value));
    return members_.back().second;
}

JsonValue& JsonObject::operator[](std::string_view key) {
    const auto i = index_of(key);
    if (i >= 0) return members_[static_cast<std::size_t>(i)].second;
    push_back_unchecked(std::string(key), JsonValue());
    return members_.back().second;
}

// Searches by position, not by key, so it finds the exact slot even among repeated keys. The index
// must exist and hold this member, or the loop does not end.
std::size_t JsonObject::slot_of(std::size_t member) const {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = hash_key(members_[member].first) & mask;
    while (index_[slot] != member) slot = (slot + 1) & mask;
    return slot;
}

void JsonObject::index_erase_slot(std::size_t slot) {
    // Backward-shift deletion keeps every remaining key reachable from its home slot.
    const std::size_t mask = index_.size() - 1;
    for (;;) {
        index_[slot] = kEmptySlot;
        std::size_t next = slot;
        for (;;) {
            next = (next + 1) & mask;
            if (index_[next] == kEmptySlot) return;
            const std::size_t home = hash_key(members_[index_[next]].first) & mask;
            // An entry stays if its home lies after the hole and up to its own slot, counted
            // around the end of the table. With 16 slots, a hole at 14 and an entry at 1, home 15
            // stays, while home 14 moves into the hole, since a probe from 14 would stop there.
            const bool stays = slot <= next ? (slot < home && home <= next) : (slot < home || home <= next);
            if (!stays) break;
        }
        index_[slot] = index_[next];
        slot = next;
    }
}

// Fills the gap with the last member, so erasing takes no long shift but changes the order:
// erasing b from a, b, c, d leaves a, d, c.
bool JsonObject::erase(std::string_view key) {
    const auto i = index_of(key);
    if (i < 0) return false;
    const auto at = static_cast<std::size_t>(i);
    const std::size_t last = members_.size() - 1;
    if (!index_.empty()) {
        // Both index steps hash keys still in members_, so they come before the move below. The
        // last member's slot is looked up after the deletion, which may have shifted it.
        index_erase_slot(slot_of(at));
        if (at != last) index_[slot_of(last)] = static_cast<std::uint32_t>(at);
    }
    if (at != last) members_[at] = std::move(members_[last]);
    members_.pop_back();
    return true;
}

void JsonObject::clear() {
    members_.clear();
    index_.clear();
}

// Member order does not count: {a, b} equals {b, a}. Equal sizes with every key of a found in b
// suffice when keys are unique.
bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const JsonValue* other = b.find(key);
        if (other == nullptr || !(*other == value)) return false;
    }
    return true;
}

// Integers above 2^53 may be rounded. Anything that is not a number gives 0.0, so a caller that
// must tell it from a real zero checks the kind first.
double JsonValue::as_f64() const {
    switch (kind()) {
        case JsonKind::UInt: return static_cast<double>(std::get<std::uint64_t>(v_));
        case JsonKind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
        case JsonKind::Float: return std::get<double>(v_);
        default: return 0.0;
    }
}

// A value that is not an object gives the same null as a missing key.
const JsonValue* JsonValue::find(std::string_view key) const {
    const JsonObject* o = if_object();
    return o == nullptr ? nullptr : o->find(key);
}

}  // namespace core
