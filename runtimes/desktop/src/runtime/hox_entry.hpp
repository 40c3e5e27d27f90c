#pragma once

// Records of the file service's answers: list entries, stat results and the stat envelope,
// with the small predicates every viewer of an entry applies. Plain values, copied freely
// between the UI thread and background tasks.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

// One entry of a directory listing or of an exec-sourced list.
struct HoxEntry {
    std::string id;
    std::string path;
    // The entry's document: the item itself for exec-sourced entries, or the parsed file
    // filled in by content enrichment.
    std::optional<core::JsonObject> content;
    // The file service's metadata (kind, MIME type, sizes, titles, thumbnails, ...).
    std::optional<core::JsonObject> meta;

    // From an object ({"id", "path", "content", "meta"}, other keys ignored) or an array
    // ([id, path, content, meta], trailing elements optional). `id` and `path` are required
    // strings; `content` and `meta` are objects, with null counting as absent.
    static std::expected<HoxEntry, std::string> from_json(const core::JsonValue& value);
    // The same from a value the caller gives up: its objects move into the entry.
    static std::expected<HoxEntry, std::string> from_json(core::JsonValue&& value);
    // {"id", "path", "content", "meta"} in that order; absent objects are written as null.
    core::JsonObject serialize() const;

    // A `childrenCount` in meta (any value), or a meta `kind` naming a directory-like thing.
    bool is_directory() const;
    // The first non-blank string among content's then meta's `title`, `fileName` and `name`,
    // as stored; else the id. A reference into the entry.
    const std::string& display_title() const;
    // An "image/" MIME type in meta, else an image file extension on the id.
    bool is_image() const;

    bool operator==(const HoxEntry&) const = default;
};

// The answer of a stat call.
struct HoxStatInfo {
    std::string id;
    std::string path;
    std::optional<core::JsonObject> meta;

    // From an object or an array ([id, path, meta]); every key may be absent.
    static std::expected<HoxStatInfo, std::string> from_json(const core::JsonValue& value);

    // Whether the stated path is a directory: true, false, or no answer when meta cannot tell.
    std::optional<bool> is_directory_opt() const;

    bool operator==(const HoxStatInfo&) const = default;
};

// The envelope of a stat answer: `ok` is required, `data` optional (null counts as absent).
struct HoxStatRpcResponse {
    bool ok = false;
    std::optional<HoxStatInfo> data;

    // From an object, or an array that holds exactly [ok, data].
    static std::expected<HoxStatRpcResponse, std::string> from_json(const core::JsonValue& value);
};

namespace runtime {

// A JSON array of entries; one entry that does not decode fails the whole list.
std::expected<std::vector<HoxEntry>, std::string> hox_entries_from_json(
    const core::JsonValue& value);
// The same from an array the caller gives up, its entries' objects moved rather than copied.
std::expected<std::vector<HoxEntry>, std::string> hox_entries_from_json(core::JsonValue&& value);

// Client-side search over a listing: a blank query matches everything; otherwise the
// lower-cased query must occur in the lower-cased display title, id, or last path segment.
bool entry_matches_client_search(const HoxEntry& entry, std::string_view query);
// The matching entries in their order, as pointers into the given list.
std::vector<const HoxEntry*> filter_entries_by_client_search(std::span<const HoxEntry> entries,
                                                             std::string_view query);

}  // namespace runtime
