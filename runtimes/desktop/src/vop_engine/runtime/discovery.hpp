#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vop_engine/runtime/js_runtime.hpp"

// Finding what lives outside the program: the JavaScript runtime, the page-language compiler
// module, the development repository and app directories. Each function tries a fixed list of
// places in order and answers with the first that fits; nothing is cached. The `_from` forms take
// their anchors (executable path, build-time source directory, current directory) as arguments.
namespace runtime {

using OptPath = std::optional<std::filesystem::path>;

struct VopCompilerModules {
    enum class Kind { Source, Built };
    Kind kind;
    std::filesystem::path module_path;
    std::filesystem::path includes_path;  // only for Source

    friend bool operator==(const VopCompilerModules&, const VopCompilerModules&) = default;
};

// True when "app.vop" or "app.json" in `dir` is a regular file.
bool has_vop_manifest(const std::filesystem::path& dir);

std::optional<VopJsRuntime> discover_vop_js_runtime_with(const OptPath& exe_path,
                                                         bool extended_search, bool allow_node);

OptPath find_executable_in_path_or_fallbacks(std::string_view program,
                                             const std::vector<std::filesystem::path>& fallbacks);

std::optional<VopCompilerModules> discover_vop_compiler_modules_with(const OptPath& exe_path,
                                                                     const OptPath& repo_root);

OptPath discover_repo_root();
OptPath discover_repo_root_from(const std::filesystem::path& source_dir, const OptPath& cwd);

OptPath discover_vaultrin_vop_dir();
OptPath discover_vaultrin_vop_dir_from(const std::optional<std::string>& env_override,
                                       const OptPath& exe_path, const OptPath& cwd);

OptPath discover_showcase_dsl_vop_dir();
OptPath discover_showcase_dsl_vop_dir_from(const std::filesystem::path& source_dir,
                                           const OptPath& cwd);

OptPath discover_bundled_tinket_vop_dir(std::string_view name);
OptPath discover_bundled_tinket_vop_dir_from(std::string_view name, const OptPath& exe_path,
                                             const OptPath& cwd);

// Another tinket's app directory, for embeds; nothing for a slug that is not 1 to 64 of
// "a-z0-9_-" without a leading or trailing "-".
OptPath resolve_sibling_tinket_vop_dir(const std::filesystem::path& current_app_dir,
                                       std::string_view slug, const OptPath& exe_path,
                                       const OptPath& repo_root, bool extended_search);

// A package name or page id that may be used as one path segment.
bool is_safe_embed_slug(std::string_view text);

}  // namespace runtime
