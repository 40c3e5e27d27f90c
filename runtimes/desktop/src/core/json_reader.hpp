#pragma once

// One-pass reading of records straight from JSON text. A record reader walks the text with a
// JsonReader: it asks for objects, arrays and scalars by the kind it expects, and a value of
// another kind fails with "invalid type: {found}, expected {expectation}". Errors travel as
// JsonError (inside this module's readers only) and leave through read_json_text as one message
// ending in " at line {} column {}".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <algorithm>
#include <atomic>
#include <vector>

#include "core/json.hpp"
#include "core/piece_runner.hpp"
#include "core/tree_arena.hpp"

namespace core {

struct JsonError {
    std::string message;
    // Byte offset the position is computed from; npos until a container has placed it.
    std::size_t offset = npos;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// What the next value is, judged by its first byte.
enum class JsonToken : std::uint8_t { Null, Bool, Number, String, Array, Object, End, Invalid };

class JsonReader {
public:
    // Nested arrays and objects beyond this many levels fail with "recursion limit exceeded".
    static constexpr int kMaxDepth = 127;

    explicit JsonReader(std::string_view text)
        : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

    JsonToken peek();
    // With an array next: what its first element is, judged by its first byte (End when the array
    // is empty or the text ends). Nothing is consumed.
    JsonToken peek_first_element();

    // Consumes `null` when it is the next value.
    bool take_null();
    bool take_bool(std::string_view expected);
    std::string take_string(std::string_view expected);
    // Like take_string, but the view lives only until the next read.
    std::string_view take_string_view(std::string_view expected);
    JsonValue take_value();
    JsonObject take_object_value(std::string_view expected);
    // Reads a value into a buffer that keeps object members exactly as given, repeated keys
    // included, for readers that must still see a key given twice.
    JsonValue take_buffered_value();
    // Reads and drops a value; it must still be well-formed.
    void skip_value();

    // Walks an object: on_member(key) is called for each member in order and must consume its
    // value. The key view lives only until the value is read.
    // on_end runs after the last member, while still inside (where "missing field" belongs).
    template <class F, class End>
    void take_object(std::string_view expected, F&& on_member, End&& on_end) {
        open_container('{', expected);
        try {
            bool first = true;
            while (next_key(first)) on_member(key_);
            on_end();
        } catch (JsonError& e) {
            place_error(e, '}');
            throw;
        }
        close_object();
    }
    template <class F>
    void take_object(std::string_view expected, F&& on_member) {
        take_object(expected, std::forward<F>(on_member), [] {});
    }

    // Walks an array: on_element(i) is called for each element and must consume it. With
    // max_elements, reading stops after that many and any further element is an error, as for a
    // record given in array form. on_end(count) runs after the last element, while still inside.
    template <class F, class End>
    std::size_t take_array(std::string_view expected, std::size_t max_elements, F&& on_element,
                           End&& on_end) {
        open_container('[', expected);
        std::size_t count = 0;
        try {
            bool first = true;
            while (count < max_elements && next_element(first)) on_element(count++);
            on_end(count);
        } catch (JsonError& e) {
            place_error(e, ']');
            throw;
        }
        close_array();
        return count;
    }
    template <class F>
    std::size_t take_array(std::string_view expected, F&& on_element) {
        return take_array(expected, static_cast<std::size_t>(-1), std::forward<F>(on_element),
                          [](std::size_t) {});
    }

    // Reads the array next as take_array would, each element by read_into(reader, slot) into its
    // own slot of a vector of default values, in pieces through the runner. A quick scan of the
    // array's quotes, escapes and brackets places its elements; a reader of each piece's own then
    // reads them, checked as this reader checks them, and each must end right where the scan
    // placed the next. False, with nothing read and `out` untouched, when the array text is shorter
    // than `long_bytes`, holds fewer than two elements, cannot be placed (it is unterminated, or the
    // scans have covered twice the text already), or when a piece fails: the caller then
    // reads it the ordinary way, which gives the same error at the same place.
    template <class T, class ReadInto>
    bool take_long_array(PieceRunner& runner, std::size_t long_bytes, TreeVector<T>& out,
                         ReadInto&& read_into);

    // Fails with a message that gets its position from the enclosing object or array.
    [[noreturn]] void fail(std::string message);
    [[noreturn]] void fail_duplicate_field(std::string_view name);
    [[noreturn]] void fail_missing_field(std::string_view name);
    [[noreturn]] void fail_invalid_length(std::size_t length, std::string_view expected);
    // "invalid type: {what the next value is}, expected {expected}"; consumes a scalar value.
    [[noreturn]] void fail_invalid_type(std::string_view expected);

    // Only white space may follow: else "trailing characters".
    void finish();

    std::size_t offset() const { return static_cast<std::size_t>(cur_ - begin_); }
    std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }

private:
    // A reader of the same text for a piece of a long array, as deep as the array's elements.
    JsonReader(const char* begin, const char* end, int remaining_depth)
        : begin_(begin), cur_(begin), end_(end), remaining_depth_(remaining_depth) {}

    // Where a long array's elements begin (just past its `[` and each separating comma) and
    // where its closing bracket stands, as offsets into the text.
    struct ArrayLayout {
        std::vector<std::size_t> starts;
        std::size_t close = 0;
    };
    bool place_long_array(std::size_t long_bytes, ArrayLayout& layout);
    // The first element of each piece, and the element count last: pieces of about equal text.
    static std::vector<std::size_t> piece_firsts(const ArrayLayout& layout, std::size_t width);

    // The next byte after white space; called for every token, so the common case (no white
    // space) stays inline.
    [[gnu::always_inline]] int peek_char() {
        if (cur_ != end_ && !is_space(*cur_)) [[likely]]
            return static_cast<unsigned char>(*cur_);
        return peek_char_after_space();
    }
    int peek_char_after_space();
    static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
    // Reads a pending colon first.
    [[gnu::always_inline]] int value_char() {
        if (!colon_pending_) return peek_char();
        if (cur_ != end_ && *cur_ == ':') [[likely]] {
            colon_pending_ = false;
            ++cur_;
            return peek_char();
        }
        return value_char_after_space();
    }
    int value_char_after_space();
    void open_container(char open, std::string_view expected);
    bool next_key(bool& first);
    bool next_element(bool& first);
    void close_object();
    void close_array();
    void place_error(JsonError& e, char close);
    std::string_view parse_str();
    // The rest of a string from its first escape on, rebuilt in the scratch buffer.
    std::string_view parse_escaped_str(const char* start);
    JsonValue parse_number();
    // The number from start to here read in full, for the digits the fast path leaves.
    JsonValue read_float(const char* start);
    JsonValue parse_value(bool buffered);
    void parse_ident(std::string_view rest);
    void enter();
    void leave() { ++remaining_depth_; }
    [[noreturn]] void error_here(std::string message);   // at the last byte read
    [[noreturn]] void error_peek(std::string message);   // at the next byte

    const char* begin_;
    const char* cur_;
    const char* end_;
    int remaining_depth_ = kMaxDepth + 1;
    std::string_view key_;
    bool colon_pending_ = false;
    std::string scratch_;
    // Values of the containers being read, innermost last (see parse_value).
    std::vector<JsonValue> element_stack_;
    // A member's key stays a view of the text until its object is built; a key with escapes is
    // copied into key_text_, since the scratch buffer it was rebuilt in is reused.
    struct PendingMember {
        const char* key;  // null: the key is key_text_ from key_offset
        std::uint32_t key_size;
        std::uint32_t key_offset;
        JsonValue value;
    };
    std::vector<PendingMember> member_stack_;
    std::string key_text_;
    // Bytes the scans of long arrays have covered (see take_long_array).
    std::size_t scanned_ = 0;
};

template <class T, class ReadInto>
bool JsonReader::take_long_array(PieceRunner& runner, std::size_t long_bytes, TreeVector<T>& out,
                                 ReadInto&& read_into) {
    // Entering the array would pass the depth limit: the ordinary read says so.
    if (remaining_depth_ <= 1) return false;
    ArrayLayout layout;
    if (!place_long_array(long_bytes, layout)) return false;
    const std::size_t count = layout.starts.size();
    const std::vector<std::size_t> firsts = piece_firsts(layout, runner.width());
    const std::size_t pieces = firsts.size() - 1;
    // A long list's block is tens of megabytes: its first touch, paid by one thread making the
    // default nodes, took longer than reading them all. The pieces map their parts first.
    TreeVector<T> items;
    items.reserve(count);
    char* const block = reinterpret_cast<char*>(items.data());
    runner.run(pieces, [&](std::size_t piece) {
        commit_pages(block + firsts[piece] * sizeof(T),
                     (firsts[piece + 1] - firsts[piece]) * sizeof(T));
    });
    items.resize(count);
    std::atomic<bool> failed{false};
    runner.run(pieces, [&](std::size_t piece) {
        if (failed.load(std::memory_order_relaxed)) return;
        // Each piece's containers are cut from its own thread's chunks, packed in reading order.
        TreeArenaScope arena;
        JsonReader reader(begin_, end_, remaining_depth_ - 1);
        try {
            for (std::size_t i = firsts[piece]; i < firsts[piece + 1]; ++i) {
                reader.cur_ = begin_ + layout.starts[i];
                read_into(reader, items[i]);
                const std::size_t end = i + 1 < count ? layout.starts[i + 1] - 1 : layout.close;
                reader.peek_char();
                if (reader.offset() != end) {
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
        }
    });
    if (failed.load(std::memory_order_relaxed)) return false;
    out = std::move(items);
    cur_ = begin_ + layout.close + 1;
    return true;
}

// The same record-reading calls over a value already parsed: readers written as templates over
// the reader type serve both. Errors carry no position; an array longer than a record's array
// form fails with "invalid length {}, expected fewer elements in array".
class JsonValueReader {
public:
    explicit JsonValueReader(const JsonValue& value) : next_(&value) {}

    const JsonValue& current() const { return *next_; }
    JsonToken peek() const;
    bool take_null() const { return next_->is_null(); }
    bool take_bool(std::string_view expected) const;
    std::string take_string(std::string_view expected) const;
    std::string_view take_string_view(std::string_view expected) const;
    JsonValue take_value() const { return *next_; }
    JsonObject take_object_value(std::string_view expected) const;
    void skip_value() const {}

    template <class F, class End>
    void take_object(std::string_view expected, F&& on_member, End&& on_end) {
        const JsonObject* object = next_->if_object();
        if (object == nullptr) fail_invalid_type(expected);
        for (const auto& [key, value] : *object) {
            next_ = &value;
            on_member(std::string_view(key));
        }
        on_end();
    }
    template <class F>
    void take_object(std::string_view expected, F&& on_member) {
        take_object(expected, std::forward<F>(on_member), [] {});
    }

    template <class F, class End>
    std::size_t take_array(std::string_view expected, std::size_t max_elements, F&& on_element,
                           End&& on_end) {
        const JsonArray* array = next_->if_array();
        if (array == nullptr) fail_invalid_type(expected);
        const std::size_t count = std::min(array->size(), max_elements);
        for (std::size_t i = 0; i < count; ++i) {
            next_ = &(*array)[i];
            on_element(i);
        }
        on_end(count);
        if (array->size() > max_elements) fail_invalid_length(array->size(), "fewer elements in array");
        return count;
    }
    template <class F>
    std::size_t take_array(std::string_view expected, F&& on_element) {
        return take_array(expected, static_cast<std::size_t>(-1), std::forward<F>(on_element),
                          [](std::size_t) {});
    }

    [[noreturn]] void fail(std::string message) const;
    [[noreturn]] void fail_duplicate_field(std::string_view name) const;
    [[noreturn]] void fail_missing_field(std::string_view name) const;
    [[noreturn]] void fail_invalid_type(std::string_view expected) const;
    [[noreturn]] void fail_invalid_length(std::size_t length, std::string_view expected) const;

private:
    const JsonValue* next_;
};

// Runs a record reader over a parsed value; the message carries no position.
template <class T, class F>
std::expected<T, std::string> read_json_value(const JsonValue& value, F&& read) {
    JsonValueReader reader(value);
    try {
        return read(reader);
    } catch (JsonError& e) {
        return std::unexpected(std::move(e.message));
    }
}

// " at line {} column {}" for a byte offset into the text.
std::string json_position_suffix(std::string_view text, std::size_t offset);
// Turns a caught error into its final message.
std::string json_error_message(const JsonError& e, std::string_view text, std::size_t fallback);

// Runs a record reader over a whole text: the value, then nothing but white space.
template <class T, class F>
std::expected<T, std::string> read_json_text(std::string_view text, F&& read) {
    JsonReader reader(text);
    try {
        T value = read(reader);
        reader.finish();
        return value;
    } catch (JsonError& e) {
        return std::unexpected(json_error_message(e, text, reader.offset()));
    }
}

// Describes a value for "invalid type" messages: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const JsonValue& v);
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(std::size_t length, std::string_view expected);

}  // namespace core
