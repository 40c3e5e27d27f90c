#pragma once

// An app ready to be shown: its manifest, page trees by page id, an optional wrapper tree and its
// translation tables. Every way of getting pages (an app directory, a compile, a daemon render
// frame) ends in one. Copying a bundle copies everything in it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/vop_manifest.hpp"
#include "core/vop_node.hpp"
#include "runtime/embed_namespace.hpp"

using VopLocaleTable = std::unordered_map<std::string, std::string>;  // key to text
using VopLocaleTables = std::unordered_map<std::string, VopLocaleTable>;

namespace site_reader {
struct ContentProbes;
}
namespace runtime {
struct Locations;
}

// What the site reader learnt about a site bundle's content folders, kept as long as the bundle
// (and shared by its copies). Created by the site reader on first use; a cache, so it takes no
// part in comparing bundles.
struct SiteContentCache {
    mutable std::shared_ptr<site_reader::ContentProbes> probes;
    friend bool operator==(const SiteContentCache&, const SiteContentCache&) { return true; }
};

struct VopAppBundle {
    std::filesystem::path app_dir;  // as the caller gave it; empty for a render frame
    std::string app_name;
    VopManifest manifest;
    std::optional<VopJsonNode> wrapper;
    std::unordered_map<std::string, VopJsonNode> pages;
    VopLocaleTables locales;
    // The namespaces of the apps embedded in the pages, nested embeds included.
    std::vector<runtime::EmbedNamespace> embeds;
    bool is_site = false;
    SiteContentCache site_content;

    // A top-level load with the running program's locations: depth 0, no embedding apps.
    static std::expected<VopAppBundle, std::string> load_from_dir(const std::filesystem::path& dir,
                                                                  std::string_view name);

    // A load with the places the compiler, runtime and sibling apps are found in; embedded apps
    // are loaded through it one level deeper.
    static std::expected<VopAppBundle, std::string> load_from_dir_with_env_depth(
        const std::filesystem::path& dir, std::string_view name, const runtime::Locations& where,
        std::uint32_t depth, const std::vector<std::string>& embed_chain);

    // A page-language app of a development repository, compiled as a top-level load.
    static std::expected<VopAppBundle, std::string> load_from_vop_app_dir(
        const std::filesystem::path& repo_root, const std::filesystem::path& dir,
        std::string_view name);

    // One page-language page file of a development repository as a one-page bundle under a
    // made-up manifest.
    static std::expected<VopAppBundle, std::string> load_from_vop_page(
        const std::filesystem::path& repo_root, const std::filesystem::path& page_file,
        std::string_view name);
    // The same with the places given; `where` names the repository.
    static std::expected<VopAppBundle, std::string> load_from_vop_page_with_env(
        const std::filesystem::path& page_file, std::string_view name,
        const runtime::Locations& where);

    // The page-language app compile, for directories whose pages or wrapper are ".vop" sources.
    // Untrusted apps come back without auth capabilities.
    static std::expected<VopAppBundle, std::string> compile_vop_app_dir_with_env_depth(
        const std::filesystem::path& dir, std::string_view name, const runtime::Locations& where,
        std::uint32_t depth, const std::vector<std::string>& embed_chain);

    // A one-page bundle from a daemon render frame, and whether the frame grants the page its
    // auth capabilities. Without that grant the page's capability props are removed.
    static std::expected<std::pair<VopAppBundle, bool>, std::string> from_server_render(
        const core::JsonValue& frame, std::string_view name);

    // A deep copy: the bundle owns all of its values.
    VopAppBundle clone() const { return *this; }

    friend bool operator==(const VopAppBundle&, const VopAppBundle&) = default;
};

namespace runtime {

// The manifest's wrapper tree when its path is confined to the directory (also by canonical
// path) and it reads as a node; nothing otherwise.
std::optional<VopJsonNode> load_confined_wrapper(const std::filesystem::path& dir,
                                                 const VopManifest& manifest);

// The app's "app.json" when it is a regular file: nothing when there is none, an error text
// ("Failed to read {}: {}" or "Failed to parse {}: {}") when it cannot be read as a manifest.
std::expected<std::optional<VopManifest>, std::string> read_app_json(
    const std::filesystem::path& dir);

// Whether an app load may keep auth capabilities: the top-level load of the app named "identity"
// from its trusted place in the development repository.
bool is_trusted_app_load(std::string_view name, const std::optional<std::filesystem::path>& repo_root,
                         std::uint32_t depth, const std::filesystem::path& dir);

// Removes auth capabilities from every page tree and the wrapper of an untrusted bundle.
void strip_auth_caps_in_bundle(VopAppBundle& bundle);

// Settings pages and explorer settings of the manifest's page entries: a page without a tree
// whose `configDir` is not blank gets a generated settings page; every stored page whose entry
// has an `explorer` object is configured by it.
void apply_generated_pages_and_explorer_config(VopAppBundle& bundle);

}  // namespace runtime
