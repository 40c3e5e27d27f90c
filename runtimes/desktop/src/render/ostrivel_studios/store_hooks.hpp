#pragma once

// What the runtime store asks about studio nodes while it walks a page: the list cache key of
// an exec-sourced studio, the images a studio is about to show, and whether the editorial story
// covers the app shell. (Whether a map is a web map island is the map studio's answer.)

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

struct KelPhotoItem;

namespace ostrivel_studios {

// The key under which a "map" or "photo-story" node's `execSource` results live; none for any
// other node or an unsafe path.
std::optional<std::string> synthetic_exec_cache_key_for_space(const runtime::PropReader& node,
                                                              std::string_view space);

// The image URLs the node's studio view shows (repeats possible), in the order it shows them.
std::vector<std::string> collect_studio_media_urls(const VopJsonNode& node,
                                                   const core::JsonObject& state,
                                                   runtime::PageView store);

// Whether the state opens the editorial story of a city the corpus has photos of.
bool is_editorial_story_modal_active(runtime::PageView store, const core::JsonObject& state);

// The photos the editorial story of `state` shows, open or not: the first 12 of the corpus, in
// its order, whose city is the state's story city byte for byte (every photo when that is empty).
std::vector<const KelPhotoItem*> editorial_story_photos(std::span<const KelPhotoItem> corpus,
                                                        const core::JsonObject& state);

// Installs the four answers into the store's outside links.
void install_store_hooks();

}  // namespace ostrivel_studios
