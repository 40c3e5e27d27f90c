/*
 * Checks and builds the slash-separated paths used with the file service, by text alone and
 * without asking the service whether anything exists. A root given by a caller is normalized into
 * a floor, and confine_to_hox_root measures paths against it. The explorer functions build on
 * that: they validate the relative part, confine the directory, join the two and check the result
 * again. Refusals come back as false, as no value or, from confine_to_hox_root, as the floor or an
 * empty string.
 */
#include "runtime/hox_paths.hpp"

#include <algorithm>

#include "runtime/unicode_text.hpp"

namespace runtime {

namespace {

std::string_view without_trailing_slashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Compares whole segments, so "/a/../b" is caught and "/a..b" is not. Once the last segment is
// read, start is one past the size, which ends the loop.
bool has_dot_dot_segment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

}  // namespace

bool is_safe_hox_path(std::string_view path) {
    return path.starts_with('/') && !contains(path, "\\") && !has_control_char(path) &&
           !has_dot_dot_segment(path);
}

// "/a/b//" gives "/a". A top-level path, the root itself, an empty path and a name without a slash
// all give "/".
std::string parent_hox_path(std::string_view path) {
    const std::string_view trimmed = without_trailing_slashes(path);
    if (trimmed.size() <= 1) return "/";
    const std::size_t last = trimmed.rfind('/');
    if (last == std::string_view::npos || last == 0) return "/";
    return std::string(trimmed.substr(0, last));
}

std::optional<std::string> normalize_hox_root_floor(std::string_view raw_root) {
    const std::string_view root = trim_unicode_whitespace(raw_root);
    // Stricter than is_safe_hox_path: two dots anywhere refuse the root, so "/a..b" is a valid
    // path but no valid root.
    if (!root.starts_with('/') || contains(root, "..") || contains(root, "\\") ||
        has_control_char(root)) {
        return std::nullopt;
    }
    const std::string_view floor = without_trailing_slashes(root);
    // A root of slashes only is trimmed to nothing and stands for "/".
    return floor.empty() ? std::string("/") : std::string(floor);
}

// A blank root counts as not given, which leaves paths unconfined. A root that is malformed but
// not blank is passed on, so that confine_to_hox_root can refuse it.
std::optional<std::string_view> given_hox_root(std::optional<std::string_view> root) {
    if (!root || trim_unicode_whitespace(*root).empty()) return std::nullopt;
    return root;
}

std::string confine_to_hox_root(std::string_view path, std::optional<std::string_view> raw_root) {
    const auto root = given_hox_root(raw_root);
    if (!root) return std::string(path);
    const auto floor = normalize_hox_root_floor(*root);
    // Fail closed: returning the path here would let a node with a malformed root browse the
    // whole file service.
    if (!floor) return std::string();
    const std::string_view trimmed = trim_unicode_whitespace(path);
    if (*floor == "/") {
        return trimmed.starts_with('/') ? std::string(path) : std::string("/");
    }
    std::string_view requested = without_trailing_slashes(trimmed);
    if (requested.empty()) requested = "/";
    // The character after the prefix must be a slash: under the floor "/a", "/a/b" is inside and
    // "/ab" is not. Dot segments are not resolved here, so callers that write run is_safe_hox_path
    // first.
    const bool inside =
        requested == *floor || (requested.starts_with(*floor) && requested.size() > floor->size() &&
                                requested[floor->size()] == '/');
    return inside ? std::string(path) : *floor;
}

bool is_valid_space_id(std::string_view id) {
    constexpr std::size_t kMaxLength = 64;
    if (id.empty() || id.size() > kMaxLength || contains(id, "..") || id == ".") return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_';
    });
}

bool is_valid_explorer_name(std::string_view name) {
    constexpr std::size_t kMaxLength = 255;
    if (name.empty() || name.size() > kMaxLength || name == "." || name == "..") return false;
    return !contains(name, "/") && !contains(name, "\\") && !has_control_char(name);
}

// Each segment must be a valid name by itself, which also refuses the empty one in "a//b" and any
// "." or "..".
bool is_valid_explorer_rel_path(std::string_view relative_path) {
    if (relative_path.empty() || relative_path.starts_with('/') || relative_path.ends_with('/'))
        return false;
    std::size_t start = 0;
    while (start <= relative_path.size()) {
        const std::size_t end = std::min(relative_path.find('/', start), relative_path.size());
        if (!is_valid_explorer_name(relative_path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> confined_explorer_directory(std::string_view directory,
                                                       std::optional<std::string_view> root) {
    if (!is_safe_hox_path(directory)) return std::nullopt;
    std::string_view normalized = without_trailing_slashes(directory);
    if (normalized.empty()) normalized = "/";
    // A directory outside the floor is refused rather than silently moved into it: the write
    // would land somewhere the user did not choose while reporting success.
    if (confine_to_hox_root(normalized, root) != normalized) return std::nullopt;
    return std::string(normalized);
}

std::optional<std::string> build_confined_explorer_target(std::string_view directory,
                                                          std::string_view relative_path,
                                                          std::optional<std::string_view> root) {
    if (!is_valid_explorer_rel_path(relative_path)) return std::nullopt;
    auto base = confined_explorer_directory(directory, root);
    if (!base) return std::nullopt;
    // The root becomes an empty string so that joining gives "/a.txt" and not "//a.txt"; "/docs"
    // with "x/a.txt" gives "/docs/x/a.txt".
    std::string target = *base == "/" ? std::string() : std::move(*base);
    target += '/';
    target += relative_path;
    if (!is_safe_hox_path(target) || confine_to_hox_root(target, root) != target) {
        return std::nullopt;
    }
    return target;
}

std::string_view strip_hox_cache_suffix(std::string_view key) {
    // npos is the largest size, so the minimum is the earlier marker, or npos when neither occurs:
    // "/list#opts=1#args=2" is cut to "/list".
    const std::size_t cut = std::min(key.find("#args="), key.find("#opts="));
    return cut == std::string_view::npos ? key : key.substr(0, cut);
}

}  // namespace runtime
