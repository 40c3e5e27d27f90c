/*
 * Turns the path string a client sends into a canonical filesystem path inside a `HoxTree`, or
 * into a `HoxError` that holds the HTTP status and code to answer with. `resolve_hox_path` checks
 * the raw string, splits it into segments, picks the root or a package's `.vop` folder as base,
 * and compares the result with that base only after links have been resolved. The path it returns
 * need not exist yet, so a write can use it too. `is_foreign_app_code` expects such a resolved
 * path, while `is_package_code_path` takes the client's own spelling. Nothing here keeps state
 * between calls.
 */
#include "hox_paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <utility>

namespace kel {

namespace fs = std::filesystem;

HoxError bad_request(std::string message) { return {400, "HOX_BAD_REQUEST", std::move(message)}; }
HoxError not_found(std::string message) { return {404, "HOX_NOT_FOUND", std::move(message)}; }
HoxError forbidden(std::string message) { return {403, "HOX_FORBIDDEN", std::move(message)}; }

Json hox_failure(const HoxError& error) {
    return Json{{"ok", false}, {"code", error.code}, {"error", {{"message", error.message}, {"code", error.code}}}};
}

// Works on the raw string, before `segments_of` drops empty and "." segments. Only a whole segment
// equal to ".." is refused: "/a/../b" fails, "/a..b" passes.
std::expected<void, HoxError> check_hox_path_rule(std::string_view p) {
    if (!p.starts_with('/')) return std::unexpected(bad_request("path must be absolute"));
    for (unsigned char c : p) {
        if (c == '\\') return std::unexpected(bad_request("path must not contain a backslash"));
        if (c < 0x20 || c == 0x7F) return std::unexpected(bad_request("path must not contain control characters"));
    }
    size_t start = 1;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string_view::npos) end = p.size();
        if (p.substr(start, end - start) == "..") return std::unexpected(bad_request("path must not contain \"..\""));
        start = end + 1;
    }
    return {};
}

// Compares whole path elements, not characters, so "/srv/ab" does not count as lying within
// "/srv/a". Links are not resolved here, which is why both sides must be canonical already.
bool path_within(const fs::path& inner, const fs::path& outer) {
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    if (o == outer.end()) return true;
    // A trailing empty element ("dir/") on the outer path still counts as a match.
    return std::next(o) == outer.end() && o->empty();
}

// The name is appended to a package dir as a single path element, so it can hold no slash. "." and
// ".." consist of allowed characters and need their own refusal.
bool is_valid_package_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

namespace {

// Empty and "." segments are dropped, so "//packages/./.vop/x/" gives packages, .vop, x, and
// different spellings of one path compare equal.
std::vector<std::string> segments_of(std::string_view p) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string_view::npos) end = p.size();
        auto seg = p.substr(start, end - start);
        if (!seg.empty() && seg != ".") out.emplace_back(seg);
        start = end + 1;
    }
    return out;
}

std::expected<fs::path, HoxError> canonical_dir(const fs::path& dir) {
    std::error_code ec;
    auto c = fs::canonical(dir, ec);
    if (ec) return std::unexpected(not_found("no such directory"));
    return c;
}

}  // namespace

bool is_package_code_path(std::string_view hox_path) {
    auto segs = segments_of(hox_path);
    return segs.size() >= 2 && segs[0] == "packages" && segs[1] == ".vop";
}

bool is_foreign_app_code(const HoxTree& tree, const fs::path& resolved) {
    fs::path vop_dir;
    // Collects the path up to its first `.vop` element: "/pk/demo/.vop/lib/x" stops at
    // "/pk/demo/.vop". Without such an element `vop_dir` becomes the whole path, and the next
    // check answers false.
    for (const auto& part : resolved) {
        vop_dir /= part;
        if (part == ".vop") break;
    }
    if (vop_dir.filename() != ".vop") return false;
    const fs::path app_dir = vop_dir.parent_path();
    if (tree.own_app.empty() || app_dir.filename() != tree.own_app) return true;
    std::error_code ec;
    // A matching folder name is not enough: the app must sit directly in one of the package dirs.
    // These are canonicalised because `resolved` is canonical, and one that cannot be is passed
    // over.
    for (const auto& dir : tree.package_dirs) {
        auto canonical = fs::canonical(dir, ec);
        if (!ec && canonical == app_dir.parent_path()) return false;
    }
    return true;
}

std::expected<fs::path, HoxError> resolve_hox_path(const HoxTree& tree, std::string_view hox_path,
                                                   std::string_view tinket) {
    if (auto rule = check_hox_path_rule(hox_path); !rule) return std::unexpected(rule.error());
    auto segs = segments_of(hox_path);

    fs::path base = tree.root;
    size_t first_rest = 0;
    // Only here does the path leave `root`. The first package dir holding the package wins, and
    // `first_rest` skips the two segments that `base` already stands for.
    if (segs.size() >= 2 && segs[0] == "packages" && segs[1] == ".vop") {
        if (!is_valid_package_name(tinket)) return std::unexpected(bad_request("a valid tinket is needed for /packages/.vop"));
        bool found = false;
        for (const auto& dir : tree.package_dirs) {
            std::error_code ec;
            if (fs::is_directory(dir / tinket / ".vop", ec)) {
                base = dir / tinket / ".vop";
                found = true;
                break;
            }
        }
        if (!found) return std::unexpected(not_found("package " + std::string(tinket) + " not found"));
        first_rest = 2;
    }
    auto canonical_base = canonical_dir(base);
    if (!canonical_base) return std::unexpected(canonical_base.error());

    fs::path target = *canonical_base;
    for (size_t i = first_rest; i < segs.size(); ++i) target /= segs[i];

    // Walk up to the deepest component that exists (a dangling symlink exists too).
    fs::path existing = target;
    fs::path rest;
    std::error_code ec;
    // With base "/srv/r", path "/a/b/c" and only "/srv/r/a" present, this ends with `existing`
    // "/srv/r/a" and `rest` "b/c". `symlink_status` does not follow the last link, so a dangling
    // one stops the climb instead of passing for a free name.
    while (!fs::exists(fs::symlink_status(existing, ec))) {
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
    // Refuses a link as the last element wherever it points, even inside the base. Links further
    // up are followed by `canonical` below and judged by where they lead.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        struct stat followed {};
        if (::stat(target.c_str(), &followed) != 0 && errno == ELOOP)
            return std::unexpected(forbidden("path is a link that points to itself"));
        return std::unexpected(forbidden("path is a symbolic link"));
    }
    auto canonical_existing = fs::canonical(existing, ec);
    if (ec || !path_within(canonical_existing, *canonical_base))
        return std::unexpected(forbidden("path is outside the served root"));
    // Joining an empty `rest` would add a trailing separator, and with it an empty last element.
    fs::path resolved = rest.empty() ? canonical_existing : canonical_existing / rest;
    if (tree.fixtures) {
        // `weakly_canonical` also accepts a folder that does not exist yet. The test uses the
        // resolved path, so reaching the fixtures through a link or a package dir is refused as
        // well.
        auto canonical_fixtures = fs::weakly_canonical(*tree.fixtures, ec);
        if (!ec && path_within(resolved, canonical_fixtures))
            return std::unexpected(forbidden("path is reserved for the daemon"));
    }
    return resolved;
}

std::string mime_type_for(const fs::path& file) {
    // The array size must equal the number of entries: a spare slot would be an empty pair, which
    // matches a file without extension and returns an empty type.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
        {".png", "image/png"},        {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},      {".gif", "image/gif"},          {".svg", "image/svg+xml"},
        {".tif", "image/tiff"},       {".tiff", "image/tiff"},        {".heic", "image/heic"},
        {".heif", "image/heif"},      {".json", "application/json"},  {".txt", "text/plain"},
        {".md", "text/markdown"},     {".html", "text/html"},         {".css", "text/css"},
        {".js", "text/javascript"},   {".mjs", "text/javascript"},    {".pdf", "application/pdf"},
        {".wav", "audio/wav"},        {".mp3", "audio/mpeg"},         {".mp4", "video/mp4"},
        {".vop", "text/plain"},       {".csv", "text/csv"},           {".xml", "application/xml"},
    }};
    // Lower-casing makes "A.PNG" match ".png". A name that is only a dot and a word, such as
    // ".vop", has no extension for `std::filesystem` and gets the fallback type.
    std::string ext = file.extension().string();
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

}  // namespace kel
