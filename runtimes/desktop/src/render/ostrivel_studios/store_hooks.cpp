/*
 * Answers what the runtime store asks about studio nodes, through callbacks that
 * install_store_hooks places in the store's outside links. Media collection branches on the node
 * type, and for maps on the variant, then draws its URLs from the photo corpus or from list
 * entries already cached. The story check and the app-shell branch share one photo selection, so
 * they agree on which photos a story has. Nothing is remembered here between calls; the node, its
 * overrides and the shell state are read each time.
 */
#include "render/ostrivel_studios/store_hooks.hpp"

#include <algorithm>
#include <map>

#include "render/ostrivel_studios/covers.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/ostrivel_studios/state_keys.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_file_cache.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/unicode_text.hpp"

namespace ostrivel_studios {
namespace {

// Null stands both for a missing key and for a value that is not a string. The pointer leads into
// `object`, so it holds only while that object is unchanged.
const std::string* text_in(const core::JsonObject& object, std::string_view key) {
    const auto* value = object.find(key);
    return value ? value->if_string() : nullptr;
}

// A missing or non-string city reads as empty, which editorial_story_photos takes to mean every
// city. The view points into `state`.
std::string_view story_city(const core::JsonObject& state) {
    const auto* city = text_in(state, state_key::kStoryCity);
    return city ? std::string_view(*city) : std::string_view();
}

// Only the boolean true opens the story; "true" or 1 do not.
bool story_open(const core::JsonObject& state) {
    const auto* open = state.find(state_key::kStoryOpen);
    return open && open->if_bool() != nullptr && open->as_bool();
}

// Takes the first three thumbs of each camera model in corpus order, then the last photo's thumb.
// With models A, A, A, A, B the fourth A is skipped, and B's thumb comes twice: once for its
// camera and once as the last photo.
void camera_forensics_urls(const std::vector<KelPhotoItem>& corpus, std::vector<std::string>& out) {
    std::map<std::string_view, int> per_camera;
    for (const auto& p : corpus) {
        if (p.thumb_url.empty() || p.camera_model.empty()) continue;
        if (++per_camera[p.camera_model] <= 3) out.push_back(p.thumb_url);
    }
    // The closing photo needs no camera model, only a thumb.
    if (!corpus.empty() && !corpus.back().thumb_url.empty()) out.push_back(corpus.back().thumb_url);
}

// Keeps up to three thumbs for each of the first six cities met, so 18 URLs at the most. Photos
// without a thumb or a city neither count nor claim a city's place.
void photo_story_urls(const std::vector<KelPhotoItem>& corpus, std::vector<std::string>& out) {
    constexpr std::size_t kCities = 6;
    std::vector<std::pair<std::string_view, int>> cities;
    for (const auto& p : corpus) {
        if (p.thumb_url.empty() || p.city.empty()) continue;
        auto seen = std::ranges::find(cities, std::string_view(p.city),
                                      &std::pair<std::string_view, int>::first);
        if (seen == cities.end()) {
            // A seventh city is passed over but the scan goes on, since later photos may still
            // belong to the six already listed.
            if (cities.size() >= kCities) continue;
            cities.emplace_back(p.city, 0);
            // emplace_back may move the vector's storage, so the iterator is taken again before it
            // is used.
            seen = cities.end() - 1;
        }
        if (++seen->second <= 3) out.push_back(p.thumb_url);
    }
}

// Reads only what the list cache already holds: a node without a key, or a list not cached yet,
// adds nothing.
void cover_list_urls(const VopJsonNode& node, runtime::PageView store,
                     std::vector<std::string>& out) {
    auto key = store.list_cache_key(node);
    auto cached =
        key ? store.file_cache().list_cache().find(*key) : store.file_cache().list_cache().end();
    if (cached == store.file_cache().list_cache().end()) return;
    // A missing page size counts as 36, and the clamp turns 0 into 1 and 200 into 48.
    const std::size_t n = std::clamp<std::uint64_t>(
        runtime::PropReader(node, store).index("pageSize").value_or(36), 1, 48);
    const auto& entries = cached->second;
    for (std::size_t i = 0; i < std::min(n, entries.size()); ++i)
        for (auto& url : collection_entry_cover_urls(node, entries[i], store))
            out.push_back(std::move(url));
}

}  // namespace

// A query-view path whose args name the view "trips" gives "/spaces/<id>/views/trips"; another
// path such as "/a/b" gives "/__exec/a/b". The string views point into the node's spec and
// `space`, and are copied into the key before returning.
std::optional<std::string> synthetic_exec_cache_key_for_space(const runtime::PropReader& node,
                                                              std::string_view space) {
    const std::string& type = node.node().type;
    if (type != "photo-story" && type != "map") return std::nullopt;
    const auto* spec_value = node.json("execSource");
    const auto* spec = spec_value ? spec_value->if_object() : nullptr;
    const auto* raw_path = spec ? text_in(*spec, "path") : nullptr;
    if (!raw_path) return std::nullopt;
    const std::string_view path = runtime::trim_unicode_whitespace(*raw_path);
    // The path becomes part of the key, so it must be absolute, and ".." is refused anywhere, even
    // inside a name such as "/a..b".
    if (path.empty() || !path.starts_with('/') || path.find("..") != std::string_view::npos)
        return std::nullopt;
    const std::string_view trimmed_space = runtime::trim_unicode_whitespace(space);
    // An invalid space id falls back to "default"; the id enters only the view form of the key.
    const std::string_view id =
        runtime::is_valid_space_id(trimmed_space) ? trimmed_space : std::string_view("default");
    std::string_view view;
    if (const auto* args_value = spec->find("args"))
        if (const auto* args = args_value->if_object())
            if (const auto* v = text_in(*args, "view")) view = *v;
    // The view name is used untrimmed. Without one, this path falls through to the plain "/__exec"
    // form.
    if (path == "/spaces/.actions/query-view" && !view.empty())
        return "/spaces/" + std::string(id) + "/views/" + std::string(view);
    return "/__exec" + std::string(path);
}

std::vector<std::string> collect_studio_media_urls(const VopJsonNode& node,
                                                   const core::JsonObject& state,
                                                   runtime::PageView store) {
    std::vector<std::string> out;
    if (node.type == "map") {
        const auto variant = runtime::PropReader(node, store).raw_text("variant");
        if (variant == "camera-forensics") {
            camera_forensics_urls(load_photo_corpus(store), out);
        } else if (variant == "time-capsule") {
            const auto corpus = load_photo_corpus(store);
            // The limit counts photos, not URLs: one without a thumb still uses up one of the 96
            // places.
            for (std::size_t i = 0; i < std::min<std::size_t>(96, corpus.size()); ++i)
                if (!corpus[i].thumb_url.empty()) out.push_back(corpus[i].thumb_url);
        }
    } else if (node.type == "hox-list") {
        if (cover_corpus_of(node, store)) cover_list_urls(node, store, out);
    } else if (node.type == "app-shell") {
        // A closed story shows no images, so this returns before the corpus is loaded.
        if (!story_open(state)) return out;
        // The corpus needs a name here because editorial_story_photos returns pointers into it,
        // which the loop follows.
        const auto corpus = load_photo_corpus(store);
        for (const KelPhotoItem* p : editorial_story_photos(corpus, state))
            if (!p->thumb_url.empty()) out.push_back(p->thumb_url);
    } else if (node.type == "photo-story") {
        photo_story_urls(load_photo_corpus(store), out);
    }
    return out;
}

// The flag is tested first, so the corpus is loaded only for an open story. The temporary corpus
// lasts to the end of the expression, long enough for empty().
bool is_editorial_story_modal_active(runtime::PageView store, const core::JsonObject& state) {
    return story_open(state) && !editorial_story_photos(load_photo_corpus(store), state).empty();
}

// The result points into `corpus`, so the caller must keep those photos alive and in place while
// using it.
std::vector<const KelPhotoItem*> editorial_story_photos(std::span<const KelPhotoItem> corpus,
                                                        const core::JsonObject& state) {
    constexpr std::size_t kStoryPhotos = 12;
    const std::string_view city = story_city(state);
    std::vector<const KelPhotoItem*> out;
    for (const auto& p : corpus) {
        if (out.size() == kStoryPhotos) break;
        if (city.empty() || p.city == city) out.push_back(&p);
    }
    return out;
}

// Each assignment replaces what the link held, so a second call leaves the same answers in place.
void install_store_hooks() {
    auto& links = runtime::outside_links();
    links.studio_exec_key = [](runtime::PageView store, const VopJsonNode& node,
                               std::string_view space) {
        return synthetic_exec_cache_key_for_space(runtime::PropReader(node, store), space);
    };
    links.studio_entries = [](runtime::PageView store, const VopJsonNode& node,
                              const core::JsonObject& scope, const std::vector<HoxEntry>& entries) {
        const runtime::PropReader list(node, store);
        // Other lists get their entries back unfiltered and in the order given.
        if (!runtime::is_shell_layout_target_list(list)) return entries;
        // The filter works on pointers into `entries`; those it keeps are copied, because the link
        // hands back a vector of its own.
        std::vector<const HoxEntry*> all;
        all.reserve(entries.size());
        for (const auto& e : entries) all.push_back(&e);
        std::vector<HoxEntry> shown;
        for (const HoxEntry* e : filter_and_sort_ostrivel_entries(all, list, scope))
            shown.push_back(*e);
        return shown;
    };
    links.studio_media = [](runtime::PageView store, const VopJsonNode& node,
                            const core::JsonObject& scope) {
        return collect_studio_media_urls(node, scope, store);
    };
    // Every type collect_studio_media_urls reads.
    links.studio_media_types = {"map", "hox-list", "app-shell", "photo-story"};
    links.story_modal_active = is_editorial_story_modal_active;
}

}  // namespace ostrivel_studios
