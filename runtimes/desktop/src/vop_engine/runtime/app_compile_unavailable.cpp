// Page-language app directories are compiled by the app compiler, which comes with its driver
// script and replaces this file. Until then such a directory fails to load with a clear message
// instead of being read as JSON.

#include "vop_engine/runtime/app_bundle.hpp"

std::expected<VopAppBundle, std::string> VopAppBundle::compile_vop_app_dir_with_env_depth(
    const std::filesystem::path& dir, std::string_view, const std::optional<std::filesystem::path>&,
    const std::optional<std::filesystem::path>&, bool, std::uint32_t,
    const std::vector<std::string>&) {
    return std::unexpected("Page-language app compile is not available in this build: " +
                           dir.string());
}
