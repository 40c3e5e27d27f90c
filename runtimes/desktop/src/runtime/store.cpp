#include "runtime/store.hpp"

#include <algorithm>
#include <charconv>

#include "core/expr.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

void overlay_object(core::JsonObject& base, const core::JsonObject& over) {
    for (const auto& [key, value] : over) base.insert_or_assign(key, value);
}

std::optional<std::uint64_t> parse_plus_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace runtime

namespace {

std::string pick_start_page(const VopAppBundle& bundle, std::optional<std::string_view> requested) {
    const auto& pages = bundle.pages;
    if (requested && pages.contains(std::string(*requested))) return std::string(*requested);
    const std::string& fallback = bundle.manifest.default_page;
    if (pages.empty() || pages.contains(fallback)) return fallback;
    if (pages.contains("files")) return "files";
    // Byte order: a prefix sorts before the longer id.
    const std::string* smallest = nullptr;
    for (const auto& [id, tree] : pages) {
        if (!smallest || id < *smallest) smallest = &id;
    }
    return *smallest;
}

const VopJsonNode* find_in_tree(const VopJsonNode& node, std::string_view id) {
    if (node.id == id) return &node;
    if (node.children) {
        for (const auto& child : *node.children) {
            if (auto* found = find_in_tree(child, id)) return found;
        }
    }
    return nullptr;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::ranges::any_of(prefixes, [&](std::string_view p) { return text.starts_with(p); });
}

}  // namespace

VopRuntimeStore::VopRuntimeStore(VopAppBundle bundle_in, std::optional<std::string_view> requested,
                                 runtime::StoreEnv env_in)
    : bundle_(std::move(bundle_in)),
      page_session_(pick_start_page(bundle_, requested), bundle_.manifest.locales.empty()
                                                             ? std::string("en")
                                                             : bundle_.manifest.locales.front()),
      env_(std::move(env_in)),
      view_tables_(env_.new_scroll_handle) {
    const auto& manifest = bundle_.manifest;
    page_chrome_.set_dark(
        !(manifest.mode && (*manifest.mode == "light" || *manifest.mode == "system")));
    chat_dock_.select_channel(manifest.context_chat ? manifest.context_chat->resolve_channel_slug(
                                                          page_session_.current_page())
                                                    : std::string("feedback"));
}

const VopJsonNode* VopRuntimeStore::active_page_root() const {
    auto it = bundle_.pages.find(page_session_.current_page());
    return it == bundle_.pages.end() ? nullptr : &it->second;
}

const runtime::PageNodeTypes& VopRuntimeStore::active_page_node_types() const {
    const VopJsonNode* root = active_page_root();
    if (!node_types_.types || node_types_.root != root ||
        node_types_.trees_generation != trees_generation_) {
        runtime::PageNodeTypes types;
        if (root) types.add(*root);
        if (bundle_.wrapper) types.add(*bundle_.wrapper);
        types.add_texts(bundle_.locales);
        node_types_.types = std::move(types);
        node_types_.root = root;
        node_types_.trees_generation = trees_generation_;
    }
    return *node_types_.types;
}

const VopJsonNode* VopRuntimeStore::find_node_by_id(std::string_view id) const {
    if (const auto* root = active_page_root()) {
        if (const auto* found = find_in_tree(*root, id)) return found;
    }
    if (bundle_.wrapper) return find_in_tree(*bundle_.wrapper, id);
    return nullptr;
}

core::JsonObject VopRuntimeStore::effective_state(const VopJsonNode& node) const {
    core::JsonObject state = node.state.value_or(core::JsonObject{});
    if (const core::JsonObject* own = node_states_.own_state(node.id))
        runtime::overlay_object(state, *own);
    return state;
}

core::JsonObject VopRuntimeStore::page_root_state() const {
    const auto* root = active_page_root();
    return root ? effective_state(*root) : core::JsonObject{};
}

std::optional<std::string> VopRuntimeStore::effective_src(const VopJsonNode& node) const {
    bool overridden = false;
    std::string raw;
    if (const auto* over = node_states_.src_override(node.id)) {
        raw = *over;
        overridden = true;
    } else if (node.src) {
        raw = *node.src;
    } else if (auto prop = runtime::PropReader(node, *this).raw_text("src")) {
        raw = std::string(*prop);
    } else {
        return std::nullopt;
    }
    std::string path(runtime::trim_unicode_whitespace(raw));
    if (path.empty()) return path;
    if (!path.starts_with('/')) {
        if (starts_with_any(path,
                            {"http://", "https://", "data:image/", "vop-site-media://", "$"})) {
            return path;
        }
        std::string_view rel = path;
        if (rel.starts_with("./")) rel.remove_prefix(2);
        path = (rel == "data" || rel.starts_with("data/")) ? "/packages/" + std::string(rel)
                                                           : "/" + std::string(rel);
    }
    if (!overridden && runtime::PropReader(node, *this).raw_text("bootTarget") == "doc" &&
        (path == "/spaces/default" || path.starts_with("/spaces/default/"))) {
        std::string space = "default";
        if (const auto* param = page_session_.url_params().find("spaceId");
            param && param->is_string()) {
            auto trimmed = runtime::trim_unicode_whitespace(param->as_string());
            if (runtime::is_valid_space_id(trimmed)) space = std::string(trimmed);
        }
        if (space != "default") {
            path = "/spaces/" + space + path.substr(std::string_view("/spaces/default").size());
        }
    }
    if (!path.starts_with('/') || path.starts_with("/api/")) return path;
    std::optional<std::string_view> root;
    if (auto r = runtime::PropReader(node, *this).raw_text("root")) root = *r;
    return runtime::confine_to_hox_root(path, root);
}

std::string VopRuntimeStore::resolve_str(std::string_view text,
                                         const core::JsonObject& state) const {
    core::JsonObject scope;
    if (!page_session_.url_params().empty())
        scope.insert_or_assign(std::string(core::scope_key::kParams), page_session_.url_params());
    return core::resolve_vop_string(text, page_session_.locale(), bundle_.locales, state,
                                    page_session_.session(), scope);
}

std::string VopRuntimeStore::resolve_str_with_args(std::string_view text,
                                                   const core::JsonObject& state,
                                                   const core::JsonObject& args) const {
    // Without a '$' there is nothing to resolve, and the scope need not be copied to say so.
    if (text.find('$') == std::string_view::npos) return std::string(text);
    if (page_session_.url_params().empty() || args.contains(core::scope_key::kParams)) {
        return core::resolve_vop_string(text, page_session_.locale(), bundle_.locales, state,
                                        page_session_.session(), args);
    }
    core::JsonObject scope = args;
    scope.insert_or_assign(std::string(core::scope_key::kParams), page_session_.url_params());
    return core::resolve_vop_string(text, page_session_.locale(), bundle_.locales, state,
                                    page_session_.session(), scope);
}

void VopRuntimeStore::add_generated_page(std::string id, VopPageRef ref, VopJsonNode tree,
                                         VopLocaleTables texts) {
    for (auto& [locale, table] : texts)
        for (auto& [key, text] : table)
            bundle_.locales[locale].insert_or_assign(key, std::move(text));
    bundle_.manifest.pages.insert_or_assign(id, std::move(ref));
    bundle_.pages.insert_or_assign(std::move(id), std::move(tree));
    ++trees_generation_;
}
