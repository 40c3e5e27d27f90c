/*
 * Forwards each call to a function pointer held in one shared table, or gives a plain answer when
 * that pointer is unset. Modules fill the table through outside_links() before the calls are made,
 * and each call looks its pointer up afresh. Navigation uses two of these in sequence: one turns a
 * target into a page id, the other makes sure the bundle holds that page, adding a generated one
 * to the store if needed.
 */
#include "runtime/store_outside.hpp"

#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

// The table is built on the first call and lives until the program ends, so installers may run
// during start-up in any order.
OutsideLinks& outside_links() {
    static OutsideLinks links;
    return links;
}

VopJsonNode build_sign_in_card(std::string_view locale, const std::string* app_title,
                               const std::vector<std::string>& locales, bool in_wrapper) {
    if (auto* build = outside_links().sign_in_card) {
        return build(locale, app_title, locales, in_wrapper);
    }
    VopJsonNode node;
    node.type = "page";
    return node;
}

bool is_valid_voice_target(const VopRuntimeStore& store, std::string_view source_id,
                           std::string_view target_id) {
    if (auto* check = outside_links().voice_target) return check(store, source_id, target_id);
    return false;
}

// An installed resolver decides alone; its empty answer does not lead to the bundle lookup below.
std::optional<std::string> resolve_site_or_app_nav_target(PageView store, std::string_view target) {
    if (auto* resolve = outside_links().site_nav_target) return resolve(store, target);
    std::string_view text = trim_unicode_whitespace(target);
    // Cuts at the first "?" or "#", or keeps the whole text when neither occurs. " /files?x=1#top
    // " is trimmed, cut to "/files" and then stripped to "files". Text such as "/" ends up empty
    // and names no page.
    text = text.substr(0, text.find_first_of("?#"));
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    if (text.empty() || !store.bundle().pages.contains(std::string(text))) return std::nullopt;
    return std::string(text);
}

bool ensure_site_page_materialized(VopRuntimeStore& store, std::string_view page_id) {
    std::string id(page_id);
    // A page already in the bundle is never built again, so this can be called before every
    // navigation.
    if (store.bundle().pages.contains(id)) return true;
    auto* build = outside_links().site_page;
    if (!build) return false;
    auto page = build(store, page_id);
    if (!page) return false;
    // The generated parts are moved into the store, so `page` must not be read afterwards. The
    // entry is stored under the requested id, which is the one callers look up next.
    store.add_generated_page(std::move(id), std::move(page->ref), std::move(page->tree),
                             std::move(page->texts));
    return true;
}

bool is_safe_site_media_url(std::string_view url) {
    if (auto* check = outside_links().site_media_url) return check(url);
    return false;
}

std::optional<std::string> synthetic_exec_cache_key_for_space(PageView store,
                                                              const VopJsonNode& node,
                                                              std::string_view space) {
    if (auto* key = outside_links().studio_exec_key) return key(store, node, space);
    return std::nullopt;
}

std::vector<HoxEntry> filter_and_sort_list_entries(PageView store, const VopJsonNode& node,
                                                   const core::JsonObject& scope,
                                                   const std::vector<HoxEntry>& entries) {
    if (auto* order = outside_links().studio_entries) return order(store, node, scope, entries);
    // Returns a copy in the given order, so the caller's entries are not touched.
    return entries;
}

std::vector<std::string> collect_studio_media_urls(PageView store, const VopJsonNode& node,
                                                   const core::JsonObject& scope) {
    if (auto* collect = outside_links().studio_media) return collect(store, node, scope);
    return {};
}

std::optional<std::pair<float, std::string>> slippy_map_island(PageView store,
                                                               const VopJsonNode& node,
                                                               const core::JsonObject& scope,
                                                               const core::JsonObject& args,
                                                               const VopTheme& theme) {
    // The installed function may also answer none for a node, which callers cannot tell from
    // having no function installed.
    if (auto* island = outside_links().map_island) return island(store, node, scope, args, theme);
    return std::nullopt;
}

bool is_editorial_story_modal_active(PageView store, const core::JsonObject& scope) {
    if (auto* active = outside_links().story_modal_active) return active(store, scope);
    return false;
}

}  // namespace runtime
