// Lists filled by a file-service exec: the exec source a list key stands for, with its
// arguments completed from the page (boot target, server filters, paging), and the cursor
// chain kept from the replies' paging headers.

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "runtime/hox_paths.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/unicode_text.hpp"

namespace {

// A member of the wrong type counts as absent, while an empty string is returned as a value.
std::optional<std::string> string_member(const core::JsonObject& object, std::string_view key) {
    const auto* value = object.find(key);
    return value && value->is_string() ? std::optional<std::string>(value->as_string())
                                       : std::nullopt;
}

HoxExecSource exec_source_from(const core::JsonObject& spec, std::string path) {
    HoxExecSource source;
    source.path = std::move(path);
    // Missing arguments become an empty object, which lets the later steps add paths, filters and
    // paging to it.
    source.args = spec.contains("args") ? *spec.find("args") : core::JsonValue(core::JsonObject{});
    source.entries_field = string_member(spec, "entriesField");
    source.result_field = string_member(spec, "resultField");
    source.key_field = string_member(spec, "key");
    // A prepare path that fails the check is dropped and the source goes on without a prepare
    // step; the main path is checked by find_exec_source, which rejects the source instead.
    if (auto prepare = string_member(spec, "prepare"); prepare && runtime::is_safe_hox_path(*prepare)) {
        source.prepare = std::move(prepare);
    }
    if (const auto* optional = spec.find("prepareOptional"); optional && optional->is_bool()) {
        source.prepare_optional = optional->as_bool();
    }
    if (const auto* keys = spec.find("optionKeys"); keys && keys->is_array()) {
        for (const auto& key : keys->as_array()) {
            if (key.is_string() && !key.as_string().empty()) source.option_keys.push_back(key.as_string());
        }
    }
    source.label_field = string_member(spec, "labelField");
    source.fallback_label = string_member(spec, "fallbackLabel");
    source.url_field = string_member(spec, "urlField");
    return source;
}

// A '$' means a reference is still unresolved, so such a value does not count as a space.
bool has_valid_space(const core::JsonObject& args, std::string_view key) {
    const auto* value = args.find(key);
    return value && value->is_string() && runtime::is_valid_space_id(value->as_string()) &&
           value->as_string().find('$') == std::string::npos;
}

}  // namespace

// Answers none when no page is active, when a plain list shows the same key, or when no node on
// the page yields a usable source for it.
std::optional<HoxExecSource> VopRuntimeStore::exec_source_for_path(std::string_view key) const {
    const VopJsonNode* root = active_page_root();
    if (!root) return std::nullopt;
    // An explorer that lists the same key without a query of its own (the photo library beside
    // the studios that query its view a page at a time) has it listed whole, as it shows it.
    const auto plain_list = [&](const VopJsonNode& node) {
        return node.type == "hox-list" && !runtime::PropReader(node, *this).has("execSource") &&
               list_cache_key(node) == key;
    };
    if (runtime::walk_pred(*root, plain_list)) return std::nullopt;
    return find_exec_source(*root, key);
}

// Searches depth first and returns the first node that owns the key and has a usable path. It then
// completes the arguments in a fixed order: resolved references, boot target, the user's filters,
// paging. Later steps overwrite earlier ones, so paging has the last word on limit, cursor and
// offset.
std::optional<HoxExecSource> VopRuntimeStore::find_exec_source(const VopJsonNode& node,
                                                               std::string_view key) const {
    const std::string space = runtime::current_space(page_session_.url_params());
    // A node owns the key either as a list cached under it or through the synthetic key it gets
    // for the current space.
    const bool owns = (node.type == "hox-list" && list_cache_key(node) == key) ||
                      runtime::synthetic_exec_cache_key_for_space(*this, node, space) == key;
    const core::JsonValue* spec_value =
        owns ? runtime::PropReader(node, *this).json("execSource") : nullptr;
    const core::JsonObject* spec = spec_value ? spec_value->if_object() : nullptr;
    auto path = spec ? string_member(*spec, "path") : std::nullopt;
    // An owner without a usable path does not end the search; its children are still tried.
    if (!path || !runtime::is_safe_hox_path(*path)) {
        if (node.children) {
            for (const auto& child : *node.children) {
                if (auto found = find_exec_source(child, key)) return found;
            }
        }
        return std::nullopt;
    }

    HoxExecSource source = exec_source_from(*spec, std::move(*path));
    // References are resolved before the checks below, which look for a '$' left over in the
    // result.
    source.args = resolve_exec_source_json(source.args);
    core::JsonObject* args = source.args.if_object();
    // Arguments that are not an object have no members to complete, so boot target, filters and
    // paging are skipped.
    if (args == nullptr) return source;

    if (runtime::PropReader(node, *this).raw_text("bootTarget") == "loc" &&
        source.path.starts_with("/spaces/")) {
        const auto* at = args->find("path");
        // A path already resolved under /spaces/ is kept. Anything else is replaced by the current
        // space's views, so for space "demo" it becomes "/spaces/demo/views".
        if (!(at && at->is_string() && at->as_string().starts_with("/spaces/") &&
              at->as_string().find('$') == std::string::npos)) {
            args->insert_or_assign("path", core::JsonValue("/spaces/" + space + "/views"));
        }
        if (source.path == "/spaces/.actions/query-view" && !has_valid_space(*args, "spaceId")) {
            args->insert_or_assign("spaceId", core::JsonValue(space));
        }
    }

    // Only names the node declares may reach the exec, through its server filters or its option
    // keys. Filter values under other names are ignored.
    std::vector<std::string> allowed;
    if (const auto* filters = runtime::PropReader(node, *this).json("serverFilters");
        filters && filters->is_array()) {
        for (const auto& filter : filters->as_array()) {
            const auto* name = filter.find("key");
            if (name && name->is_string() && !name->as_string().empty()) allowed.push_back(name->as_string());
        }
    }
    for (const auto& option : source.option_keys) {
        // These two belong to paging, so listing them as option keys does not open them to the
        // user's filters.
        if (option != "limit" && option != "cursor") allowed.push_back(option);
    }
    if (auto filters = list_controls_.filters().find(node.id);
        filters != list_controls_.filters().end() && !filters->second.empty() && !allowed.empty()) {
        for (const auto& [name, value] : filters->second) {
            if (std::ranges::find(allowed, name) == allowed.end()) continue;
            // An empty choice removes the argument, including a default from the spec, instead of
            // sending a blank value.
            if (value.is_string() && value.as_string().empty()) {
                args->erase(name);
            } else {
                args->insert_or_assign(name, value);
            }
        }
    }

    if (runtime::PropReader(node, *this).raw_text("pagination") == "manual") {
        // Without a pageSize the limit is 24; a pageSize of 0 becomes 1 and 200 becomes 96. The
        // lower bound also keeps the division below from dividing by zero.
        const std::uint64_t limit = std::clamp<std::uint64_t>(
            runtime::PropReader(node, *this).index("pageSize").value_or(24), 1, 96);
        args->insert_or_assign("limit", core::JsonValue(limit));
        const std::uint64_t page = list_controls_.page(node.id);
        const std::string* cursor = list_controls_.cursor(node.id, page);
        // The first page starts from the beginning, so a cursor or offset from the spec must go.
        if (page == 0) {
            args->erase("cursor");
            args->erase("offset");
        } else if (cursor) {
            args->insert_or_assign("cursor", core::JsonValue(*cursor));
            args->erase("offset");
        } else {
            // No cursor is known for this page, so it is reached by count: page 3 with limit 24
            // starts at offset 72. Cursor and offset are never left in the arguments together
            // here.
            args->erase("cursor");
            // Tests by division before multiplying, so a huge page number gives the largest offset
            // instead of wrapping round to a small one.
            const std::uint64_t offset = page > std::numeric_limits<std::uint64_t>::max() / limit
                                             ? std::numeric_limits<std::uint64_t>::max()
                                             : page * limit;
            args->insert_or_assign("offset", core::JsonValue(offset));
        }
    }
    return source;
}

void VopRuntimeStore::record_exec_page_header(std::string_view key,
                                              const std::optional<core::JsonObject>& header) {
    // Several lists can share one cache key, and each keeps its own cursor chain by node id, so
    // all their ids are gathered.
    std::vector<std::string> ids;
    if (const VopJsonNode* root = active_page_root()) {
        runtime::walk_pred(*root, [&](const VopJsonNode& node) {
            if (node.type == "hox-list" && !node.id.empty() && list_cache_key(node) == key) {
                ids.push_back(node.id);
            }
            // Returning false keeps the walk going past a match.
            return false;
        });
    }
    std::optional<std::string> next;
    if (header) {
        const auto* value = header->find("nextCursor");
        // The plain "cursor" member is read only when "nextCursor" is absent; a blank "nextCursor"
        // does not fall back to it and means no next page is known.
        if (value == nullptr) value = header->find("cursor");
        if (value && value->is_string() && !runtime::is_blank(value->as_string())) {
            next = std::string(runtime::trim_unicode_whitespace(value->as_string()));
        }
    }
    // A missing cursor is recorded too, as none, so the list controls hear of every reply.
    for (const auto& id : ids) list_controls_.record_next_cursor(id, next);
    // The header is kept under the key even when no list on the active page uses it.
    file_cache_.keep_exec_page_header(key, header);
}
