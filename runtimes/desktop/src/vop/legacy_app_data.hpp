#pragma once

// Older versions kept an instance's settings, web profile, daemon home and voice clips in one
// folder under the data directory. The first start after the change moves each into the folder of
// its kind, once: the old folder is gone afterwards (or holds only what could not be moved).

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/app_support_dir.hpp"

namespace vop {

// Moves `legacy`'s entries: the daemon options to `dirs.config`, the web profile's cache to
// `dirs.cache`/"web-cache", everything else (known or not) to `dirs.data` under the same name.
// Nothing is overwritten or deleted: an entry whose new place is taken stays where it was, and
// each such entry, like each failed move, gives one line of the result. The emptied old folder is
// removed. No `legacy` folder, or `legacy` being `dirs.data` itself for all but those two, is
// nothing to do.
std::vector<std::string> move_legacy_app_data(const std::filesystem::path& legacy, const AppDirs& dirs);

}  // namespace vop
