/*
 * Walks the active page's node tree and turns nodes that ask for outside data into plain request
 * lists: polls, property bindings and acquire-from requests. Each collector returns an empty list
 * when there is no active root or its own gate is shut. Parents are visited before children, so
 * results come in tree order. Nothing here writes to the store; its caches are only consulted.
 */
#include <functional>

#include "core/vop_node.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace {

void each_node(const VopJsonNode& node, const std::function<void(const VopJsonNode&)>& visit) {
    visit(node);
    if (node.children) {
        for (const auto& child : *node.children) each_node(child, visit);
    }
}

// Whitespace-only text counts as absent, so a caller's value_or default applies to a blank prop as
// well as a missing one.
std::optional<std::string> trimmed_prop(const runtime::PropReader& read, std::string_view key) {
    auto v = read.raw_text(key);
    if (!v) return std::nullopt;
    auto t = runtime::trim_unicode_whitespace(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

}  // namespace

std::vector<PollConfig> VopRuntimeStore::collect_auth_polls() const {
    std::vector<PollConfig> out;
    const VopJsonNode* root = active_page_root();
    if (!page_session_.auth_capabilities() || !root ||
        !active_page_node_types().holds("auto-fire"))
        return out;
    each_node(*root, [&](const VopJsonNode& node) {
        // The cap counts accepted configs, not nodes: an auto-fire node whose props give no config
        // takes up no slot. Once three are held, the walk runs on but adds nothing.
        if (out.size() >= 3 || node.type != "auto-fire" || node.id.empty()) return;
        core::JsonObject room;
        const core::JsonObject* props = runtime::PropReader(node, *this).all_in_force(room);
        if (!props) return;
        if (auto config = PollConfig::from_props(node.id, *props)) out.push_back(std::move(*config));
    });
    return out;
}

std::vector<PropBindSpec> VopRuntimeStore::collect_prop_bind_specs() const {
    std::vector<PropBindSpec> out;
    const VopJsonNode* root = active_page_root();
    if (!root || page_blocked_by_access()) return out;
    each_node(*root, [&](const VopJsonNode& node) {
        if (node.id.empty()) return;
        if (node.prop_bind) {
            for (const auto& [name, source] : *node.prop_bind) {
                std::string_view prop = name;
                // Both spellings name the same prop: "props.label" and "label" each give "label",
                // while a bare "props." leaves nothing and is skipped.
                if (prop.starts_with("props.")) prop.remove_prefix(6);
                if (prop.empty() || !runtime::is_safe_hox_path(source)) continue;
                out.push_back({node.id, std::string(prop), source});
            }
        }
        if (node.type == "text" && node.src && runtime::is_safe_hox_path(*node.src))
            out.push_back({node.id, std::string(runtime::state_key::kSrcText), *node.src});
    });
    return out;
}

std::optional<AcquireFromSpec> runtime::acquire_from_spec(const VopJsonNode& node,
                                                          PageView store) {
    const PropReader read(node, store);
    std::string param = trimmed_prop(read, "param").value_or("from");
    std::string action = trimmed_prop(read, "action").value_or("/dev/web/.actions/acquire-from");
    const auto& locale = store.page_session().locale();
    auto raw = store.page_session().url_params().find(param);
    if (!raw || !raw->is_string()) return std::nullopt;
    std::string value(runtime::trim_unicode_whitespace(raw->as_string()));
    if (value.empty() || runtime::has_control_char(value)) return std::nullopt;
    // The locale is part of the key, so one value is requested separately per language. With the
    // default props, a value of " abc " and locale "en", the key is
    // "/dev/web/.actions/acquire-from|from|abc|en". It has to be built before the strings are
    // moved out below.
    std::string key = action + "|" + param + "|" + value + "|" + std::string(locale);
    return AcquireFromSpec{std::move(key), std::move(action), std::move(param), std::move(value)};
}

std::vector<AcquireFromSpec> VopRuntimeStore::collect_uncached_acquire_from_specs() const {
    std::vector<AcquireFromSpec> out;
    const VopJsonNode* root = active_page_root();
    if (!root || page_blocked_by_access() || !active_page_node_types().holds("acquire-from"))
        return out;
    each_node(*root, [&](const VopJsonNode& node) {
        if (node.type != "acquire-from") return;
        auto spec = runtime::acquire_from_spec(node, *this);
        if (!spec || !runtime::is_safe_hox_path(spec->action)) return;
        if (file_cache_.acquire_cache().contains(spec->key) ||
            file_cache_.fetch_requested().contains(spec->key))
            return;
        // Neither cache set knows the specs found earlier in this same walk, so a second node with
        // an equal key is caught here and only the first is kept.
        for (const auto& listed : out) {
            if (listed.key == spec->key) return;
        }
        out.push_back(std::move(*spec));
    });
    return out;
}
