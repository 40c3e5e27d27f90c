/*
 * Decodes the file service's JSON records into plain structs and answers questions about them.
 * Each record's decoder opens the value through RecordFields, which hides whether the record came
 * as an object or as an array, then takes the fields in key order and returns the first error it
 * meets. The order of a key array must therefore match the indices passed to get. The stat
 * envelope decodes its data through HoxStatInfo, and the list readers decode element by element
 * through HoxEntry. The predicates and the search work on the decoded structs and leave them
 * unchanged.
 */
#include "runtime/hox_entry.hpp"

#include <algorithm>
#include <array>

#include "core/json_reader.hpp"
#include "runtime/unicode_text.hpp"

namespace {

using runtime::ascii_lower;
using runtime::is_blank;
using runtime::trim_unicode_whitespace;

using core::JsonObject;
using core::JsonValue;

std::string invalid_type(const JsonValue& value, std::string_view expected) {
    return core::invalid_type_message(core::describe_json_value(value), expected);
}

std::string missing_field(std::string_view name) {
    return "missing field `" + std::string(name) + "`";
}

std::string invalid_length(std::size_t length, std::string_view record, std::size_t fields) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(record) +
           " with " + std::to_string(fields) + " elements";
}

// The fields of a record in order, looked up by key in an object or by position in an array.
// An array with more elements than the record has fields does not decode.
class RecordFields {
public:
    // The reader keeps pointers into the value and a span over the keys, copying neither, so both
    // must outlive it. The callers here pass static key arrays for that reason.
    static std::expected<RecordFields, std::string> open(const JsonValue& value,
                                                         std::string_view record,
                                                         std::span<const std::string_view> keys) {
        if (const JsonObject* object = value.if_object()) return RecordFields(object, nullptr, keys);
        if (const core::JsonArray* array = value.if_array()) {
            // Five elements for the four keys of an entry give "invalid length 5, expected struct
            // HoxEntry with 4 elements". A shorter array passes, and its trailing fields read as
            // absent.
            if (array->size() > keys.size()) {
                return std::unexpected(invalid_length(array->size(), record, keys.size()));
            }
            return RecordFields(nullptr, array, keys);
        }
        return std::unexpected(invalid_type(value, record));
    }

    // The field's value, or null when the key (or the trailing element) is absent.
    const JsonValue* get(std::size_t field) const {
        // A null pointer means the field is absent. A JSON null that is present comes back as a
        // pointer to that value, and each reader below decides for itself what it means.
        if (object_ != nullptr) return object_->find(keys_[field]);
        return field < array_->size() ? &(*array_)[field] : nullptr;
    }
    // An object also gives 0 here, so ask is_array first.
    std::size_t array_length() const { return array_ != nullptr ? array_->size() : 0; }
    bool is_array() const { return array_ != nullptr; }

private:
    RecordFields(const JsonObject* object, const core::JsonArray* array,
                 std::span<const std::string_view> keys)
        : object_(object), array_(array), keys_(keys) {}

    // Exactly one of object_ and array_ is set. get relies on this when it uses array_ without a
    // test.
    const JsonObject* object_;
    const core::JsonArray* array_;
    std::span<const std::string_view> keys_;
};

// Only an absent field is reported as missing; a JSON null is present and fails as a wrong type.
std::expected<std::string, std::string> required_string(const JsonValue* value,
                                                        std::string_view name) {
    if (value == nullptr) return std::unexpected(missing_field(name));
    if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
    return value->as_string();
}

// Absence gives an empty string, but a JSON null is still a type error, unlike in optional_object.
std::expected<std::string, std::string> string_or_empty(const JsonValue* value) {
    if (value == nullptr) return std::string();
    if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
    return value->as_string();
}

// `owned`: the value belongs to a reader the caller handed it to, so the object is moved out of
// it rather than copied (a listing of thousands of entries spent a sixth of its reading copying).
std::expected<std::optional<JsonObject>, std::string> optional_object(const JsonValue* value,
                                                                      bool owned = false) {
    if (value == nullptr || value->is_null()) return std::optional<JsonObject>();
    if (!value->is_object()) return std::unexpected(invalid_type(*value, "a map"));
    // Casting const away is allowed only because `owned` comes from the overload that takes an
    // rvalue, so the value behind the reference is not a const object. Passing true for a borrowed
    // value would empty the caller's data.
    if (owned) return std::optional<JsonObject>(std::move(const_cast<JsonValue*>(value)->as_object()));
    return std::optional<JsonObject>(value->as_object());
}

const JsonValue* member(const std::optional<JsonObject>& object, std::string_view key) {
    return object ? object->find(key) : nullptr;
}

// No object, no such key and a value that is not a string all give null, so callers need a single
// test.
const std::string* string_member(const std::optional<JsonObject>& object, std::string_view key) {
    const JsonValue* value = member(object, key);
    return value != nullptr ? value->if_string() : nullptr;
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

}  // namespace

namespace {

// An entry read from `value`; with `owned`, the caller gives the value up (it is no const object)
// and its objects move into the entry.
std::expected<HoxEntry, std::string> read_hox_entry(const JsonValue& value, bool owned) {
    static constexpr std::array<std::string_view, 4> kKeys = {"id", "path", "content", "meta"};
    const auto fields = RecordFields::open(value, "struct HoxEntry", kKeys);
    if (!fields) return std::unexpected(fields.error());
    // The two strings are copied even when the value is owned; only the objects are moved.
    auto id = required_string(fields->get(0), "id");
    if (!id) return std::unexpected(id.error());
    auto path = required_string(fields->get(1), "path");
    if (!path) return std::unexpected(path.error());
    auto content = optional_object(fields->get(2), owned);
    if (!content) return std::unexpected(content.error());
    // With an owned value, content has already been moved out by now, so an error in meta leaves
    // the caller's value partly emptied.
    auto meta = optional_object(fields->get(3), owned);
    if (!meta) return std::unexpected(meta.error());
    return HoxEntry{std::move(*id), std::move(*path), std::move(*content), std::move(*meta)};
}

}  // namespace

std::expected<HoxEntry, std::string> HoxEntry::from_json(const JsonValue& value) {
    return read_hox_entry(value, false);
}

std::expected<HoxEntry, std::string> HoxEntry::from_json(JsonValue&& value) {
    return read_hox_entry(value, true);
}

JsonObject HoxEntry::serialize() const {
    JsonObject out;
    out.reserve(4);
    out.insert_or_assign("id", id);
    out.insert_or_assign("path", path);
    // An absent object is written as null, which from_json reads back as absent, so the difference
    // survives a round trip.
    out.insert_or_assign("content", content ? JsonValue(*content) : JsonValue());
    out.insert_or_assign("meta", meta ? JsonValue(*meta) : JsonValue());
    return out;
}

bool HoxEntry::is_directory() const {
    if (!meta) return false;
    if (meta->contains("childrenCount")) return true;
    const std::string* kind = string_member(meta, "kind");
    if (kind == nullptr) return false;
    // The words are looked for anywhere in the kind and with case kept: "directory" counts through
    // "dir", while "Folder" does not count.
    return std::ranges::any_of(std::array<std::string_view, 4>{"dir", "folder", "space-root",
                                                               "system"},
                               [&](std::string_view word) { return contains(*kind, word); });
}

const std::string& HoxEntry::display_title() const {
    // The source is the outer loop, so any name in content beats a better key in meta: a content
    // `name` of "a.txt" is chosen over a meta `title` of "Report". Blank strings and values that
    // are not strings are passed over.
    for (const auto* source : {&content, &meta}) {
        for (std::string_view key : {"title", "fileName", "name"}) {
            const std::string* text = string_member(*source, key);
            if (text != nullptr && !is_blank(*text)) return *text;
        }
    }
    return id;
}

bool HoxEntry::is_image() const {
    if (meta) {
        // A present `mimeType` is the answer even when it is no string; `contentType` only
        // stands in when the key is missing altogether.
        const JsonValue* type = meta->find("mimeType");
        if (type == nullptr) type = meta->find("contentType");
        const std::string* text = type != nullptr ? type->if_string() : nullptr;
        if (text != nullptr && text->starts_with("image/")) return true;
    }
    // A MIME type can only say yes. With `mimeType` "text/plain" and the id "A.PNG" the extension
    // still decides, and the answer is true.
    const std::string lower_id = ascii_lower(id);
    return std::ranges::any_of(
        std::array<std::string_view, 6>{".jpg", ".jpeg", ".png", ".webp", ".heic", ".gif"},
        [&](std::string_view ext) { return lower_id.ends_with(ext); });
}

namespace runtime {

std::expected<std::vector<HoxEntry>, std::string> hox_entries_from_json(const JsonValue& value) {
    const core::JsonArray* array = value.if_array();
    if (array == nullptr) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<HoxEntry> entries;
    entries.reserve(array->size());
    for (const JsonValue& element : *array) {
        auto entry = HoxEntry::from_json(element);
        // The entries decoded so far are dropped with the error, so a caller never sees part of a
        // list.
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// When an element fails to decode, the ones before it have already given up their objects, so the
// array should not be used again after a failure either.
std::expected<std::vector<HoxEntry>, std::string> hox_entries_from_json(JsonValue&& value) {
    core::JsonArray* array = value.if_array();
    if (array == nullptr) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<HoxEntry> entries;
    entries.reserve(array->size());
    for (JsonValue& element : *array) {
        // The move selects the overload that takes the value over; passing the element plainly
        // would copy its objects.
        auto entry = HoxEntry::from_json(std::move(element));
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace runtime

std::expected<HoxStatInfo, std::string> HoxStatInfo::from_json(const JsonValue& value) {
    static constexpr std::array<std::string_view, 3> kKeys = {"id", "path", "meta"};
    const auto fields = RecordFields::open(value, "struct HoxStatInfo", kKeys);
    if (!fields) return std::unexpected(fields.error());
    auto id = string_or_empty(fields->get(0));
    if (!id) return std::unexpected(id.error());
    auto path = string_or_empty(fields->get(1));
    if (!path) return std::unexpected(path.error());
    auto meta = optional_object(fields->get(2));
    if (!meta) return std::unexpected(meta.error());
    return HoxStatInfo{std::move(*id), std::move(*path), std::move(*meta)};
}

// The clues are tried from the most direct to the weakest: the boolean flag, then the kind, then
// signs of a file. The first one that can be used settles the answer.
std::optional<bool> HoxStatInfo::is_directory_opt() const {
    if (!meta) return std::nullopt;
    if (const JsonValue* flag = meta->find("isDirectory"); flag != nullptr && flag->is_bool()) {
        return flag->as_bool();
    }
    const JsonValue* kind = meta->find("kind");
    // `type` stands in only when `kind` is missing altogether. A `kind` that is blank or no string
    // does not bring `type` in; the answer then falls to the MIME type and the size.
    if (kind == nullptr) kind = meta->find("type");
    if (const std::string* text = kind != nullptr ? kind->if_string() : nullptr;
        text != nullptr && !is_blank(*text)) {
        // Surrounding whitespace and ASCII case do not matter: " Inode/Directory " becomes
        // "inode/directory" and matches by its ending. Any other non-blank kind, such as "file",
        // answers false at once, before the MIME type or size is looked at.
        const std::string lower = ascii_lower(trim_unicode_whitespace(*text));
        constexpr std::array<std::string_view, 5> kDirectoryKinds = {
            "dir", "mount", "folder", "directory", "collection"};
        return std::ranges::find(kDirectoryKinds, lower) != kDirectoryKinds.end() ||
               lower.ends_with(":directory") || lower.ends_with("/directory");
    }
    // Without a usable kind, a MIME type that is a string, or failing that an unsigned integer
    // size, is taken as the sign of a file.
    if (string_member(meta, "mimeType") != nullptr) return false;
    if (const JsonValue* size = meta->find("size"); size != nullptr && size->is_u64()) {
        return false;
    }
    return std::nullopt;
}

std::expected<HoxStatRpcResponse, std::string> HoxStatRpcResponse::from_json(
    const JsonValue& value) {
    static constexpr std::array<std::string_view, 2> kKeys = {"ok", "data"};
    const auto fields = RecordFields::open(value, "struct HoxStatRpcResponse", kKeys);
    if (!fields) return std::unexpected(fields.error());
    // Unlike the inner records, the envelope in array form must carry both elements.
    if (fields->is_array() && fields->array_length() < kKeys.size()) {
        return std::unexpected(
            invalid_length(fields->array_length(), "struct HoxStatRpcResponse", kKeys.size()));
    }
    const JsonValue* ok = fields->get(0);
    if (ok == nullptr) return std::unexpected(missing_field("ok"));
    if (!ok->is_bool()) return std::unexpected(invalid_type(*ok, "a boolean"));
    // `ok` does not govern `data`: an answer with `ok` false still has its data decoded, and one
    // with `ok` true may carry none.
    HoxStatRpcResponse response{ok->as_bool(), std::nullopt};
    if (const JsonValue* data = fields->get(1); data != nullptr && !data->is_null()) {
        // Data of the wrong shape fails the whole envelope rather than counting as absent.
        auto info = HoxStatInfo::from_json(*data);
        if (!info) return std::unexpected(info.error());
        response.data = std::move(*info);
    }
    return response;
}

namespace runtime {

bool entry_matches_client_search(const HoxEntry& entry, std::string_view query) {
    const std::string_view trimmed = trim_unicode_whitespace(query);
    if (trimmed.empty()) return true;
    const std::string needle = unicode_lower(trimmed);
    if (contains(unicode_lower(entry.display_title()), needle)) return true;
    if (contains(unicode_lower(entry.id), needle)) return true;
    // Only the last segment is searched, since a match on a parent folder's name would bring in
    // everything below it. Trailing slashes go first, so "/a/Docs/" is searched as "Docs"; the
    // path "/" leaves an empty segment, which no needle matches.
    std::string_view path = entry.path;
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return contains(unicode_lower(last), needle);
}

std::vector<const HoxEntry*> filter_entries_by_client_search(std::span<const HoxEntry> entries,
                                                             std::string_view query) {
    // The pointers refer to the caller's list and hold only while its entries stay alive and in
    // place.
    std::vector<const HoxEntry*> matches;
    for (const HoxEntry& entry : entries) {
        if (entry_matches_client_search(entry, query)) matches.push_back(&entry);
    }
    return matches;
}

}  // namespace runtime
