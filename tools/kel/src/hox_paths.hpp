#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.hpp"

namespace kel {

// A failed file-service step, as the client reads it: HTTP status, code, message.
struct HoxError {
    int status = 400;
    std::string code;
    std::string message;
};

HoxError bad_request(std::string message);
HoxError not_found(std::string message);
HoxError forbidden(std::string message);

// `{"ok":false,"code":C,"error":{"message":M,"code":C}}`.
Json hox_failure(const HoxError& error);

// The directory tree one file service exposes. HOX path P maps to <root>/P, except
// "/packages/.vop[/rel]" of package T, which maps to <dir>/<T>/.vop[/rel] in the first package dir
// holding T. The fixtures dir is never reachable, even when it lies inside the root.
struct HoxTree {
    std::filesystem::path root;
    std::vector<std::filesystem::path> package_dirs;
    std::optional<std::filesystem::path> fixtures;
    bool read_only = false;
    // The app whose own code writes may change: the app of a package Host, empty elsewhere.
    std::string own_app;
};

// Absolute, no backslash, no control character, no ".." segment.
std::expected<void, HoxError> check_hox_path_rule(std::string_view hox_path);

// Maps a HOX path onto the tree and proves the result stays inside it: the deepest existing ancestor,
// canonicalised, must lie inside the canonical base, and the last component must not be a symlink.
std::expected<std::filesystem::path, HoxError> resolve_hox_path(const HoxTree& tree, std::string_view hox_path,
                                                                std::string_view tinket);

// True when `inner` equals or lies below `outer` (both canonical).
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

bool is_valid_package_name(std::string_view name);

// Whether a HOX path names an app's code, "/packages/.vop" or below, which no client may write.
bool is_package_code_path(std::string_view hox_path);

// Whether a resolved path lies in app code (any `.vop` folder) that the tree may not write: every
// `.vop` folder is read-only except the tree's own app's, `<package dir>/<own_app>/.vop`.
bool is_foreign_app_code(const HoxTree& tree, const std::filesystem::path& resolved);

std::string mime_type_for(const std::filesystem::path& file);

}  // namespace kel
