#pragma once

// Web site directories shown natively: the site compiler script runs under bun as a bounded
// child, and the one record it prints becomes a bundle with a site wrapper (brand, navigation,
// locale switcher and theme toggle above the content) that this program builds itself.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/vop_node.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/bounded_run.hpp"
#include "runtime/js_runtime.hpp"

namespace runtime {

struct SiteNavItem {
    std::string label;  // required
    std::string href;   // required
};

// The record the site compiler prints.
struct CompiledSiteOut {
    std::string site_name;
    core::VopNodeMap pages;  // required
    VopLocaleTables inline_locales;
    std::string tone;
    std::string palette;
    std::vector<SiteNavItem> nav_items;
    std::string logo_light_uri;
    std::string logo_dark_uri;
    std::vector<std::string> errors;
};

// One whole text; a null where a value is expected is refused. Errors end with
// " at line {} column {}".
std::expected<CompiledSiteOut, std::string> decode_compiled_site_out(std::string_view text);

// The bundle a decoded record gives for the canonical site directory, under the site name.
VopAppBundle site_bundle_from(CompiledSiteOut out, const std::filesystem::path& site_dir,
                              std::string_view name);

// The site compile with the runtime and the limits its run goes under: `repo_root` is canonical
// and holds the page-language compiler and icon modules, `site_dir` is as the user wrote it.
// `confined`: the site's own code runs shut in (`confined_command`), reading only the site and the
// compiler; where it cannot be, the error is `confined_command`'s and nothing runs.
std::expected<VopAppBundle, std::string> load_from_vop_site_dir_using(
    const VopJsRuntime& js, const RunLimits& limits, const std::filesystem::path& repo_root,
    std::string_view site_dir, std::string_view name, bool confined = false);

// The site compile as a page window asks for it: bun from the search path under the compile
// limits, the canonical repository root (its page-language compiler and icon modules), the
// directory as the user wrote it, and the site name the bundle takes. Blocks until it ends.
std::expected<VopAppBundle, std::string> load_from_vop_site_dir(
    const std::filesystem::path& repo_root, std::string_view site_dir, std::string_view name);

}  // namespace runtime
