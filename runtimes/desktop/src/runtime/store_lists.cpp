/*
 * Turns a list node into the cache key its entries are stored under, and turns such a key back
 * into the options to request. Both directions resolve `listOptions` through
 * resolve_exec_source_json, so a key can be matched by recomputing it for the lists of the page
 * and then of the wrapper. The chosen page and filters are left out of the key and enter only the
 * options. For that reason the setters here also forget the cached list after recording a choice.
 */
#include <algorithm>
#include <limits>

#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"

namespace {

// "$params.", "params." or "$urlParams." followed by a parameter name.
std::optional<std::string_view> param_reference(std::string_view text) {
    // The rest may be empty: "params." alone yields an empty name, not nullopt.
    for (std::string_view prefix : {"$params.", "params.", "$urlParams."}) {
        if (text.starts_with(prefix)) return text.substr(prefix.size());
    }
    return std::nullopt;
}

const core::JsonObject* exec_source_of(const VopRuntimeStore& store, const VopJsonNode& node) {
    const auto* v = runtime::PropReader(node, store).json("execSource");
    return v ? v->if_object() : nullptr;
}

// Two option objects with the same members in a different order must serialize to the same text,
// or one listing would be cached under two keys.
core::JsonObject sorted_by_key(const core::JsonObject& object) {
    std::vector<const core::JsonObject::Member*> members;
    for (const auto& m : object) members.push_back(&m);
    std::ranges::sort(members, [](auto* a, auto* b) { return a->first < b->first; });
    core::JsonObject out;
    for (const auto* m : members) out.insert_or_assign(m->first, m->second);
    return out;
}

const VopJsonNode* find_list_with_key(const VopRuntimeStore& store, const VopJsonNode& node,
                                      std::string_view key) {
    // Lists with an object `execSource` are passed over, so their keys never lead to list options.
    // The search goes parent first, then children in order, and the first match wins when several
    // lists share a key.
    if (node.type == "hox-list" && exec_source_of(store, node) == nullptr &&
        store.list_cache_key(node) == key) {
        return &node;
    }
    if (node.children) {
        for (const auto& child : *node.children) {
            if (const auto* found = find_list_with_key(store, child, key)) return found;
        }
    }
    return nullptr;
}

}  // namespace

// Rebuilds objects and arrays member by member and resolves only strings; numbers, booleans and
// null come back as they are.
core::JsonValue VopRuntimeStore::resolve_exec_source_json(const core::JsonValue& value) const {
    if (const auto* object = value.if_object()) {
        core::JsonObject out;
        for (const auto& [key, member] : *object) {
            out.insert_or_assign(key, resolve_exec_source_json(member));
        }
        return out;
    }
    if (const auto* array = value.if_array()) {
        core::JsonArray out;
        out.reserve(array->size());
        for (const auto& element : *array) out.push_back(resolve_exec_source_json(element));
        return out;
    }
    const auto* text = value.if_string();
    if (!text) return value;
    std::string_view t = runtime::trim_unicode_whitespace(*text);
    // Unwraps one `${...}` pair: "${ params.id }" becomes "params.id", which is then looked up as
    // a page parameter.
    if (t.starts_with("${") && t.size() > 2 && t.ends_with('}')) {
        t = runtime::trim_unicode_whitespace(t.substr(2, t.size() - 3));
    }
    if (auto name = param_reference(t)) {
        const auto* param = page_session_.url_params().find(*name);
        // A parameter the page was not given resolves to an empty string, not to the reference
        // text.
        return param ? *param : core::JsonValue("");
    }
    // Other text is resolved against the page root's state, not the state near the node, so a key
    // doesn't depend on where the list sits. Text without a `$` is returned untrimmed.
    if (text->find('$') == std::string::npos) return value;
    return resolve_str(*text, page_root_state());
}

std::optional<std::string> VopRuntimeStore::list_cache_key(const VopJsonNode& node) const {
    auto path = effective_src(node);
    if (!path) return std::nullopt;
    // A list without props may still be given options or an exec source at run time.
    const runtime::PropReader read(node, *this);
    if (!node.props && !read.overridden()) return path;
    if (const auto* v = read.json("execSource"); const auto* exec = v ? v->if_object() : nullptr) {
        const auto* exec_path = exec->find("path");
        const auto* args = exec->find("args");
        // The args join the key only when the exec path equals the list's own path and there is at
        // least one arg; otherwise the plain path is the key.
        if (exec_path && exec_path->is_string() && exec_path->as_string() == *path && args &&
            args->if_object() && !args->as_object().empty()) {
            return *path + "#args=" + resolve_exec_source_json(*args).to_string();
        }
        return path;
    }
    core::JsonObject options;
    if (const auto* list_options = read.json("listOptions")) {
        if (const auto* object = list_options->if_object()) {
            for (const auto& [key, value] : *object) {
                options.insert_or_assign(key, resolve_exec_source_json(value));
            }
        }
    }
    // Only a true value enters the key. A list without options that hides hidden entries keeps its
    // bare path as key.
    if (runtime::node_shows_hidden(node, *this)) options.insert_or_assign("showHidden", true);
    if (options.empty()) return path;
    return *path + "#opts=" + core::JsonValue(sorted_by_key(options)).to_string();
}

// The fallback is used when the id names no node, names a node of another type, or the list has no
// source path.
std::string VopRuntimeStore::list_key_for_control(std::string_view list_id,
                                                  std::string_view fallback) const {
    if (const auto* node = find_node_by_id(list_id); node && node->type == "hox-list") {
        if (auto key = list_cache_key(*node)) return *key;
    }
    return std::string(fallback);
}

std::optional<core::JsonObject> VopRuntimeStore::list_options_for_path(std::string_view key) const {
    const VopJsonNode* match = nullptr;
    if (const auto* root = active_page_root()) match = find_list_with_key(*this, *root, key);
    // The wrapper is searched only after the page. A page missing from the manifest still counts
    // as wrapped.
    if (!match && bundle_.wrapper) {
        auto entry = bundle_.manifest.pages.find(page_session_.current_page());
        bool wrapper_off = entry != bundle_.manifest.pages.end() && entry->second.wrapper == false;
        if (!wrapper_off) match = find_list_with_key(*this, *bundle_.wrapper, key);
    }
    if (!match) return std::nullopt;
    const VopJsonNode& node = *match;
    core::JsonObject options;
    const runtime::PropReader read(node, *this);
    if (const auto* list_options = read.json("listOptions")) {
        if (const auto* object = list_options->if_object()) {
            for (const auto& [k, value] : *object) {
                options.insert_or_assign(k, resolve_exec_source_json(value));
            }
        }
    }
    // Set after `listOptions`, so the node's own answer replaces a `showHidden` given there.
    // Unlike in the cache key, false is written out too.
    options.insert_or_assign("showHidden", runtime::node_shows_hidden(node, *this));

    std::vector<std::string_view> allowed;
    if (const auto* filters = read.json("serverFilters"); filters && filters->if_array()) {
        for (const auto& f : filters->as_array()) {
            const auto* k = f.find("key");
            if (k && k->is_string() && !k->as_string().empty()) allowed.push_back(k->as_string());
        }
    }
    // Chosen filters are sent only if `serverFilters` names them; without that list none are. An
    // empty choice is skipped, which leaves a `listOptions` value of the same name standing.
    if (auto chosen = list_controls_.filters().find(node.id);
        !allowed.empty() && chosen != list_controls_.filters().end()) {
        for (const auto& [name, value] : chosen->second) {
            if (std::ranges::find(allowed, name) == allowed.end()) continue;
            if (value.if_string() && value.as_string().empty()) continue;
            options.insert_or_assign(name, value);
        }
    }
    if (runtime::PropReader(node, *this).raw_text("pagination") == "manual") {
        // The page size defaults to 24 and is held within 1 to 96, so a size of 0 becomes 1. The
        // lower bound also keeps the division below from dividing by zero.
        std::uint64_t limit = std::clamp<std::uint64_t>(
            runtime::PropReader(node, *this).index("pageSize").value_or(24), 1, 96);
        std::uint64_t index = list_controls_.page(node.id);
        constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
        // Page 3 at 24 per page starts at offset 72. A product that would overflow becomes the
        // largest value instead of wrapping to an early offset.
        std::uint64_t offset = index > kMax / limit ? kMax : index * limit;
        options.insert_or_assign("limit", limit);
        options.insert_or_assign("offset", offset);
    }
    return options;
}

std::string VopRuntimeStore::set_list_page(std::string_view list_id, std::string_view fallback,
                                           std::uint64_t page) {
    std::string key = list_key_for_control(list_id, fallback);
    list_controls_.set_page(std::string(list_id), page);
    // The key is the same for every page, so without this the entries of the previous page would
    // still be found under it. The key is returned so the caller knows which listing was dropped.
    file_cache_.forget_list(key);
    return key;
}

std::string VopRuntimeStore::set_list_filter(std::string_view list_id, std::string_view fallback,
                                             std::string_view name, std::string_view value) {
    std::string key = list_key_for_control(list_id, fallback);
    list_controls_.set_filter(std::string(list_id), std::string(name), std::string(value));
    // As with a page change, the filter isn't part of the key, so entries fetched under the old
    // filter have to go.
    file_cache_.forget_list(key);
    return key;
}

// The search text lives in a state entry of its own, keyed from the list id. A missing or
// non-string value reads as no search.
std::string VopRuntimeStore::list_search_query(std::string_view list_id) const {
    const core::JsonObject* own =
        node_states_.own_state(runtime::state_key::list_search_key(list_id));
    const auto* v = own ? own->find("value") : nullptr;
    return v && v->is_string() ? v->as_string() : std::string();
}

bool VopRuntimeStore::is_list_mkdir_open(std::string_view node_id) const {
    const core::JsonObject* own = node_states_.own_state(std::string(node_id));
    const auto* v = own ? own->find(runtime::state_key::kMkdirOpen) : nullptr;
    // Only a stored boolean true counts as open; a missing state or a value of another kind reads
    // as closed.
    return v && v->if_bool() && v->as_bool();
}
