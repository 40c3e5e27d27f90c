/*
 * Implements a JSON object that keeps its members in one vector, together with copying,
 * destruction, equality and lookup for the tagged-union value. Key lookups go through index_of,
 * which scans the vector while there is no index and otherwise probes an open-addressing table of
 * member positions. The table holds positions only, so a method that adds, moves or removes
 * members has to bring it up to date or drop it in the same call.
 */
#include <algorithm>
#include <functional>
#include <variant>

#include "core/json.hpp"

namespace core {

namespace {

// Below this many members a linear scan beats hashing.
constexpr std::size_t kIndexThreshold = 8;
// Marks a free slot, so this number can't serve as a member position.
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Most keys of one object differ in length or first byte, so the full comparison is rarely needed.
bool same_key(const std::string& a, const std::string& b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

}  // namespace

JsonObject::JsonObject(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    for (const auto& m : members) insert_or_assign(m.first, m.second);
}

// One block holds the slot count in its first word and the slots after it, so 16 slots take 17
// words. The slots are left unfilled: the caller has to fill them before anything probes the
// table.
JsonObject::Index JsonObject::new_index(std::size_t slots) {
    Index index(static_cast<std::uint32_t*>(tree_allocate((slots + 1) * sizeof(std::uint32_t))));
    index[0] = static_cast<std::uint32_t>(slots);
    return index;
}

JsonObject::JsonObject(const JsonObject& other) : members_(other.members_) {
    if (other.index_) {
        index_ = new_index(other.index_slots());
        // The table can be copied as it is: it stores positions, not pointers, and the copied
        // vector has the same order.
        std::copy_n(other.index_table(), other.index_slots(), index_table());
    }
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
    // The copy is complete before the old members are released, so a copy that throws leaves this
    // object unchanged, and `other` may live inside one of this object's own values.
    if (this != &other) *this = JsonObject(other);
    return *this;
}

void JsonObject::allocate_index(std::size_t slots) {
    // A block of the right size is reused. Either way the table ends up empty, and the caller has
    // to insert the members again.
    if (index_slots() != slots) index_ = new_index(slots);
    std::fill_n(index_table(), slots, kEmptySlot);
}

JsonValue& JsonObject::value_at(std::size_t i) { return members_[i].second; }

std::ptrdiff_t JsonObject::index_of(std::string_view key) const {
    if (!index_) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (members_[i].first == key) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }
    const std::uint32_t* index = index_table();
    const std::size_t mask = index_slots() - 1;
    // The slot count is a power of two, so the mask wraps the probe round. At most half of the
    // slots are filled, so a missing key always meets an empty slot and the loop ends.
    for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t m = index[slot];
        if (m == kEmptySlot) return -1;
        if (members_[m].first == key) return static_cast<std::ptrdiff_t>(m);
    }
}

// Expects the member to be in the vector already but not in the table. Keys are not compared, so a
// repeated key gets a slot of its own further along the probe path.
void JsonObject::index_insert(std::size_t member) {
    std::uint32_t* index = index_table();
    const std::size_t mask = index_slots() - 1;
    std::size_t slot = hash_key(members_[member].first) & mask;
    while (index[slot] != kEmptySlot) slot = (slot + 1) & mask;
    index[slot] = static_cast<std::uint32_t>(member);
}

void JsonObject::rebuild_index() {
    if (members_.size() <= kIndexThreshold) {
        index_.reset();
        return;
    }
    // Doubling from 16 until at least half of the slots are free: 9 members need 18, so they get
    // 32, which lasts until the 17th member is appended.
    std::size_t cap = 16;
    while (cap < members_.size() * 2) cap *= 2;
    allocate_index(cap);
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

// Doesn't look for the key, so a caller that wants unique keys has to call index_of first, as
// insert_or_assign and operator[] do.
void JsonObject::push_back_unchecked(std::string key, JsonValue value) {
    members_.emplace_back(std::move(key), std::move(value));
    if (!index_) {
        if (members_.size() > kIndexThreshold) rebuild_index();
    } else if (members_.size() * 2 > index_slots()) {
        rebuild_index();
    } else {
        index_insert(members_.size() - 1);
    }
}

// Builds the index and checks for repeated keys in one pass. On false the table may be only partly
// filled, so the caller has to drop it before any lookup.
bool JsonObject::index_unique_members() {
    const std::size_t n = members_.size();
    if (n <= kIndexThreshold) {
        index_.reset();
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (same_key(members_[i].first, members_[j].first)) return false;
        return true;
    }
    std::size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    allocate_index(cap);
    std::uint32_t* index = index_table();
    const std::size_t mask = cap - 1;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t slot = hash_key(members_[i].first) & mask;
        // Equal keys share a home slot, so a repeat is met on the probe path before an empty slot
        // is reached.
        for (; index[slot] != kEmptySlot; slot = (slot + 1) & mask)
            if (same_key(members_[index[slot]].first, members_[i].first)) return false;
        index[slot] = static_cast<std::uint32_t>(i);
    }
    return true;
}

// With keep_repeats all members stay as read. Without it a repeated key keeps its first place and
// its last value: a=1, b=2, a=3 becomes a=3, b=2.
void JsonObject::assign_read_members(Members read, bool keep_repeats) {
    members_ = std::move(read);
    if (keep_repeats) {
        rebuild_index();
        return;
    }
    if (index_unique_members()) return;
    // Rare: a repeated key. Settled one member at a time, as insert_or_assign does.
    Members given = std::move(members_);
    members_.clear();
    // The failed check may have left a table of positions into the old vector, and
    // insert_or_assign would probe it.
    index_.reset();
    members_.reserve(given.size());
    for (auto& [key, value] : given) insert_or_assign(std::move(key), std::move(value));
}

// The returned reference points into the vector, so a later append or erase can invalidate it.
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

// Compares positions rather than keys, which finds the right slot even among repeated keys. The
// member has to be in the table, as the loop has no other end.
std::size_t JsonObject::slot_of(std::size_t member) const {
    const std::uint32_t* index = index_table();
    const std::size_t mask = index_slots() - 1;
    std::size_t slot = hash_key(members_[member].first) & mask;
    while (index[slot] != member) slot = (slot + 1) & mask;
    return slot;
}

// Reads keys through members_ to find home slots, so it has to run before the vector changes.
void JsonObject::index_erase_slot(std::size_t slot) {
    // Backward-shift deletion keeps every remaining key reachable from its home slot.
    std::uint32_t* index = index_table();
    const std::size_t mask = index_slots() - 1;
    for (;;) {
        index[slot] = kEmptySlot;
        std::size_t next = slot;
        for (;;) {
            next = (next + 1) & mask;
            if (index[next] == kEmptySlot) return;
            const std::size_t home = hash_key(members_[index[next]].first) & mask;
            // An entry stays if its home lies cyclically after the hole and no later than its own
            // slot. With 16 slots, a hole at 14 and an entry at 1, home 15 stays, while home 14
            // moves into the hole.
            const bool stays = slot <= next ? (slot < home && home <= next) : (slot < home || home <= next);
            if (!stays) break;
        }
        index[slot] = index[next];
        slot = next;
    }
}

bool JsonObject::erase(std::string_view key) {
    const auto i = index_of(key);
    if (i < 0) return false;
    const auto at = static_cast<std::size_t>(i);
    const std::size_t last = members_.size() - 1;
    if (index_) {
        index_erase_slot(slot_of(at));
        // The last member is about to move into the gap. Its slot is looked up while its key is
        // still at the old position.
        if (at != last) index_table()[slot_of(last)] = static_cast<std::uint32_t>(at);
    }
    // Filling the gap with the last member avoids shifting the rest but changes the order: erasing
    // a from a, b, c leaves c, b.
    if (at != last) members_[at] = std::move(members_[last]);
    members_.pop_back();
    return true;
}

void JsonObject::clear() {
    members_.clear();
    index_.reset();
}

// Member order doesn't matter. With equal sizes and unique keys, finding each member of a in b is
// enough.
bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const JsonValue* other = b.find(key);
        if (other == nullptr || !(*other == value)) return false;
    }
    return true;
}

// No union member is alive yet, so strings, arrays and objects are constructed in place; assigning
// would use an object that doesn't exist.
JsonValue::JsonValue(const JsonValue& other) : kind_(other.kind_) {
    switch (kind_) {
        case JsonKind::String: new (&s_) std::string(other.s_); break;
        case JsonKind::Array: new (&a_) JsonArray(other.a_); break;
        case JsonKind::Object: new (&o_) JsonObject(other.o_); break;
        case JsonKind::Bool: b_ = other.b_; break;
        case JsonKind::UInt: u_ = other.u_; break;
        case JsonKind::Int: i_ = other.i_; break;
        case JsonKind::Float: f_ = other.f_; break;
        case JsonKind::Null: break;
    }
}

// Leaves kind_ as it was, so the caller has to construct a new content or change the kind before
// the value is used or destroyed again.
void JsonValue::destroy_owned() noexcept {
    switch (kind_) {
        case JsonKind::String: s_.~basic_string(); break;
        case JsonKind::Array: a_.~JsonArray(); break;
        case JsonKind::Object: o_.~JsonObject(); break;
        default: break;
    }
}

void JsonValue::throw_wrong_kind() { throw std::bad_variant_access(); }

bool operator==(const JsonValue& a, const JsonValue& b) {
    // Numbers of different kinds are unequal, even when they stand for the same amount: UInt 1
    // differs from Float 1.0.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case JsonKind::Null: return true;
        case JsonKind::Bool: return a.b_ == b.b_;
        case JsonKind::UInt: return a.u_ == b.u_;
        case JsonKind::Int: return a.i_ == b.i_;
        case JsonKind::Float: return a.f_ == b.f_;
        case JsonKind::String: return a.s_ == b.s_;
        case JsonKind::Array: return a.a_ == b.a_;
        case JsonKind::Object: return a.o_ == b.o_;
    }
    return false;
}

// Integers beyond 2^53 may be rounded. Kinds that aren't numbers give 0.0, which a caller can't
// tell from a real zero.
double JsonValue::as_f64() const {
    switch (kind()) {
        case JsonKind::UInt: return static_cast<double>(u_);
        case JsonKind::Int: return static_cast<double>(i_);
        case JsonKind::Float: return f_;
        default: return 0.0;
    }
}

// Null means either that the key is missing or that this value is not an object.
const JsonValue* JsonValue::find(std::string_view key) const {
    const JsonObject* o = if_object();
    return o == nullptr ? nullptr : o->find(key);
}

}  // namespace core
