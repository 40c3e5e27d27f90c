// Which image URLs the active page shows that still have to be fetched: list thumbnails,
// media nodes, players, logos, view backgrounds, markdown images and studio media.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/expr.hpp"
#include "runtime/daemon_media.hpp"
#include "runtime/entry_event_args.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/hox_urls.hpp"
#include "runtime/markdown_images.hpp"
#include "runtime/media_sources.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/unicode_text.hpp"

namespace {

// Caps for one list without a record of built items and for one player's tracks, so a long listing
// can't flood the result.
constexpr std::size_t kMaxListEntries = 64;
constexpr std::size_t kMaxTracks = 16;

// Which checks a candidate must pass (any one of them).
enum class MediaClass { Full, Entry, Plain };

// Public https URLs, raw hox URLs and hox paths pass for every class. Entry and Full also take
// local daemon media, and Full alone takes site media, provided the bundle is a site.
bool accepted(std::string_view url, MediaClass cls, bool site) {
    if (runtime::is_safe_public_https_url(url) || runtime::is_safe_hox_raw_url(url) ||
        runtime::is_safe_hox_path(url)) {
        return true;
    }
    if (cls == MediaClass::Plain) return false;
    if (runtime::parse_local_tinket_daemon_media(url, std::nullopt)) return true;
    return cls == MediaClass::Full && site && runtime::is_safe_site_media_url(url);
}

// Accepts a null object and returns nullopt for a missing or non-string member. The view points
// into the JSON value, so it must not outlive it.
std::optional<std::string_view> member_str(const core::JsonValue* object, std::string_view key) {
    const auto* value = object ? object->find(key) : nullptr;
    return value && value->is_string() ? std::optional<std::string_view>(value->as_string())
                                       : std::nullopt;
}

std::string trimmed(std::string_view text) {
    return std::string(runtime::trim_unicode_whitespace(text));
}

// The state keys whose picture the walk offers at every node it reaches.
constexpr std::string_view kSelectedPictureKeys[] = {"selectedThumbUrl", "selectedRawUrl"};

// Whether the walk can offer anything on a page: a node of a type it reads, a view's background
// (of the tree, or written at run time), or a selected picture in a state the walk starts from.
// The types come from the one scan kept for the tree, so a long page of text rows is not walked.
bool may_offer_media(const runtime::PageNodeTypes& types, const runtime::NodeStates& states,
                     std::initializer_list<const core::JsonObject*> scopes) {
    // These types have to keep up with the branches of walk_media_urls. If the walk learns a new
    // type that isn't named here, a page with nothing else to offer returns before it is reached.
    if (types.holds_any({"hox-list", "media", "media-player", "markdown", "app-header",
                         "app-footer"}))
        return true;
    // Studio types count only while the studio link is set.
    if (runtime::outside_links().studio_media &&
        std::ranges::any_of(runtime::outside_links().studio_media_types,
                            [&](const std::string& type) { return types.holds(type); }))
        return true;
    // The overrides are not narrowed to the active page, so a background written on another node
    // can also answer yes. That costs a walk that may find nothing, but loses no picture.
    if (types.names_view_background() ||
        std::ranges::any_of(states.prop_overrides(),
                            [](const auto& node) { return node.second.contains("background"); }))
        return true;
    return std::ranges::any_of(scopes, [](const core::JsonObject* scope) {
        return scope && std::ranges::any_of(kSelectedPictureKeys, [&](std::string_view key) {
                   return scope->contains(key);
               });
    });
}

}  // namespace

// Gathers the unresolved sources inside a list's item template, for the caller to resolve once per
// entry. Nested nodes are included, and results are appended to `out`.
void runtime::collect_tpl_media(const VopJsonNode& node, PageView store,
                                std::vector<std::string>& out) {
    if (node.type == "media" || node.type == "media-player") {
        std::optional<std::string_view> src;
        if (node.src) {
            src = *node.src;
        } else {
            src = runtime::PropReader(node, store).raw_text("src");
        }
        // Only sources with a `$` can differ between entries. A fixed media source is picked up
        // when walk_media_urls goes through the list's children.
        if (src && src->find('$') != std::string_view::npos) out.emplace_back(*src);
    }
    if (node.children) {
        for (const auto& child : *node.children) collect_tpl_media(child, store, out);
    }
}

std::vector<std::string> VopRuntimeStore::collect_uncached_media_urls() const {
    std::vector<std::string> out;
    std::optional<VopJsonNode> sign_in;
    const VopJsonNode* root = nullptr;
    if (page_blocked_by_access()) {
        // A blocked page offers nothing unless it has a peer. In that case the sign-in tree is
        // walked in its place, and `sign_in` owns that tree while `root` points into it.
        if (!page_session_.peer()) return out;
        sign_in = build_peer_page_sign_in_tree(false);
        root = &*sign_in;
    } else {
        root = active_page_root();
        if (root == nullptr) return out;
    }
    const bool wrapped = bundle_.wrapper && active_page_uses_wrapper();
    // Page and wrapper each get their own state, and expressions in one tree are not resolved
    // against the other's.
    const core::JsonObject page_scope = effective_state(*root);
    std::optional<core::JsonObject> wrapper_scope;
    if (wrapped) wrapper_scope = effective_state(*bundle_.wrapper);
    // The sign-in tree skips this check, because the node types consulted are those of the active
    // page, not of the tree just built.
    if (!sign_in && !may_offer_media(active_page_node_types(), node_states_,
                                     {&page_scope, wrapper_scope ? &*wrapper_scope : nullptr}))
        return out;
    // Collects the image URLs already held into a set once, so each candidate costs a lookup
    // instead of a pass over the table.
    StrSet cached = view_tables_.images().with([](const auto& table) {
        StrSet keys;
        table.for_each_url([&](const std::string& key) { keys.insert(key); });
        return keys;
    });
    // Shared by both walks, so a picture used in the wrapper and in the page is returned once, at
    // its place in the wrapper.
    StrSet seen;
    if (wrapped) walk_media_urls(*bundle_.wrapper, *wrapper_scope, cached, out, seen);
    walk_media_urls(*root, page_scope, cached, out, seen);
    return out;
}

// Visits a node, then its children, appending fetchable URLs to `out` in that order. Returning
// early leaves out the whole subtree, which is how hidden content stays unfetched.
void VopRuntimeStore::walk_media_urls(const VopJsonNode& node, const core::JsonObject& scope,
                                      const StrSet& cached, std::vector<std::string>& out,
                                      StrSet& seen) const {
    // The wrapper's content slot is where the page goes; the page is walked on its own.
    if (node.ref == "content") return;
    if (node.visible) {
        // Null and false hide the node, and a string is evaluated as an expression against the
        // scope. Other values, such as true or a number, leave it shown.
        if (node.visible->is_null() || *node.visible == core::JsonValue(false)) return;
        if (node.visible->is_string() &&
            !core::eval_expr_str(node.visible->as_string(), scope, page_session_.session(),
                                 core::JsonObject{})) {
            return;
        }
    }
    // Every candidate of the walk goes through here. It must pass the checks of its class, and
    // must not be cached, already requested or recorded as failed; `seen` then lets only its first
    // appearance into `out`.
    auto offer = [&](std::string url, MediaClass cls) {
        if (!accepted(url, cls, bundle_.is_site)) return;
        if (cached.contains(url) || file_cache_.fetch_requested().contains(url) ||
            file_cache_.media_failures().contains(url))
            return;
        if (seen.insert(url).second) out.push_back(std::move(url));
    };

    if (node.type == "hox-list") {
        auto key = list_cache_key(node);
        const runtime::ListCache& listings = file_cache_.list_cache();
        // A list without a key or without a cached listing adds no entry pictures yet, though its
        // children are still walked below.
        auto cached_entries = key ? listings.find(*key) : listings.end();
        if (cached_entries != listings.end()) {
            const runtime::PropReader read(node, *this);
            const core::JsonValue* fields = read.json("fields");
            auto image_field =
                member_str(fields && fields->is_object() ? fields : nullptr, "image");
            const core::JsonValue* derive_value = read.json("derive");
            const core::JsonObject* derive = derive_value ? derive_value->if_object() : nullptr;
            std::vector<std::string> templates;
            if (node.children) {
                // Only direct children with the role "item" serve as templates; their sources are
                // collected once and reused for each entry.
                for (const auto& child : *node.children) {
                    if (runtime::PropReader(child, *this).raw_text("role") == "item")
                        runtime::collect_tpl_media(child, *this, templates);
                }
            }
            // A list that builds only the items near its view wants their pictures; any other its
            // first ones, in the order it shows them.
            auto built =
                view_tables_.built_list_entries().with([&](const runtime::BuiltListEntries& b) {
                    // No record and an empty record differ: without one the list falls back to its
                    // first entries, while an empty set means no items are built and no entry
                    // pictures are wanted.
                    auto it = b.paths.find(node.id);
                    return it == b.paths.end() ? std::optional<StrSet>()
                                               : std::optional(it->second);
                });
            std::vector<HoxEntry> entries;
            if (built) {
                // Built items are taken in cached order and without the cap, since the built set
                // already bounds them.
                for (const auto& entry : cached_entries->second)
                    if (built->contains(entry.path)) entries.push_back(entry);
            } else {
                entries = runtime::filter_and_sort_list_entries(*this, node, scope,
                                                                cached_entries->second);
                // Cutting after the filter and sort keeps the first 64 entries as shown. Cutting
                // earlier could spend the cap on entries the list doesn't show.
                if (entries.size() > kMaxListEntries) entries.resize(kMaxListEntries);
            }
            for (const auto& entry : entries) {
                std::optional<std::string> thumb;
                // The field named by `fields.image` comes first. If it yields nothing, `thumbUrl`
                // is tried in the entry's content and then in its meta.
                if (image_field) thumb = runtime::resolve_entry_field_str(entry, *image_field);
                if (!thumb) {
                    auto from = [](const std::optional<core::JsonObject>& object)
                        -> std::optional<std::string> {
                        const auto* value = object ? object->find("thumbUrl") : nullptr;
                        return value && value->is_string() ? std::optional(value->as_string())
                                                           : std::nullopt;
                    };
                    thumb = from(entry.content);
                    if (!thumb) thumb = from(entry.meta);
                }
                if (thumb) offer(std::move(*thumb), MediaClass::Entry);
                // The arguments are needed only by templates, so lists without any skip building
                // them.
                if (templates.empty()) continue;
                const core::JsonObject args =
                    runtime::build_entry_event_args_with_derive(entry, derive);
                for (const auto& tpl : templates) {
                    // Each template is resolved with the list's scope plus this entry's arguments,
                    // so one template gives a different URL per entry.
                    std::string url = trimmed(resolve_str_with_args(tpl, scope, args));
                    if (!url.empty()) offer(std::move(url), MediaClass::Entry);
                }
            }
        }
    }

    // Runs for every visible node whatever its type, and its URLs get the strictest class.
    for (const auto& url : runtime::collect_studio_media_urls(*this, node, scope)) {
        offer(trimmed(url), MediaClass::Plain);
    }

    if (node.type == "view") {
        if (const auto* background = runtime::PropReader(node, *this).json("background");
            background && background->is_object()) {
            auto candidate = member_str(background, "poster");
            // A poster is preferred. Without one, `src` is used unless the type is "video", so a
            // video background with no poster offers nothing, while a background with no type
            // still offers its `src`.
            if (!candidate && member_str(background, "type") != "video") {
                candidate = member_str(background, "src");
            }
            if (candidate) offer(trimmed(*candidate), MediaClass::Plain);
        }
    } else if (node.type == "markdown") {
        const runtime::PropReader read(node, *this);
        std::string text;
        auto zh = read.raw_text("contentZh");
        // The Chinese text is used only when the page language is Chinese and the text isn't
        // blank; otherwise `content` is read, and if that is missing too the text stays empty.
        if (page_session_.language() == core::Language::zh && zh && !runtime::is_blank(*zh)) {
            text = std::string(*zh);
        } else if (auto content = read.raw_text("content")) {
            text = std::string(*content);
        }
        bool raw = false;
        const core::JsonValue* verbatim = read.json("verbatim");
        const core::JsonValue* reader = read.json("readerMode");
        // A boolean `verbatim` decides alone. With `verbatim` false and `readerMode` true the text
        // is still resolved, because `readerMode` is read only when `verbatim` is not a boolean.
        if (verbatim && verbatim->is_bool()) {
            raw = verbatim->as_bool();
        } else if (reader && reader->is_bool()) {
            raw = reader->as_bool();
        }
        // References are filled in before the images are extracted, so an image URL may itself
        // come from state. Raw text keeps its `$` signs as written.
        if (!raw && text.find('$') != std::string::npos) text = resolve_str(text, scope);
        for (const auto& url : markdown::extract_markdown_image_urls(text)) {
            offer(trimmed(url), MediaClass::Full);
        }
    }

    // The scope is handed down unchanged, so these keys yield the same URLs at each node of a
    // tree; `seen` drops the repeats.
    for (std::string_view key : kSelectedPictureKeys) {
        const auto* value = scope.find(key);
        if (value && value->is_string() && !runtime::is_blank(value->as_string())) {
            offer(trimmed(value->as_string()), MediaClass::Full);
        }
    }

    if (node.type == "media" || node.type == "media-player") {
        const runtime::PropReader read(node, *this);
        std::optional<std::string> source;
        if (node.type == "media") {
            source = runtime::media_node_source(*this, node, scope, core::JsonObject{});
        } else {
            // A player offers its still picture, `poster` before `cover`, and not its `src`.
            auto poster = read.raw_text("poster");
            if (!poster) poster = read.raw_text("cover");
            if (poster) source = std::string(*poster);
        }
        if (source) {
            // media_node_source has already resolved a media node's source. Resolving it again
            // would expand any `$` that came in with the resolved value.
            if (node.type != "media" && source->find('$') != std::string::npos) {
                *source = resolve_str(*source, scope);
            }
            offer(trimmed(*source), MediaClass::Full);
        }
        if (node.type == "media-player") {
            // A `tracks` key of another kind means no list: the player then reads no chapters.
            const core::JsonValue* tracks = read.json("tracks");
            if (!tracks) tracks = read.json("chapters");
            if (tracks && tracks->is_array()) {
                std::size_t n = 0;
                for (const auto& track : tracks->as_array()) {
                    // Counts every track looked at, with or without a picture, so only the first
                    // 16 are read.
                    if (n++ >= kMaxTracks) break;
                    const core::JsonValue* cover = track.find("cover");
                    // `poster` stands in only when the `cover` key is absent; a cover that isn't a
                    // string leaves the track without a picture.
                    if (cover == nullptr) cover = track.find("poster");
                    if (cover && cover->is_string())
                        offer(trimmed(cover->as_string()), MediaClass::Full);
                }
            }
        }
    } else if (node.type == "app-header" || node.type == "app-footer") {
        const core::JsonValue* brand = runtime::PropReader(node, *this).json("brand");
        if (brand && brand->is_object()) {
            // Both logos are offered, regardless of which one is on display.
            for (std::string_view key : {"logo", "logoDark"}) {
                if (auto logo = member_str(brand, key))
                    offer(runtime::brand_logo_source(*this, *logo, scope), MediaClass::Full);
            }
        }
    }

    if (node.children) {
        for (const auto& child : *node.children) walk_media_urls(child, scope, cached, out, seen);
    }
}

// Picks the source in order: a string `src` override written at run time, the node's own `src`,
// then the `src` prop. Nullopt means none of them gave a source, while a source that resolves to
// nothing comes back as an empty string.
std::optional<std::string> runtime::media_node_source(runtime::PageView store,
                                                      const VopJsonNode& node,
                                                      const core::JsonObject& state,
                                                      const core::JsonObject& args) {
    std::optional<std::string> source;
    // An override that isn't a string is passed over, and the node's own source applies.
    if (const auto* src = store.node_states().prop_override(node.id, "src");
        src && src->is_string()) {
        source = src->as_string();
    }
    if (!source && node.src) source = *node.src;
    if (!source) {
        if (auto src = runtime::PropReader(node, store).raw_text("src")) source = std::string(*src);
    }
    if (!source) return std::nullopt;
    return trimmed(store.resolve_str_with_args(*source, state, args));
}

// Resolves references in the logo against the given state, then trims, so spaces brought in by a
// resolved value go too.
std::string runtime::brand_logo_source(runtime::PageView store, std::string_view logo,
                                       const core::JsonObject& state) {
    return trimmed(store.resolve_str(logo, state));
}
