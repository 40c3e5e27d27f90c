#pragma once

// The store's calls into modules built above this library: the synthesized sign-in card and the
// voice controller's target check. Those modules install their function once at start-up; until
// one is installed its call answers a neutral value.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/page_view.hpp"

class VopRuntimeStore;
struct VopTheme;

namespace runtime {

// A page built on demand, with its texts by locale, ready to join the bundle.
struct GeneratedPage {
    VopPageRef ref;
    VopJsonNode tree;
    VopLocaleTables texts;
};

struct OutsideLinks {
    VopJsonNode (*sign_in_card)(std::string_view locale, const std::string* app_title,
                                const std::vector<std::string>& locales, bool in_wrapper) = nullptr;
    bool (*voice_target)(const VopRuntimeStore& store, std::string_view source_id,
                         std::string_view target_id) = nullptr;
    std::optional<std::string> (*site_nav_target)(PageView store,
                                                  std::string_view target) = nullptr;
    std::optional<GeneratedPage> (*site_page)(PageView store, std::string_view page_id) = nullptr;
    bool (*site_media_url)(std::string_view url) = nullptr;
    std::optional<std::string> (*studio_exec_key)(PageView store, const VopJsonNode& node,
                                                  std::string_view space) = nullptr;
    std::vector<HoxEntry> (*studio_entries)(PageView store, const VopJsonNode& node,
                                            const core::JsonObject& scope,
                                            const std::vector<HoxEntry>& entries) = nullptr;
    std::optional<std::pair<float, std::string>> (*map_island)(PageView store,
                                                               const VopJsonNode& node,
                                                               const core::JsonObject& scope,
                                                               const core::JsonObject& args,
                                                               const VopTheme& theme) = nullptr;
    bool (*story_modal_active)(PageView store, const core::JsonObject& scope) = nullptr;
    std::vector<std::string> (*studio_media)(PageView store, const VopJsonNode& node,
                                             const core::JsonObject& scope) = nullptr;
    // The node types `studio_media` finds pictures for: a page holding none of them has none.
    std::vector<std::string> studio_media_types;
};

// Set before the first window opens; read on the UI thread.
OutsideLinks& outside_links();

// The sign-in card shown in place of a page that needs a signed-in user. Neutral answer: an
// empty node of type "page".
VopJsonNode build_sign_in_card(std::string_view locale, const std::string* app_title,
                               const std::vector<std::string>& locales, bool in_wrapper);

// Whether the voice controller accepts `target_id` as the field that a voice input with
// `source_id` writes into. Neutral answer: false (no mirroring).
bool is_valid_voice_target(const VopRuntimeStore& store, std::string_view source_id,
                           std::string_view target_id);

// The page id that a page text or an href names through the site reader. Neutral answer: the
// text with its query and fragment cut and its leading "/" dropped, when the bundle has a
// compiled page of that id.
std::optional<std::string> resolve_site_or_app_nav_target(PageView store, std::string_view target);

// Makes sure a site page is built before it is shown: a page the bundle lacks joins it when the
// site reader builds one. Neutral answer: whether the bundle holds the page's tree.
bool ensure_site_page_materialized(VopRuntimeStore& store, std::string_view page_id);

// Whether a site bundle's media URL may be fetched. Neutral answer: false.
bool is_safe_site_media_url(std::string_view url);

// The synthetic list-cache key under which a map or photo-story node keeps its exec results
// for a space. Neutral answer: none.
std::optional<std::string> synthetic_exec_cache_key_for_space(PageView store,
                                                              const VopJsonNode& node,
                                                              std::string_view space);

// A list's cached entries in the order the list shows them. Neutral answer: as cached.
std::vector<HoxEntry> filter_and_sort_list_entries(PageView store, const VopJsonNode& node,
                                                   const core::JsonObject& scope,
                                                   const std::vector<HoxEntry>& entries);

// Image URLs that a studio node shows. Neutral answer: none.
std::vector<std::string> collect_studio_media_urls(PageView store, const VopJsonNode& node,
                                                   const core::JsonObject& scope);

// A map node drawn as a slippy-map island: its height and its complete document. Neutral
// answer: none (the map is no island and its subtree is not walked).
std::optional<std::pair<float, std::string>> slippy_map_island(PageView store,
                                                               const VopJsonNode& node,
                                                               const core::JsonObject& scope,
                                                               const core::JsonObject& args,
                                                               const VopTheme& theme);

// Whether an editorial story modal covers an app shell. Neutral answer: false.
bool is_editorial_story_modal_active(PageView store, const core::JsonObject& scope);

}  // namespace runtime
