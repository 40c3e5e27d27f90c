#pragma once

// Guards for the file-service (HOX) paths and names that go into a file-service call. HOX
// paths are absolute, "/"-separated text paths of the daemon's file service. None of these
// touch the file system or fail: a refusal is false or nothing.

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// Non-empty, begins with "/", no backslash, no control character, no ".." segment. Taken
// exactly as given (no trimming); "." segments, empty segments and names such as "a..b" pass.
bool is_safe_hox_path(std::string_view path);

// The path without its last segment (trailing slashes ignored); "/" for a top-level path, for
// "/" itself, for the empty path and for text without another "/". Only the last segment is
// cut, so "/a//b" gives "/a/".
std::string parent_hox_path(std::string_view path);

// A node's root floor: trimmed, absolute, free of "..", backslashes and control characters,
// trailing slashes dropped ("/" stays "/"). Nothing for a root that is none of these.
std::optional<std::string> normalize_hox_root_floor(std::string_view root);

// A node's `root` prop as a root: nothing when it is absent, empty or only white space, since a
// blank root is no root at all; otherwise the text as given.
std::optional<std::string_view> given_hox_root(std::optional<std::string_view> root);

// Keeps a requested path inside a node's root floor: the path exactly as given when it is the
// floor or lies under it, otherwise the floor itself. Without a root (or with a blank one) the
// path is returned unchanged. A root that is given but refused as a floor confines to nothing:
// the result is the empty string, which every path guard refuses, so a node with a bad root
// sees nothing.
// Dot-dot segments are not judged here; pair with `is_safe_hox_path` where that matters.
std::string confine_to_hox_root(std::string_view path, std::optional<std::string_view> root);

// 1 to 64 bytes of ASCII letters, digits, "-", "." and "_", without "..", and neither "." nor
// "..".
bool is_valid_space_id(std::string_view id);

// One file or folder name: 1 to 255 bytes, not "." or "..", no "/", backslash or control
// character. Nothing is trimmed.
bool is_valid_explorer_name(std::string_view name);

// A relative path inside an uploaded folder: "/"-separated explorer names, not beginning or
// ending with "/".
bool is_valid_explorer_rel_path(std::string_view relative_path);

// The directory an explorer write or upload goes into: the given directory without its
// trailing slashes ("/" for slashes only), when it is safe and confining it to the root floor
// leaves it where it is; nothing otherwise.
std::optional<std::string> confined_explorer_directory(std::string_view directory,
                                                       std::optional<std::string_view> root);

// The HOX path that an explorer write or upload may create for a relative path under a
// directory (joined as `confined_explorer_directory` gives it), kept within the root floor;
// nothing when the directory or the result would leave it, or when either input is unsafe.
std::optional<std::string> build_confined_explorer_target(std::string_view directory,
                                                          std::string_view relative_path,
                                                          std::optional<std::string_view> root);

// The path part of a list-cache key: the text before the first "#args=" or "#opts=",
// whichever comes first; the whole key when neither occurs.
std::string_view strip_hox_cache_suffix(std::string_view key);

}  // namespace runtime
