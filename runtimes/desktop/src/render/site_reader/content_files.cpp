/*
 * Finds a route's content folder, reads its markdown files and splits them into front matter and
 * body. A route is checked as text first and then through canonical paths, so a link leading out
 * of the site is refused too. resolve_confined_content_markdown_dir yields the canonical folder
 * that read_confined_md_file needs, and the text read goes on to
 * parse_markdown_frontmatter_and_body. Path and read failures come back as an empty optional with
 * no reason given, while parsing always yields a document.
 */
#include "render/site_reader/content_files.hpp"

#include <fstream>
#include <iterator>

#include "runtime/path_confinement.hpp"
#include "runtime/unicode_text.hpp"

namespace site_reader {

namespace fs = std::filesystem;

namespace {

// fs::canonical follows links and requires the path to exist, so a missing file or folder gives
// none here. The error_code form keeps such failures from throwing.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code ec;
    auto out = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return out;
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The file's canonical path when it is a regular file (links followed) inside `folder`.
std::optional<fs::path> confined_file(const fs::path& folder, std::string_view name) {
    // `folder` must already be canonical, since the comparison is made against the resolved file.
    // Checking after the links are followed also catches a name that contains ".." or is absolute.
    auto file = canonical_or_none(folder / fs::path(std::string(name)));
    if (!file || !runtime::is_same_or_below(*file, folder) || !is_regular(*file))
        return std::nullopt;
    return file;
}

// The closing fence: the first pattern that occurs at all wins, even when a later one would
// occur sooner.
std::optional<std::pair<std::size_t, std::size_t>> find_closing_fence(std::string_view block) {
    // Gives the fence's offset and length. The CRLF pattern stands before the mixed one, which
    // would also match inside it and leave the "\r" in the block.
    for (std::string_view fence : {"\n---\n", "\r\n---\r\n", "\n---\r\n"}) {
        if (auto at = block.find(fence); at != std::string_view::npos)
            return std::pair{at, fence.size()};
    }
    return std::nullopt;
}

void read_front_matter_block(std::string_view block,
                             std::unordered_map<std::string, core::JsonValue>& meta) {
    while (!block.empty()) {
        const auto nl = block.find('\n');
        std::string_view line = block.substr(0, nl);
        block = nl == std::string_view::npos ? std::string_view{} : block.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = runtime::trim_unicode_whitespace(line);
        if (line.empty() || line.starts_with('#')) continue;
        // Splits at the first colon, so "time: 10:30" keeps "10:30" as its value. Lines without a
        // colon, or with an empty key or value, are skipped; a repeated key takes its last value.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto key = runtime::trim_unicode_whitespace(line.substr(0, colon));
        const auto value = runtime::trim_unicode_whitespace(line.substr(colon + 1));
        if (key.empty() || value.empty()) continue;
        meta.insert_or_assign(std::string(key), parse_yaml_scalar_or_json(value));
    }
}

// Handles lists that are not valid JSON: the inner text `a, 'b', ` gives "a" and "b", and the
// empty last item is dropped. Commas split inside quotes as well.
core::JsonValue bracket_words(std::string_view inner) {
    core::JsonArray words;
    while (true) {
        const auto comma = inner.find(',');
        auto item = runtime::trim_unicode_whitespace(inner.substr(0, comma));
        item = trim_char(trim_char(item, '"'), '\'');
        if (!item.empty()) words.push_back(std::string(item));
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    return words;
}

}  // namespace

std::string_view trim_char(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

bool is_safe_route_rel(std::string_view route) {
    if (route.empty() || route.front() == '/') return false;
    if (route.find('\\') != std::string_view::npos || route.find('\0') != std::string_view::npos)
        return false;
    // "%2e" is an encoded dot, refused so that a ".." cannot get past the segment test below in
    // encoded form.
    if (runtime::ascii_lower(route).find("%2e") != std::string::npos) return false;
    std::size_t start = 0;
    while (true) {
        const auto end = route.find('/', start);
        // For the last segment `end` is npos and the length becomes very large, which substr cuts
        // to the text's end. A trailing slash, as in "a/", leaves an empty last segment and is
        // refused.
        const auto segment = route.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::optional<fs::path> resolve_confined_content_markdown_dir(const fs::path& site_dir,
                                                              std::string_view route) {
    if (!is_safe_route_rel(route)) return std::nullopt;
    auto site = canonical_or_none(site_dir);
    if (!site) return std::nullopt;
    // Each level is resolved and compared with the one above it: `content` may be a link, but only
    // to a place inside the site, and the route's folder must lie inside `content`.
    auto content = canonical_or_none(*site / "content");
    if (!content || !runtime::is_same_or_below(*content, *site)) return std::nullopt;
    auto folder = canonical_or_none(*content / fs::path(std::string(route)));
    std::error_code ec;
    if (!folder || !runtime::is_same_or_below(*folder, *content) || !fs::is_directory(*folder, ec))
        return std::nullopt;
    for (std::string_view name : {"content.md", "content.zh.md"})
        if (confined_file(*folder, name)) return folder;
    return std::nullopt;
}

std::optional<std::string> read_confined_md_file(const fs::path& folder, std::string_view name) {
    auto file = confined_file(folder, name);
    if (!file) return std::nullopt;
    std::error_code ec;
    // The size is tested before reading so that an oversized file is never loaded.
    const auto size = fs::file_size(*file, ec);
    if (ec || size == 0 || size > kMaxContentFileBytes) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.reserve(size);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that grew past the bound after its size was read is refused as well.
    if (in.bad() || text.empty() || text.size() > kMaxContentFileBytes ||
        !runtime::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

ParsedMarkdownDoc parse_markdown_frontmatter_and_body(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    ParsedMarkdownDoc doc;
    std::size_t open = 0;
    if (text.size() >= 4) {
        if (text.starts_with("---\n"))
            open = 4;
        else if (text.starts_with("---\r\n"))
            open = 5;
    }
    if (open > 0) {
        // Offsets count from after the opening fence: "---\na: 1\n---\nHi" leaves "a: 1\n---\nHi",
        // where the fence lies at 4 with length 5, so the block is "a: 1" and the body starts at
        // 9. Without a closing fence the whole text, opening line included, becomes the body.
        const auto after = text.substr(open);
        if (auto fence = find_closing_fence(after)) {
            read_front_matter_block(after.substr(0, fence->first), doc.meta);
            doc.body = runtime::trim_unicode_whitespace(after.substr(fence->first + fence->second));
            return doc;
        }
    }
    doc.body = runtime::trim_unicode_whitespace(text);
    return doc;
}

core::JsonValue parse_yaml_scalar_or_json(std::string_view value) {
    // The size test keeps a lone quote character, which is its own first and last, from counting
    // as a quoted string. Quoted text stays a string even when it looks like JSON.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const auto inner = value.substr(1, value.size() - 2);
        std::string out;
        out.reserve(inner.size());
        for (std::size_t i = 0; i < inner.size(); ++i) {
            // Skips only the backslash of `\"`, and the quote is added on the next round; other
            // backslashes stay in the text.
            if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '"') continue;
            out += inner[i];
        }
        return out;
    }
    if (value.starts_with('[') || value.starts_with('{')) {
        // JSON is tried first, so `[1, 2]` keeps its numbers, while `[a, b]` fails to parse and
        // becomes a list of words. Unquoted scalars such as `true` or `42` end up as strings.
        if (auto parsed = core::JsonValue::parse(value)) return std::move(*parsed);
        if (value.starts_with('[') && value.ends_with(']') && value.size() >= 2)
            return bracket_words(value.substr(1, value.size() - 2));
    }
    return std::string(value);
}

// A key with a blank or non-string value is passed over for the next one. The returned view points
// into `meta`, which must outlive it.
std::optional<std::string_view> meta_str(
    const std::unordered_map<std::string, core::JsonValue>& meta,
    std::initializer_list<std::string_view> keys) {
    for (auto key : keys) {
        auto it = meta.find(std::string(key));
        if (it == meta.end() || !it->second.is_string()) continue;
        auto text = runtime::trim_unicode_whitespace(it->second.as_string());
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

}  // namespace site_reader
