#pragma once

// The JSON value every module shares. Objects keep insertion order (a repeated key keeps its first
// place and takes the last value; erasing moves the last member into the freed slot). Numbers keep
// the kind they were read as: non-negative integer, negative integer or float.

#include <concepts>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tree_arena.hpp"

namespace core {

class JsonValue;
// Arrays and objects take their blocks through the page-tree arena's allocator: inside a tree
// being read they lie in the arena, elsewhere on the heap (core/tree_arena.hpp).
using JsonArray = TreeVector<JsonValue>;

enum class JsonKind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

class JsonObject {
public:
    using Member = std::pair<std::string, JsonValue>;
    using Members = TreeVector<Member>;
    using const_iterator = Members::const_iterator;

    JsonObject() = default;
    JsonObject(std::initializer_list<Member> members);
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&&) noexcept = default;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&&) noexcept = default;
    ~JsonObject() = default;

    // Bodies that touch the members follow JsonValue below: they need it complete.
    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;
    const Member& member_at(std::size_t i) const;
    // The value may change in place; the key may not.
    JsonValue& value_at(std::size_t i);

    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Adds the key at the end, or replaces the value of an existing key in its place.
    JsonValue& insert_or_assign(std::string key, JsonValue value);
    // The member for the key, appended as null when missing.
    JsonValue& operator[](std::string_view key);
    // Moves the last member into the erased slot (constant-time removal; the order changes).
    bool erase(std::string_view key);
    void clear();
    void reserve(std::size_t n);

    // Appends without looking for the key: an input-order buffer may then hold a key twice. Only
    // readers that walk members in order use such an object; lookups see the first occurrence.
    void push_back_unchecked(std::string key, JsonValue value);

    // Replaces the members by those read from a text, in their order: a key given twice keeps its
    // first place and its last value, or with `keep_repeats` stays twice, as push_back_unchecked
    // leaves it.
    void assign_read_members(Members read, bool keep_repeats);

    // Same members with equal values, in any order (an object is a map).
    friend bool operator==(const JsonObject& a, const JsonObject& b);

private:
    std::ptrdiff_t index_of(std::string_view key) const;
    void rebuild_index();
    // Builds the index of the members as they stand; false when a key is there twice.
    bool index_unique_members();
    void index_insert(std::size_t member);
    std::size_t slot_of(std::size_t member) const;
    void index_erase_slot(std::size_t slot);
    void allocate_index(std::size_t slots);
    std::size_t index_slots() const { return index_ ? index_[0] : 0; }
    std::uint32_t* index_table() { return index_.get() + 1; }
    const std::uint32_t* index_table() const { return index_.get() + 1; }

    // The index's block is sized by the count in its first entry.
    struct FreeIndex {
        void operator()(std::uint32_t* index) const noexcept {
            tree_deallocate(index, (index[0] + std::size_t{1}) * sizeof(std::uint32_t));
        }
    };
    using Index = std::unique_ptr<std::uint32_t[], FreeIndex>;
    // An index of this many slots, its first entry holding the count and the slots unset.
    static Index new_index(std::size_t slots);

    Members members_;
    // Open-addressing table of member positions, kept once the object grows past a few members
    // so that wide objects stay linear to read. The first entry holds the number of slots; one
    // pointer keeps the object, and so every value, small.
    Index index_;
};

class JsonValue {
public:
    JsonValue() noexcept : u_(0) {}
    JsonValue(std::nullptr_t) noexcept : u_(0) {}
    JsonValue(bool b) noexcept : b_(b), kind_(JsonKind::Bool) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    JsonValue(T n) noexcept {
        if constexpr (std::is_signed_v<T>) {
            if (n < 0) {
                i_ = static_cast<std::int64_t>(n);
                kind_ = JsonKind::Int;
                return;
            }
        }
        u_ = static_cast<std::uint64_t>(n);
        kind_ = JsonKind::UInt;
    }
    JsonValue(double f) noexcept : f_(f), kind_(JsonKind::Float) {}
    JsonValue(const char* s) : s_(s), kind_(JsonKind::String) {}
    JsonValue(std::string_view s) : s_(s), kind_(JsonKind::String) {}
    JsonValue(std::string s) noexcept : s_(std::move(s)), kind_(JsonKind::String) {}
    JsonValue(JsonArray a) noexcept : a_(std::move(a)), kind_(JsonKind::Array) {}
    JsonValue(JsonObject o) noexcept : o_(std::move(o)), kind_(JsonKind::Object) {}

    JsonValue(const JsonValue& other);
    // Leaves `other` null.
    JsonValue(JsonValue&& other) noexcept { take(std::move(other)); }
    // Through a temporary, so that a value may take one of its own members.
    JsonValue& operator=(const JsonValue& other) {
        JsonValue copy(other);
        return *this = std::move(copy);
    }
    JsonValue& operator=(JsonValue&& other) noexcept {
        if (this != &other) {
            JsonValue taken(std::move(other));
            destroy();
            take(std::move(taken));
        }
        return *this;
    }
    ~JsonValue() { destroy(); }

    // Whole text to value; errors end with " at line {} column {}".
    static std::expected<JsonValue, std::string> parse(std::string_view text);
    // Compact text: no white space, floats in shortest round-trip form ("2.0" stays "2.0").
    std::string to_string() const;
    void write_to(std::string& out) const;

    JsonKind kind() const { return kind_; }
    bool is_null() const { return kind() == JsonKind::Null; }
    bool is_bool() const { return kind() == JsonKind::Bool; }
    bool is_number() const {
        auto k = kind();
        return k == JsonKind::UInt || k == JsonKind::Int || k == JsonKind::Float;
    }
    bool is_u64() const { return kind() == JsonKind::UInt; }
    bool is_i64() const { return kind() == JsonKind::Int; }
    bool is_float() const { return kind() == JsonKind::Float; }
    bool is_string() const { return kind() == JsonKind::String; }
    bool is_array() const { return kind() == JsonKind::Array; }
    bool is_object() const { return kind() == JsonKind::Object; }

    // Typed views: null when the value is of another kind.
    const bool* if_bool() const { return is_bool() ? &b_ : nullptr; }
    const std::uint64_t* if_u64() const { return is_u64() ? &u_ : nullptr; }
    const std::int64_t* if_i64() const { return is_i64() ? &i_ : nullptr; }
    const double* if_float() const { return is_float() ? &f_ : nullptr; }
    const std::string* if_string() const { return is_string() ? &s_ : nullptr; }
    const JsonArray* if_array() const { return is_array() ? &a_ : nullptr; }
    JsonArray* if_array() { return is_array() ? &a_ : nullptr; }
    const JsonObject* if_object() const { return is_object() ? &o_ : nullptr; }
    JsonObject* if_object() { return is_object() ? &o_ : nullptr; }

    // Unchecked accessors for a kind already tested (another kind throws std::bad_variant_access).
    bool as_bool() const { return expect(JsonKind::Bool).b_; }
    const std::string& as_string() const { return expect(JsonKind::String).s_; }
    std::string& as_string() { return expect(JsonKind::String).s_; }
    const JsonArray& as_array() const { return expect(JsonKind::Array).a_; }
    JsonArray& as_array() { return expect(JsonKind::Array).a_; }
    const JsonObject& as_object() const { return expect(JsonKind::Object).o_; }
    JsonObject& as_object() { return expect(JsonKind::Object).o_; }
    // Any number as a double (0 for other kinds).
    double as_f64() const;

    // Member of an object value; null for a missing key or a value that is no object.
    const JsonValue* find(std::string_view key) const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    const JsonValue& expect(JsonKind k) const {
        if (kind_ != k) [[unlikely]]
            throw_wrong_kind();
        return *this;
    }
    JsonValue& expect(JsonKind k) {
        if (kind_ != k) [[unlikely]]
            throw_wrong_kind();
        return *this;
    }
    [[noreturn]] static void throw_wrong_kind();
    // Move-constructs into storage that holds no live member. The value moved from is left null:
    // the reader's stacks then drop the values they handed on without a call out of line.
    void take(JsonValue&& other) noexcept {
        kind_ = other.kind_;
        switch (kind_) {
            case JsonKind::String:
                new (&s_) std::string(std::move(other.s_));
                other.s_.~basic_string();
                other.kind_ = JsonKind::Null;
                break;
            case JsonKind::Array:
                new (&a_) JsonArray(std::move(other.a_));
                other.a_.~JsonArray();
                other.kind_ = JsonKind::Null;
                break;
            case JsonKind::Object:
                new (&o_) JsonObject(std::move(other.o_));
                other.o_.~JsonObject();
                other.kind_ = JsonKind::Null;
                break;
            case JsonKind::Bool: b_ = other.b_; break;
            case JsonKind::UInt: u_ = other.u_; break;
            case JsonKind::Int: i_ = other.i_; break;
            case JsonKind::Float: f_ = other.f_; break;
            case JsonKind::Null: break;
        }
    }
    // Scalars, most of a document's values, own nothing.
    void destroy() noexcept {
        if (kind_ >= JsonKind::String) destroy_owned();
    }
    void destroy_owned() noexcept;

    // A tagged union rather than std::variant: moving and destroying values is most of reading a
    // document, and here both inline to a switch.
    union {
        bool b_;
        std::uint64_t u_;
        std::int64_t i_;
        double f_;
        std::string s_;
        JsonArray a_;
        JsonObject o_;
    };
    JsonKind kind_ = JsonKind::Null;
};

inline std::size_t JsonObject::size() const { return members_.size(); }
inline bool JsonObject::empty() const { return members_.empty(); }
inline JsonObject::const_iterator JsonObject::begin() const { return members_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return members_.end(); }
inline const JsonObject::Member& JsonObject::member_at(std::size_t i) const { return members_[i]; }
inline void JsonObject::reserve(std::size_t n) { members_.reserve(n); }

// A member read as a flag: only a JSON true counts.
inline bool is_true(const JsonValue* v) { return v && v->is_bool() && v->as_bool(); }

// Writer pieces shared with the record writers.
void write_json_string(std::string& out, std::string_view s);
// Shortest text that reads back as the same double, always with a fraction or an exponent
// ("2.0", "1e300", "1.5e-7"); non-finite values as null.
void write_json_float(std::string& out, double f);
// The same text written at `out`, at most kJsonFloatChars bytes; returns its end.
inline constexpr std::size_t kJsonFloatChars = 32;
char* write_json_float(char* out, double f);
void write_json_object(std::string& out, const JsonObject& object);

// Record members: `"key":` preceded by a comma unless it opens the object, then the value;
// an absent optional is written as null.
void write_json_key(std::string& out, std::string_view key);
inline void write_json_member_value(std::string& out, std::string_view s) { write_json_string(out, s); }
inline void write_json_member_value(std::string& out, const std::string& s) { write_json_string(out, s); }
inline void write_json_member_value(std::string& out, const JsonValue& v) { v.write_to(out); }
inline void write_json_member_value(std::string& out, const JsonObject& o) { write_json_object(out, o); }
template <std::same_as<bool> B>
void write_json_member_value(std::string& out, B b) {
    out += b ? "true" : "false";
}
template <class T>
void write_json_member_value(std::string& out, const std::optional<T>& v) {
    if (v) {
        write_json_member_value(out, *v);
    } else {
        out += "null";
    }
}
template <class T>
void write_json_member(std::string& out, std::string_view key, const T& value) {
    write_json_key(out, key);
    write_json_member_value(out, value);
}

}  // namespace core
