#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/locations.hpp"

// Finding programs on PATH and app directories beside another app; where the program's own parts
// are is `locations.hpp`'s question.
namespace runtime {

// True when "app.vop" or "app.json" in `dir` is a regular file.
bool has_vop_manifest(const std::filesystem::path& dir);

OptPath find_executable_in_path_or_fallbacks(std::string_view program,
                                             const std::vector<std::filesystem::path>& fallbacks);

// Another tinket's app directory, for embeds: beside the current app's package, else among the
// built-in apps; nothing for a slug that is not 1 to 64 of "a-z0-9_-" without a leading or
// trailing "-".
OptPath resolve_sibling_tinket_vop_dir(const std::filesystem::path& current_app_dir,
                                       std::string_view slug, const Locations& where);

// A package name or page id that may be used as one path segment.
bool is_safe_embed_slug(std::string_view text);

}  // namespace runtime
