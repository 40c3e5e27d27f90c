/*
 * Turns a clip's record into a compact JSON object and back, and works out the sequence numbers
 * that its WAV names carry. Writing goes straight from the struct to text. Reading takes two
 * steps: the JSON is walked field by field into a raw record, which is then normalised, so that a
 * record without slots or with a low or absent next number still comes out consistent. No state is
 * kept between calls.
 */
#include "voice/clip_record.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/json.hpp"
#include "core/json_reader.hpp"

namespace voice {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Plain range tests keep this independent of the locale; a byte outside ASCII falls in none of
// them, so UTF-8 letters are refused.
bool is_clip_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. With
        // 1844674407370955161 read so far, a next digit of 5 gives exactly the largest value and
        // passes; a 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (kU64Max - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

std::uint64_t saturating_next(std::uint64_t n) {
    return n == kU64Max ? n : n + 1;
}

bool is_valid_clip_id(std::string_view id) {
    // The length is checked first, so an overlong id is refused without scanning it. Dots and
    // slashes are not in the set, so an id cannot hold a path separator or an extension.
    return !id.empty() && id.size() <= 80 && std::ranges::all_of(id, is_clip_id_byte);
}

std::optional<std::uint64_t> parse_wav_seq(std::string_view name) {
    constexpr std::string_view kExt = ".wav";
    if (!name.ends_with(kExt)) return std::nullopt;
    name.remove_suffix(kExt.size());
    auto dash = name.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto digits = name.substr(dash + 1);
    // One leading plus is accepted, so "a-+7.wav" gives 7 as "a-7.wav" does; "a-.wav" leaves no
    // digits and gives nothing.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    return parse_u64(digits);
}

std::string write_clip_meta(const ClipMeta& meta) {
    std::string out;
    out.reserve(256 + meta.transcript.size());
    out += '{';
    core::write_json_member(out, "id", meta.id);
    core::write_json_key(out, "createdAt");
    out += std::to_string(meta.created_at);
    core::write_json_member(out, "mimeType", meta.mime_type);
    core::write_json_key(out, "sizeBytes");
    out += std::to_string(meta.size_bytes);
    core::write_json_key(out, "segments");
    out += '[';
    for (std::size_t i = 0; i < meta.segments.size(); ++i) {
        if (i) out += ',';
        core::write_json_string(out, meta.segments[i]);
    }
    out += ']';
    core::write_json_key(out, "nextSeq");
    out += std::to_string(meta.next_seq);
    // Absent optional fields are left out rather than written as null, and so is an empty slot
    // list; the reader then rebuilds slots from the segments, so such a record can read back with
    // slots it was not written with.
    if (!meta.slots.empty()) {
        core::write_json_key(out, "slots");
        out += '[';
        for (std::size_t i = 0; i < meta.slots.size(); ++i) {
            const auto& slot = meta.slots[i];
            if (i) out += ',';
            out += '{';
            core::write_json_key(out, "seq");
            out += std::to_string(slot.seq);
            if (slot.wav) core::write_json_member(out, "wav", *slot.wav);
            if (slot.text) core::write_json_member(out, "text", *slot.text);
            if (slot.raw_text) core::write_json_member(out, "rawText", *slot.raw_text);
            out += '}';
        }
        out += ']';
    }
    if (meta.base_prefix) core::write_json_member(out, "basePrefix", *meta.base_prefix);
    core::write_json_member(out, "transcript", meta.transcript);
    core::write_json_member(out, "target", meta.target);
    core::write_json_member(out, "error", meta.error);
    out += '}';
    return out;
}

namespace {

using core::JsonReader;
using core::JsonToken;

// The stored form before normalisation: `nextSeq` may be absent.
struct RawClipMeta {
    ClipMeta meta;
    std::optional<std::uint64_t> next_seq;
};

// A key's index here is also its case number in read_raw_meta, its bit in the required mask and
// its place in the array form, so reordering or inserting a key means changing all of these
// together.
constexpr std::array<std::string_view, 11> kMetaKeys{
    "id",    "createdAt",  "mimeType",   "sizeBytes", "segments", "nextSeq",
    "slots", "basePrefix", "transcript", "target",    "error"};
constexpr std::array<std::string_view, 4> kSlotKeys{"seq", "wav", "text", "rawText"};

template <std::size_t N>
int field_index(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (keys[i] == key) return static_cast<int>(i);
    return -1;
}

std::uint64_t take_u64(JsonReader& r) {
    if (r.peek() != JsonToken::Number) r.fail_invalid_type("u64");
    auto value = r.take_value();
    const auto* n = value.if_u64();
    // The dereference below relies on fail not returning. A number such as -1 gets this far, being
    // a number but no u64.
    if (!n) r.fail("invalid value: expected u64");
    return *n;
}

std::optional<std::string> take_optional_string(JsonReader& r) {
    if (r.take_null()) return std::nullopt;
    return r.take_string("a string");
}

// Walks a record in object form (keys in any order, unknown keys skipped, duplicates refused) or
// array form (values in key order); `required` is a bit mask of fields that must be present.
template <std::size_t N, class ReadField>
void read_record(JsonReader& r, std::string_view name, const std::array<std::string_view, N>& keys,
                 std::uint32_t required, ReadField&& read_field) {
    std::uint32_t seen = 0;
    auto check_required = [&] {
        for (std::size_t i = 0; i < N; ++i)
            if ((required & (1u << i)) && !(seen & (1u << i))) r.fail_missing_field(keys[i]);
    };
    switch (r.peek()) {
        case JsonToken::Object:
            r.take_object(
                name,
                [&](std::string_view key) {
                    int field = field_index(keys, key);
                    if (field < 0) {
                        // Skipped before the duplicate check, so an unknown key may repeat.
                        r.skip_value();
                        return;
                    }
                    // The masks are 32 bits wide, which bounds the number of keys a record can
                    // have.
                    if (seen & (1u << field)) r.fail_duplicate_field(key);
                    seen |= 1u << field;
                    read_field(field);
                },
                check_required);
            return;
        case JsonToken::Array:
            r.take_array(
                name, N,
                [&](std::size_t i) {
                    // A position counts as its key, so the same required check serves both forms.
                    seen |= 1u << i;
                    read_field(static_cast<int>(i));
                },
                [&](std::size_t) { check_required(); });
            return;
        default:
            r.fail_invalid_type(name);
    }
}

ClipSlot read_slot(JsonReader& r) {
    ClipSlot slot;
    // Mask 1 requires only `seq`; the three texts may be absent or null.
    read_record(r, "struct ClipSlot", kSlotKeys, 1u, [&](int field) {
        switch (field) {
            case 0:
                slot.seq = take_u64(r);
                break;
            case 1:
                slot.wav = take_optional_string(r);
                break;
            case 2:
                slot.text = take_optional_string(r);
                break;
            case 3:
                slot.raw_text = take_optional_string(r);
                break;
        }
    });
    return slot;
}

RawClipMeta read_raw_meta(JsonReader& r) {
    RawClipMeta raw;
    auto& m = raw.meta;
    // The mask covers indexes 0 to 3, `id` to `sizeBytes`. Other fields keep their defaults when
    // absent: empty strings and lists, and no next number.
    read_record(r, "struct ClipMeta", kMetaKeys, 0b1111u, [&](int field) {
        switch (field) {
            case 0:
                m.id = r.take_string("a string");
                break;
            case 1:
                m.created_at = take_u64(r);
                break;
            case 2:
                m.mime_type = r.take_string("a string");
                break;
            case 3:
                m.size_bytes = take_u64(r);
                break;
            case 4:
                r.take_array("a sequence",
                             [&](std::size_t) { m.segments.push_back(r.take_string("a string")); });
                break;
            case 5:
                if (!r.take_null()) raw.next_seq = take_u64(r);
                break;
            case 6:
                r.take_array("a sequence", [&](std::size_t) { m.slots.push_back(read_slot(r)); });
                break;
            case 7:
                m.base_prefix = take_optional_string(r);
                break;
            case 8:
                m.transcript = r.take_string("a string");
                break;
            case 9:
                m.target = r.take_string("a string");
                break;
            case 10:
                m.error = r.take_string("a string");
                break;
        }
    });
    return raw;
}

ClipMeta normalize(RawClipMeta raw) {
    ClipMeta m = std::move(raw.meta);
    if (m.slots.empty()) {
        for (std::size_t i = 0; i < m.segments.size(); ++i) {
            ClipSlot slot;
            // A name without a number takes its index: "a-4.wav" then "b.wav" give 4 and 1.
            slot.seq = parse_wav_seq(m.segments[i]).value_or(i);
            slot.wav = m.segments[i];
            m.slots.push_back(std::move(slot));
        }
    }
    // Starts from the stored number, which is only ever raised, and the segment count. For
    // "a-4.wav" and "b.wav" with nothing stored that is 2, and slot 4 then raises it to 5.
    std::uint64_t next = std::max<std::uint64_t>(raw.next_seq.value_or(0), m.segments.size());
    for (const auto& slot : m.slots) next = std::max(next, saturating_next(slot.seq));
    // Stored slots need not mention every segment, so the names are checked too; otherwise a
    // number already used by a pending WAV could be given out again.
    for (const auto& name : m.segments)
        if (auto seq = parse_wav_seq(name)) next = std::max(next, saturating_next(*seq));
    m.next_seq = next;
    return m;
}

}  // namespace

std::optional<ClipMeta> read_clip_meta(std::string_view text) {
    auto raw = core::read_json_text<RawClipMeta>(text, read_raw_meta);
    if (!raw) return std::nullopt;
    return normalize(std::move(*raw));
}

}  // namespace voice
