/*
 * Builds a bundle either from an app directory or from one render frame. A directory load reads
 * the manifest first, which decides between the page-language compiler and the JSON path. The JSON
 * path gathers locales, pages and wrapper, then generates settings pages, and expands embedded
 * apps last. A locale, page or wrapper that cannot be read is left out, while a broken manifest or
 * a bundle without pages fails the load. Trees from untrusted sources lose their auth capabilities
 * before they are stored in the bundle.
 */
#include "runtime/app_bundle.hpp"

#include "core/json_reader.hpp"
#include "core/unicode_text.hpp"
#include "runtime/auth_caps_strip.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/discovery.hpp"
#include "runtime/file_text.hpp"
#include "runtime/locations.hpp"
#include "runtime/page_explorer.hpp"
#include "runtime/process_env.hpp"
#include "runtime/settings_page.hpp"
#include "runtime/tinket_embed.hpp"
#include "runtime/vop_compile.hpp"

namespace fs = std::filesystem;
using OptPath = std::optional<fs::path>;

namespace {

// Surrounding space is ignored but case is not: "home.vop " matches, "home.VOP" does not. The size
// test keeps the subtraction from wrapping on texts shorter than four characters.
bool ends_with_vop(std::string_view path) {
    const std::string_view trimmed = core::trim_unicode_space(path);
    return trimmed.size() >= 4 && trimmed.substr(trimmed.size() - 4) == ".vop";
}

// A manifest whose pages or wrapper name page-language sources belongs to the app compiler.
bool names_page_language_sources(const VopManifest& manifest) {
    // One page-language source is enough to hand the whole app to the compiler, even when its
    // other pages are JSON trees.
    for (const auto& [id, page] : manifest.pages) {
        if (ends_with_vop(page.tree)) return true;
    }
    return manifest.wrapper && ends_with_vop(*manifest.wrapper);
}

// The name is pasted into "locales/<name>.json", so a separator or ".." could lead to another
// folder. The test is on the text alone and also refuses harmless names such as "a..b".
bool is_unsafe_locale_name(std::string_view locale) {
    return locale.find('/') != std::string_view::npos ||
           locale.find('\\') != std::string_view::npos ||
           locale.find("..") != std::string_view::npos;
}

// Each failure costs just the locale concerned: it is reported and has no entry in the result.
// Without a "locales" folder the result is empty and nothing is reported, even if the manifest
// lists locales.
VopLocaleTables load_locale_tables(const fs::path& dir, const VopManifest& manifest) {
    VopLocaleTables tables;
    if (!runtime::directory_exists(dir / "locales")) return tables;
    for (const auto& locale : manifest.locales) {
        auto report = [&](std::string_view why) {
            runtime::report_diagnostic("skipped locale '" + locale + "' of " + dir.string() +
                                       ": " + std::string(why));
        };
        if (is_unsafe_locale_name(locale)) {
            report("the name is not a plain file name");
            continue;
        }
        auto text = runtime::read_confined_app_file(dir, "locales/" + locale + ".json", false);
        if (!text) {
            report(text.error());
            continue;
        }
        auto table = core::read_json_text<VopLocaleTable>(*text, runtime::read_locale_table);
        if (!table) {
            report(table.error());
            continue;
        }
        tables[locale] = std::move(*table);
    }
    return tables;
}

// A page that cannot be read or parsed is reported and gets no entry, so the map may hold fewer
// ids than the manifest, or none. The caller decides whether an empty map is an error.
std::unordered_map<std::string, VopJsonNode> load_page_trees(const fs::path& dir,
                                                             const VopManifest& manifest,
                                                             bool trusted) {
    std::unordered_map<std::string, VopJsonNode> pages;
    for (const auto& [id, page] : manifest.pages) {
        const std::string_view tree = core::trim_unicode_space(page.tree);
        if (tree.empty()) continue;  // a settings page may be generated for it later
        auto report = [&](std::string_view why) {
            runtime::report_diagnostic("skipped page '" + id + "' (" + std::string(tree) +
                                       ") of " + dir.string() + ": " + std::string(why));
        };
        auto text = runtime::read_confined_app_file(dir, tree, true);
        if (!text) {
            report(text.error());
            continue;
        }
        auto node = VopJsonNode::deserialize(*text);
        if (!node) {
            report(node.error());
            continue;
        }
        // Stripping comes before the insert, so an untrusted tree never sits in the map with its
        // capability props.
        if (!trusted) runtime::strip_auth_caps_in_node(*node);
        pages.insert_or_assign(id, std::move(*node));
    }
    return pages;
}

}  // namespace

std::expected<VopAppBundle, std::string> VopAppBundle::load_from_dir(const fs::path& dir,
                                                                     std::string_view name) {
    return load_from_dir_with_env_depth(dir, name, runtime::locations(), 0, {});
}

// Depth and the embed chain are handed on unchanged to the compiler or to the embed expansion.
// Depth also bears on trust, since a load at any depth but 0 is untrusted.
std::expected<VopAppBundle, std::string> VopAppBundle::load_from_dir_with_env_depth(
    const fs::path& dir, std::string_view name, const runtime::Locations& where,
    std::uint32_t depth, const std::vector<std::string>& embed_chain) {
    auto read = runtime::read_app_json(dir);
    if (!read) return std::unexpected(std::move(read.error()));
    std::optional<VopManifest> manifest = std::move(*read);
    // An existing app.json has the last word: if it names no ".vop" source, an app.vop beside it
    // is ignored. The app.vop file counts only when there is no app.json.
    const bool page_language = manifest ? names_page_language_sources(*manifest)
                                        : runtime::regular_file_exists(dir / "app.vop");
    if (page_language) {
        return compile_vop_app_dir_with_env_depth(dir, name, where, depth, embed_chain);
    }
    if (!manifest) {
        return std::unexpected("Failed to read " + (dir / "app.json").string() +
                               ": neither app.json nor app.vop found in " + dir.string());
    }

    const bool trusted = runtime::is_trusted_app_load(name, where.repo_root, depth, dir);
    VopAppBundle bundle;
    // These loaders read the local manifest, so they must run before it is moved into the bundle
    // below.
    bundle.locales = load_locale_tables(dir, *manifest);
    bundle.pages = load_page_trees(dir, *manifest, trusted);
    bundle.wrapper = runtime::load_confined_wrapper(dir, *manifest);
    if (bundle.wrapper && !trusted) runtime::strip_auth_caps_in_node(*bundle.wrapper);
    bundle.app_dir = dir;
    bundle.app_name = std::string(name);
    bundle.manifest = std::move(*manifest);
    // Works on the bundle's own manifest and pages, so both must be in place by now. It runs
    // before the emptiness test so that an app made up of settings pages alone, with no tree
    // files, still loads.
    runtime::apply_generated_pages_and_explorer_config(bundle);
    if (bundle.pages.empty()) {
        return std::unexpected("No valid VOP pages loaded from " + dir.string());
    }
    runtime::expand_tinket_embeds_in_bundle(bundle, where, depth, embed_chain);
    return bundle;
}

// Only a missing or malformed root is an error. Other members that are absent or of the wrong type
// fall back to defaults or stay unset.
std::expected<std::pair<VopAppBundle, bool>, std::string> VopAppBundle::from_server_render(
    const core::JsonValue& frame, std::string_view name) {
    const core::JsonValue* root = frame.find("root");
    if (!root) return std::unexpected("render frame has no root");
    auto tree = VopJsonNode::from_value(*root);
    if (!tree) return std::unexpected("render frame root is not an VOP tree: " + tree.error());

    auto text_member = [&](std::string_view key) -> std::optional<std::string> {
        const core::JsonValue* value = frame.find(key);
        if (value && value->is_string()) return value->as_string();
        return std::nullopt;
    };
    std::string page = text_member("page").value_or("");
    // An empty id is treated like a missing one, so the single page always has a non-empty key.
    if (page.empty()) page = "page";
    const core::JsonValue* grant = frame.find("authCapabilities");
    // Only the JSON boolean true grants; a missing member, the string "true" or the number 1 all
    // count as no grant.
    const bool auth_capabilities = grant && grant->is_bool() && grant->as_bool();
    // A frame that does not grant auth capabilities must not get them by carrying the props.
    if (!auth_capabilities) runtime::strip_auth_caps_in_node(*tree);

    VopAppBundle bundle;
    bundle.app_name = std::string(name);
    // Copied here because the id is moved into the page map at the end; the default page and the
    // map's only key must be the same text.
    bundle.manifest.default_page = page;
    bundle.manifest.title = text_member("title").value_or("");
    bundle.manifest.locales = {text_member("locale").value_or("en")};
    bundle.manifest.tone = text_member("tone");
    bundle.manifest.palette = text_member("palette");
    bundle.manifest.font_pair = text_member("fontPair");
    bundle.manifest.mode = text_member("mode");
    bundle.pages.emplace(std::move(page), std::move(*tree));
    return std::pair{std::move(bundle), auth_capabilities};
}

namespace runtime {

// Every failure gives the same empty result and no diagnostic, so an app whose wrapper is broken
// loads without one.
std::optional<VopJsonNode> load_confined_wrapper(const fs::path& dir, const VopManifest& manifest) {
    if (!manifest.wrapper) return std::nullopt;
    // "." segments are fine in a wrapper path; everything else follows the page-tree rules.
    auto text = read_confined_app_file(dir, core::trim_unicode_space(*manifest.wrapper), false);
    if (!text) return std::nullopt;
    auto node = VopJsonNode::deserialize(*text);
    if (!node) return std::nullopt;
    return std::move(*node);
}

// An absent file and a broken one are kept apart: the first lets the caller look for app.vop, the
// second ends the load.
std::expected<std::optional<VopManifest>, std::string> read_app_json(const fs::path& dir) {
    const fs::path path = dir / "app.json";
    if (!regular_file_exists(path)) return std::nullopt;
    auto text = read_utf8_file(path);
    if (!text) return std::unexpected("Failed to read " + path.string() + ": " + text.error());
    auto manifest = VopManifest::deserialize(*text);
    if (!manifest) return std::unexpected("Failed to parse " + path.string() + ": " + manifest.error());
    return std::move(*manifest);
}

// All four conditions must hold, so without a repository root nothing is trusted. The path test
// comes last because it resolves both paths on disk, which the cheap tests before it spare for
// most loads.
bool is_trusted_app_load(std::string_view name, const OptPath& repo_root, std::uint32_t depth,
                         const fs::path& dir) {
    return depth == 0 && name == "identity" && repo_root &&
           is_trusted_identity_vop_path(*repo_root, dir);
}

void strip_auth_caps_in_bundle(VopAppBundle& bundle) {
    for (auto& [id, page] : bundle.pages) strip_auth_caps_in_node(page);
    if (bundle.wrapper) strip_auth_caps_in_node(*bundle.wrapper);
}

// The two passes must stay in this order: the second also configures the settings pages that the
// first has just generated.
void apply_generated_pages_and_explorer_config(VopAppBundle& bundle) {
    for (const auto& [id, page] : bundle.manifest.pages) {
        // A page that names a tree which failed to load is not given a settings page in its place;
        // it stays missing.
        if (bundle.pages.contains(id) || !core::trim_unicode_space(page.tree).empty()) continue;
        if (!page.config_dir) continue;
        const std::string_view config_dir = core::trim_unicode_space(*page.config_dir);
        if (config_dir.empty()) continue;
        bundle.pages.emplace(id, build_generated_settings_page(id, config_dir, page.title));
    }
    for (const auto& [id, page] : bundle.manifest.pages) {
        const core::JsonValue* explorer = page.extra.find("explorer");
        if (!explorer || !explorer->is_object()) continue;
        // Looks the page up without inserting, as an empty entry for a page that failed to load
        // would make the bundle seem to have pages.
        if (auto tree = bundle.pages.find(id); tree != bundle.pages.end()) {
            apply_page_explorer_config(tree->second, explorer->as_object());
        }
    }
}

}  // namespace runtime
