#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace runtime {

// True when `inner` is `outer` or lies below it, comparing whole path components (so "a/.vopx"
// is not below "a/.vop"). Both paths should already be canonical.
bool is_same_or_below(const std::filesystem::path& inner, const std::filesystem::path& outer);

// A path named inside an app: not empty, no leading "/", no "\" and no ".." segment (and, when
// `reject_dot`, no "." segment). Empty segments pass.
bool is_confined_relative_path(std::string_view path, bool reject_dot);

}  // namespace runtime
