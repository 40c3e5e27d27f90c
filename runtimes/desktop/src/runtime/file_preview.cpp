/*
 * Classifies files for preview and works out what goes with that: thumbnails, size limits, size
 * labels and problem messages. The kind comes from the MIME type where that is decisive, else from
 * the file extension. Stats and entries are both reduced to a name and a MIME type and share that
 * one decision, on which the thumbnail, media and size checks then build.
 */
#include "runtime/file_preview.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "runtime/hox_entry.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

namespace {

struct ExtensionKind {
    std::string_view extension;
    PreviewKind kind;
};

// Extensions are lower case because they are compared with a lowered name. Each starts with its
// dot, so none is a suffix of another and the order does not matter.
constexpr std::array kExtensions{
    ExtensionKind{".png", PreviewKind::Image},       ExtensionKind{".jpg", PreviewKind::Image},
    ExtensionKind{".jpeg", PreviewKind::Image},      ExtensionKind{".gif", PreviewKind::Image},
    ExtensionKind{".webp", PreviewKind::Image},      ExtensionKind{".heic", PreviewKind::Image},
    ExtensionKind{".heif", PreviewKind::Image},      ExtensionKind{".tif", PreviewKind::Image},
    ExtensionKind{".tiff", PreviewKind::Image},      ExtensionKind{".svg", PreviewKind::Image},
    ExtensionKind{".mp4", PreviewKind::Video},       ExtensionKind{".mov", PreviewKind::Video},
    ExtensionKind{".m4v", PreviewKind::Video},       ExtensionKind{".webm", PreviewKind::Video},
    ExtensionKind{".mkv", PreviewKind::Video},       ExtensionKind{".md", PreviewKind::Markdown},
    ExtensionKind{".markdown", PreviewKind::Markdown}, ExtensionKind{".txt", PreviewKind::Text},
    ExtensionKind{".csv", PreviewKind::Text},        ExtensionKind{".tsv", PreviewKind::Text},
    ExtensionKind{".json", PreviewKind::Text},       ExtensionKind{".log", PreviewKind::Text},
    ExtensionKind{".yaml", PreviewKind::Text},       ExtensionKind{".yml", PreviewKind::Text},
    ExtensionKind{".toml", PreviewKind::Text},       ExtensionKind{".ini", PreviewKind::Text},
    ExtensionKind{".xml", PreviewKind::Text},        ExtensionKind{".vop", PreviewKind::Text},
};

PreviewKind kind_of_mime(std::string_view mime) {
    // Parameters are cut off first, so "Text/Markdown; charset=utf-8" is compared as
    // "text/markdown".
    const std::string type = ascii_lower(mime.substr(0, mime.find(';')));
    if (type.starts_with("image/")) return PreviewKind::Image;
    if (type.starts_with("video/")) return PreviewKind::Video;
    // Markdown must be tested before the general "text/" prefix, which would otherwise claim it as
    // plain text.
    if (type == "text/markdown" || type == "text/x-markdown") return PreviewKind::Markdown;
    if (type.starts_with("text/") || type == "application/json" || type == "application/xml")
        return PreviewKind::Text;
    return PreviewKind::None;
}

PreviewKind kind_of_name(std::string_view name) {
    // Without a "/", rfind gives npos and npos + 1 wraps to 0, which keeps the whole name.
    const std::string lower = ascii_lower(name.substr(name.rfind('/') + 1));
    const auto found = std::ranges::find_if(
        kExtensions, [&](const ExtensionKind& e) { return lower.ends_with(e.extension); });
    return found == kExtensions.end() ? PreviewKind::None : found->kind;
}

// The view points into the metadata, so it is valid only while that is alive and unchanged. A
// missing key or a value that is not a string gives an empty view.
std::string_view meta_text(const std::optional<core::JsonObject>& meta, std::string_view key) {
    if (!meta) return {};
    const core::JsonValue* value = meta->find(key);
    return value && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

}  // namespace

PreviewKind preview_kind(std::string_view name, std::string_view mime) {
    // A general type such as "application/octet-stream" yields None, and then the extension
    // decides.
    const PreviewKind by_mime = kind_of_mime(mime);
    return by_mime != PreviewKind::None ? by_mime : kind_of_name(name);
}

EntryProblem entry_problem(const core::JsonObject* meta) {
    const core::JsonValue* problem = meta ? meta->find("problem") : nullptr;
    const std::string* name = problem ? problem->if_string() : nullptr;
    // A missing problem, one that is not a string and a name not listed below all count as no
    // problem.
    if (!name) return EntryProblem::None;
    if (*name == "link-loop") return EntryProblem::LinkLoop;
    if (*name == "not-regular") return EntryProblem::NotRegular;
    if (*name == "bad-name") return EntryProblem::BadName;
    return EntryProblem::None;
}

std::string_view entry_problem_text(EntryProblem problem) {
    switch (problem) {
        case EntryProblem::LinkLoop: return "This is a link that points to itself";
        case EntryProblem::NotRegular: return "This is not a regular file";
        case EntryProblem::BadName: return "This name cannot be opened here";
        case EntryProblem::None: break;
    }
    return {};
}

PreviewKind preview_kind(const HoxStatInfo& stat) {
    // The directory flag is optional, and an unset one also differs from false: a preview needs a
    // stat that is known not to be a directory.
    if (stat.is_directory_opt() != false) return PreviewKind::None;
    return preview_kind(stat.path.empty() ? stat.id : stat.path, meta_text(stat.meta, "mimeType"));
}

PreviewKind preview_kind(const HoxEntry& entry) {
    if (entry.is_directory()) return PreviewKind::None;
    return preview_kind(entry.path.empty() ? entry.id : entry.path,
                        meta_text(entry.meta, "mimeType"));
}

// The pointer refers into the entry and lives no longer than it. A "thumbUrl" in content hides the
// one in meta, and one that is present but not a string gives null even for an image, without
// falling back to the path.
const std::string* entry_thumbnail_key(const HoxEntry& entry) {
    const core::JsonValue* url = entry.content ? entry.content->find("thumbUrl") : nullptr;
    if (!url && entry.meta) url = entry.meta->find("thumbUrl");
    if (url) return url->is_string() ? &url->as_string() : nullptr;
    return preview_kind(entry) == PreviewKind::Image ? &entry.path : nullptr;
}

bool is_media_entry(const HoxEntry& entry) {
    const PreviewKind kind = preview_kind(entry);
    return kind == PreviewKind::Image || kind == PreviewKind::Video;
}

std::optional<PreviewTooLarge> preview_too_large(const HoxStatInfo& stat) {
    std::size_t limit = 0;
    switch (preview_kind(stat)) {
        case PreviewKind::Image: limit = kMaxMediaImageBytes; break;
        case PreviewKind::Markdown:
        case PreviewKind::Text: limit = kMaxPreviewTextBytes; break;
        // Videos have no limit here, and files without a preview have nothing to limit.
        default: return std::nullopt;
    }
    // An unknown size counts as 0 and so is not reported as too large; a size exactly at the limit
    // is still accepted.
    const std::size_t size = stat_size(stat).value_or(0);
    if (size <= limit) return std::nullopt;
    return PreviewTooLarge{size, limit};
}

std::string preview_size_text(std::size_t bytes) {
    constexpr double kMiB = 1024.0 * 1024.0;
    char text[32];
    // Units are powers of 1024: 0 bytes shows as "1 KB" through the lower bound, 1572864 bytes as
    // "1.5 MB", and from 10 MB on the decimal is dropped.
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.0f KB", std::max(1.0, double(bytes) / 1024.0));
    else if (bytes < 10 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / kMiB);
    else
        std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / kMiB);
    return text;
}

std::optional<std::size_t> stat_size(const HoxStatInfo& stat) {
    if (!stat.meta) return std::nullopt;
    const core::JsonValue* size = stat.meta->find("size");
    // Only an unsigned integer is taken as a size; negative numbers, fractions and numeric strings
    // give nothing.
    if (!size || !size->is_u64()) return std::nullopt;
    return static_cast<std::size_t>(*size->if_u64());
}

}  // namespace runtime
