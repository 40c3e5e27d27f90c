#pragma once

// What a preview can show of a file: its picture, its text or its text as markdown, decided by
// the MIME type the file service reports and, when that says nothing useful, by the name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct HoxEntry;
struct HoxStatInfo;

namespace core {
class JsonObject;
}

namespace runtime {

enum class PreviewKind { None, Image, Video, Markdown, Text };

// A MIME type that names a kind wins; an empty or generic one ("application/octet-stream")
// leaves the choice to the name's extension (ASCII case ignored).
PreviewKind preview_kind(std::string_view name, std::string_view mime);
// Of a stat result: none for directories and for stats that cannot tell.
PreviewKind preview_kind(const HoxStatInfo& stat);
PreviewKind preview_kind(const HoxEntry& entry);

// Where an entry's thumbnail is found: the content's `thumbUrl`, else the meta's (text only); a
// picture without either is its own thumbnail, under its path. A reference into the entry.
const std::string* entry_thumbnail_key(const HoxEntry& entry);

// Pictures and videos: what a photo page counts as a photo.
bool is_media_entry(const HoxEntry& entry);

// Texts above this size are not read for a preview.
inline constexpr std::size_t kMaxPreviewTextBytes = 256 * 1024;
// Pictures above this size are neither fetched nor decoded.
inline constexpr std::size_t kMaxMediaImageBytes = 25ull * 1024 * 1024;

// The stat's `meta.size` when it is a non-negative integer.
std::optional<std::size_t> stat_size(const HoxStatInfo& stat);

// A stated file its preview would show but will not read for its size: how big it is and the
// most a preview of its kind reads.
struct PreviewTooLarge {
    std::size_t size = 0;
    std::size_t limit = 0;
};
std::optional<PreviewTooLarge> preview_too_large(const HoxStatInfo& stat);

// Why the file service says an entry cannot be opened as its kind says (its meta's `problem`): a
// link that leads back to itself, something that is no file nor folder (a fifo, a device), a name it
// refuses (a control character, bytes that are not UTF-8).
enum class EntryProblem { None, LinkLoop, NotRegular, BadName };
EntryProblem entry_problem(const core::JsonObject* meta);
// The sentence that says it, in English; renderers look it up in their language.
std::string_view entry_problem_text(EntryProblem problem);

// A size as a person reads it beside a limit: "48 MB", "2.5 MB", "256 KB".
std::string preview_size_text(std::size_t bytes);

}  // namespace runtime
