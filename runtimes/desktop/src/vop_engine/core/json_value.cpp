#include <functional>

#include "vop_engine/core/json.hpp"

namespace core {

namespace {

// Below this many members a linear scan beats hashing.
constexpr std::size_t kIndexThreshold = 8;
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

JsonObject::JsonObject(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    for (const auto& m : members) insert_or_assign(m.first, m.second);
}

JsonValue& JsonObject::value_at(std::size_t i) { return members_[i].second; }

std::ptrdiff_t JsonObject::index_of(std::string_view key) const {
    if (index_.empty()) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (members_[i].first == key) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }
    const std::size_t mask = index_.size() - 1;
    for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t m = index_[slot];
        if (m == kEmptySlot) return -1;
        if (members_[m].first == key) return static_cast<std::ptrdiff_t>(m);
    }
}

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

bool JsonObject::erase(std::string_view key) {
    const auto i = index_of(key);
    if (i < 0) return false;
    const auto at = static_cast<std::size_t>(i);
    if (at + 1 != members_.size()) members_[at] = std::move(members_.back());
    members_.pop_back();
    if (!index_.empty()) rebuild_index();
    return true;
}

void JsonObject::clear() {
    members_.clear();
    index_.clear();
}

bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const JsonValue* other = b.find(key);
        if (other == nullptr || !(*other == value)) return false;
    }
    return true;
}

double JsonValue::as_f64() const {
    switch (kind()) {
        case JsonKind::UInt: return static_cast<double>(std::get<std::uint64_t>(v_));
        case JsonKind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
        case JsonKind::Float: return std::get<double>(v_);
        default: return 0.0;
    }
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const JsonObject* o = if_object();
    return o == nullptr ? nullptr : o->find(key);
}

}  // namespace core
