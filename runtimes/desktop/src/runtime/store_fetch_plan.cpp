// Which file-service results the page still needs, and which cached ones a write or an exec
// has made stale.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "runtime/hox_paths.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"

namespace {

// This is a plain prefix test, so "content", "content.body" and "contentType" all pass. A value
// that is not a string fails.
bool starts_with_content(const core::JsonValue& value) {
    return value.is_string() && value.as_string().starts_with("content");
}

// A null or non-object argument answers false, so callers can hand over an absent prop directly.
// Only the object's own member values are tested; nested objects are not entered.
bool any_value_starts_with_content(const core::JsonValue* object) {
    if (object == nullptr || !object->is_object()) return false;
    return std::ranges::any_of(object->as_object(),
                               [](const auto& member) { return starts_with_content(member.second); });
}

// A member `each` anywhere whose value is "content" or lies below it.
bool has_each_content(const core::JsonValue& value) {
    if (const auto* object = value.if_object()) {
        // An `each` that does not match does not end the search: the remaining members are still
        // tried, and every member value is descended into. Scalars fall through to false, which
        // ends the recursion.
        for (const auto& [key, member] : *object) {
            if (key == "each" && member.is_string() &&
                (member.as_string() == "content" || member.as_string().starts_with("content."))) {
                return true;
            }
            if (has_each_content(member)) return true;
        }
    } else if (const auto* array = value.if_array()) {
        for (const auto& item : *array) {
            if (has_each_content(item)) return true;
        }
    }
    return false;
}

// Serialises the list's children with role "item" to JSON text and looks at it in two ways: as
// text, for expressions that mention entry.content, then parsed, for `each` bindings. A list
// without such children reads nothing.
bool templates_read_content(const runtime::PropReader& list) {
    if (!list.node().children) return false;
    std::vector<const VopJsonNode*> items;
    for (const auto& child : *list.node().children) {
        if (list.of(child).raw_text("role") == "item") items.push_back(&child);
    }
    if (items.empty()) return false;
    std::string text;
    core::write_node_list(text, items);
    constexpr std::string_view needle = "entry.content";
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        const std::size_t after = at + needle.size();
        // The next character decides whether the name really ends here. "{entry.content|x}" and
        // "{entry.content.title}" match, while "entry.contentType" does not, and the search
        // resumes one character further on.
        if (after == text.size() || text[after] == '|' || text[after] == '}' || text[after] == '.') {
            return true;
        }
    }
    // If the text does not parse, the answer is false rather than an error.
    auto value = core::JsonValue::parse(text);
    return value && has_each_content(*value);
}

// Unlike the prefix tests above, this looks for "content" anywhere in the value, so a column key
// such as "meta.content" counts. Columns that are not objects are skipped.
bool columns_read_content(const core::JsonValue* columns) {
    if (columns == nullptr || !columns->is_array()) return false;
    constexpr std::array<std::string_view, 7> keys = {
        "key", "colorKey", "pillContextKey", "pillSenderKey", "pillReceiverKey", "symbol", "suffix"};
    for (const auto& column : columns->as_array()) {
        const auto* object = column.if_object();
        if (object == nullptr) continue;
        for (auto key : keys) {
            const auto* value = object->find(key);
            if (value && value->is_string() &&
                value->as_string().find("content") != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

// One reason is enough, so the checks run in turn and stop at the first that holds: bound fields,
// item templates, columns, then looks listed here as needing content.
bool explorer_needs_content(const runtime::PropReader& props) {
    if (any_value_starts_with_content(props.json("fields"))) return true;
    if (any_value_starts_with_content(props.json("transform"))) return true;
    if (const auto* field = props.json("templateField"); field && starts_with_content(*field)) {
        return true;
    }
    if (templates_read_content(props)) return true;
    if (columns_read_content(props.json("columns"))) return true;
    // `variant` is consulted only when `layout` is absent. With layout "grid" and variant
    // "slideshow", look is "grid", and only itemStyle can still answer true.
    auto look = props.raw_text("layout");
    if (!look) look = props.raw_text("variant");
    if (look == "paged-magazine" || look == "slideshow" || look == "flipboard") return true;
    return props.raw_text("itemStyle") == "card";
}

// "/" stays; other paths lose every trailing "/".
std::string normalise_written(std::string_view path) {
    // The root is returned early because the loop below would strip it to an empty string.
    // "/docs//" becomes "/docs".
    if (path == "/") return "/";
    while (path.ends_with('/')) path.remove_suffix(1);
    return std::string(path);
}

}  // namespace

// A linear search that keeps the order of first appearance. The page walk below uses a set for the
// same purpose.
void runtime::append_unique(std::vector<std::string>& out, std::string item) {
    if (std::ranges::find(out, item) == out.end()) out.push_back(std::move(item));
}

// The result is empty when access blocks the page or the current page is not in the bundle.
// Otherwise keys come out in walk order, each once.
std::vector<std::string> VopRuntimeStore::collect_uncached_hox_paths() const {
    std::vector<std::string> out;
    if (page_blocked_by_access()) return out;
    auto page = bundle_.pages.find(page_session_.current_page());
    if (page == bundle_.pages.end()) return out;
    // Only these nodes ask the file service; a page holding none of them is not walked.
    if (!active_page_node_types().holds_any(
            {"hox-list", "hox-stat", "hox-preview", "map", "photo-story"}))
        return out;
    StrSet seen;
    // The wrapper is walked first and shares `seen` with the page, so a key used by both is listed
    // once, at the wrapper's position.
    if (bundle_.wrapper && active_page_uses_wrapper()) walk_hox_paths(*bundle_.wrapper, out, seen);
    walk_hox_paths(page->second, out, seen);
    return out;
}

// Visits the node before its children and descends whatever the node's type. A key is added only
// if its path passes is_safe_hox_path and it is neither in flight nor already answered in the
// cache for its kind.
void VopRuntimeStore::walk_hox_paths(const VopJsonNode& node, std::vector<std::string>& out,
                                     StrSet& seen) const {
    auto add = [&](std::string item) {
        if (seen.insert(item).second) out.push_back(std::move(item));
    };
    if (node.type == "map" || node.type == "photo-story") {
        auto key = runtime::synthetic_exec_cache_key_for_space(
            *this, node, runtime::current_space(page_session_.url_params()));
        if (key && runtime::is_safe_hox_path(*key) &&
            !file_cache_.fetch_requested().contains(*key) &&
            !file_cache_.list_cache().contains(*key)) {
            add(std::move(*key));
        }
    } else if (node.type == "hox-list") {
        auto key = list_cache_key(node);
        // Only the safety check drops the cache suffix. The lookups use the full key, so
        // "/a#args=1" and "/a#args=2" count as separate fetches.
        if (key && runtime::is_safe_hox_path(runtime::strip_hox_cache_suffix(*key)) &&
            !file_cache_.fetch_requested().contains(*key) &&
            !file_cache_.list_cache().contains(*key)) {
            add(std::move(*key));
        }
    } else if (node.type == "hox-stat" || node.type == "hox-preview") {
        auto path = effective_src(node);
        // A failed stat leaves an empty entry in stat_cache, so it is not planned again here,
        // whereas a failed list leaves none and is.
        if (path && runtime::is_safe_hox_path(*path) &&
            !file_cache_.fetch_requested().contains(*path) &&
            !file_cache_.stat_cache().contains(*path)) {
            add(std::move(*path));
        }
    }
    if (node.children) {
        for (const auto& child : *node.children) walk_hox_paths(child, out, seen);
    }
}

bool VopRuntimeStore::list_needs_content_for_path(std::string_view key) const {
    auto page = bundle_.pages.find(page_session_.current_page());
    if (page == bundle_.pages.end()) return false;
    return runtime::walk_pred(page->second, [&](const VopJsonNode& node) {
               return node.type == "hox-list" && list_cache_key(node) == key &&
                      explorer_needs_content(runtime::PropReader(node, *this));
           }) != nullptr;
}

// Returns what to fetch after a write. The written path, its parent and the root become stale, and
// keys are compared without cache suffix or trailing slashes, so every "#args=" or "#opts="
// variant of those directories goes too.
std::vector<std::string> VopRuntimeStore::invalidate_explorer_write_caches(
    std::string_view written_path) {
    const std::string path = normalise_written(written_path);
    const std::array<std::string, 3> targets = {path, runtime::parent_hox_path(path), "/"};
    auto matches = [&](const std::string& key) {
        return std::ranges::find(targets,
                                 normalise_written(runtime::strip_hox_cache_suffix(key))) !=
               targets.end();
    };
    // Forgetting has to come before collecting, because collect_uncached_hox_paths skips keys that
    // are still cached or in flight. The previewed text needs its own call, since
    // forget_answers_if does not touch it.
    file_cache_.forget_answers_if(matches);
    file_cache_.forget_file_text(path);
    std::vector<std::string> out = collect_uncached_hox_paths();
    // The written path is returned even if no node on the page asks for it.
    if (runtime::is_safe_hox_path(path)) runtime::append_unique(out, path);
    return out;
}

// Collects the keys of the nodes named by id and of every hox-list whose `subscribe` is true,
// forgets their answers and returns them. Unlike collect_uncached_hox_paths, it includes keys that
// are cached or in flight.
std::vector<std::string> VopRuntimeStore::invalidate_and_resolve_reload_targets(
    const std::vector<std::string>& node_ids) {
    std::vector<std::string> items;
    auto page = bundle_.pages.find(page_session_.current_page());
    if (page == bundle_.pages.end()) return items;
    const VopJsonNode tree = page->second;
    runtime::walk_pred(tree, [&](const VopJsonNode& node) {
        const bool named = std::ranges::find(node_ids, node.id) != node_ids.end();
        const core::JsonValue* subscribe =
            node.type == "hox-list" ? runtime::PropReader(node, *this).json("subscribe") : nullptr;
        const bool subscribed = subscribe && *subscribe == core::JsonValue(true);
        if (named || subscribed) {
            auto item = node.type == "hox-list" ? list_cache_key(node) : effective_src(node);
            if (item && runtime::is_safe_hox_path(runtime::strip_hox_cache_suffix(*item))) {
                runtime::append_unique(items, std::move(*item));
            }
        }
        // Answering false for every node keeps the walk going past a hit, so the whole page is
        // covered.
        return false;
    });
    // Both the full key and its bare path are forgotten: for "/a#opts=1" that means "/a" as well.
    // Without a suffix the two are equal and the second pass finds nothing left.
    for (const auto& item : items) {
        for (const std::string& key : {item, std::string(runtime::strip_hox_cache_suffix(item))})
            file_cache_.forget_answers(key);
    }
    return items;
}
