#pragma once

// A site directory's readable content: one folder per route under `content`, holding
// `content.md` and/or `content.zh.md`. Every path is confined to the site directory (canonical
// paths compared by whole components), every file to 1 byte .. 2 MiB of UTF-8, and a file splits
// into its front matter and its markdown body.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"

namespace site_reader {

inline constexpr std::size_t kMaxContentFileBytes = 2 * 1024 * 1024;

struct ParsedMarkdownDoc {
    std::string body;  // trimmed
    std::unordered_map<std::string, core::JsonValue> meta;
};

// A plain relative route: not empty, no leading "/", no backslash or NUL, no "%2e" in any case,
// and no empty, "." or ".." segment.
bool is_safe_route_rel(std::string_view route);

// The canonical folder of the route inside the site's `content` folder when it holds a
// `content.md` or `content.zh.md` that is a regular file inside it; none otherwise.
std::optional<std::filesystem::path> resolve_confined_content_markdown_dir(
    const std::filesystem::path& site_dir, std::string_view route);

// One content file of such a folder: confined to it, a regular file of 1 .. 2 MiB, valid UTF-8.
std::optional<std::string> read_confined_md_file(const std::filesystem::path& folder,
                                                 std::string_view name);

// Never fails: malformed front matter degrades to plain strings or to no front matter at all.
ParsedMarkdownDoc parse_markdown_frontmatter_and_body(std::string_view text);

// One trimmed front-matter value: a quoted string, a JSON array or object, a bracket list of
// words, or the text itself.
core::JsonValue parse_yaml_scalar_or_json(std::string_view value);

// The text without every leading and trailing `c`.
std::string_view trim_char(std::string_view text, char c);

// The trimmed text of the first key whose value is a string that is not blank.
std::optional<std::string_view> meta_str(
    const std::unordered_map<std::string, core::JsonValue>& meta,
    std::initializer_list<std::string_view> keys);

}  // namespace site_reader
