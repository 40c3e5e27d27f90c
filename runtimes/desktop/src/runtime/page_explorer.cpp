/*
 * Rewrites a page's node tree in place so that its file-explorer nodes obey the page's `explorer`
 * object. The root is normalized and judged once, then one recursive walk carries it and the two
 * flags down to each node. Explorer nodes get their source and `root` prop confined first, then
 * the show-hidden and read-only props; other nodes are only passed through.
 */
#include "runtime/page_explorer.hpp"

#include "core/vop_node.hpp"
#include "core/unicode_text.hpp"

namespace runtime {

namespace {

using core::JsonObject;
using core::JsonValue;

// The explorer's path guards refuse an empty root as a floor, so every path confined to it is
// empty and refused: a node with this root shows nothing and can change nothing.
constexpr const char* kConfinedToNothing = "";

constexpr std::string_view kWriteActions[] = {"upload", "uploadFolder", "mkdir",
                                              "delete", "rename",       "move"};

bool is_write_action(const JsonValue& action) {
    const std::string* name = action.if_string();
    if (!name) return false;
    for (auto write : kWriteActions) {
        if (*name == write) return true;
    }
    return false;
}

bool is_explorer_type(std::string_view type) {
    return type == "hox-list" || type == "hox-stat" || type == "hox-preview";
}

// Expects a root that already starts and ends with "/", as explorer_root_from makes it. For
// "/docs/a/" the segments tested are "docs" and "a"; "/docs//a/" fails on the empty one between
// them.
bool has_clean_segments(std::string_view root) {
    // Between the leading and the trailing "/".
    std::string_view inner = root.substr(1, root.size() - 2);
    // The bare "/" has no segments; without this exit its empty inner text would count as an empty
    // segment and be refused.
    if (root.size() == 1) return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = inner.find('/', start);
        const std::string_view segment =
            inner.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Updates a `src` prop only where one exists, so field and prop agree. The props must be present,
// which walk ensures beforehand.
void set_source(VopJsonNode& node, const std::string& source) {
    node.src = source;
    if (node.props->contains("src")) node.props->insert_or_assign("src", source);
}

void confine_source(VopJsonNode& node, const ExplorerRoot& root) {
    if (root.kind == ExplorerRoot::Kind::Refused) {
        set_source(node, kConfinedToNothing);
        node.props->insert_or_assign("root", kConfinedToNothing);
        return;
    }
    if (root.kind != ExplorerRoot::Kind::Clean || root.path == "/") return;
    // Without the trailing "/", the folder itself also matches: for root "/docs/", both "/docs"
    // and "/docs/a" are inside, while "/docs2" is not, since the next character must be "/".
    std::string_view bare = root.path;
    while (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
    // A node naming no source counts as standing at "/", which is outside any narrower root, so it
    // is moved to the root.
    std::string_view current = "/";
    if (node.src) {
        current = *node.src;
    } else if (const JsonValue* src = node.props->find("src"); src && src->is_string()) {
        current = src->as_string();
    }
    const bool inside = current == bare || (current.size() > bare.size() &&
                                            current.substr(0, bare.size()) == bare &&
                                            current[bare.size()] == '/');
    if (!inside) set_source(node, root.path);
    node.props->insert_or_assign("root", root.path);
}

// Handles both shapes of `actions`: an object loses the write keys whatever their values, an array
// loses the matching strings. Any other shape stays as it is.
void remove_write_actions(JsonObject& props) {
    JsonValue* actions = props.find("actions");
    if (!actions) return;
    if (JsonObject* object = actions->if_object()) {
        for (auto key : kWriteActions) object->erase(key);
    } else if (core::JsonArray* list = actions->if_array()) {
        std::erase_if(*list, is_write_action);
    }
}

// The flags only ever add restrictions or visibility: a false one leaves the node's own props
// untouched.
void walk(VopJsonNode& node, const ExplorerRoot& root, bool read_only, bool show_hidden) {
    if (is_explorer_type(node.type)) {
        if (!node.props) node.props.emplace();
        confine_source(node, root);
        if (node.type == "hox-list" && show_hidden) node.props->insert_or_assign("showHidden", true);
        if (read_only) {
            node.props->insert_or_assign("readOnly", true);
            node.props->insert_or_assign("accessMode", "readonly");
            remove_write_actions(*node.props);
        }
    }
    if (node.children) {
        for (auto& child : *node.children) walk(child, root, read_only, show_hidden);
    }
}

// Only a real boolean true counts; a missing member, the text "true" or the number 1 gives false.
bool bool_member(const JsonObject& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    return value && value->is_bool() && value->as_bool();
}

}  // namespace

ExplorerRoot explorer_root_from(const JsonObject& explorer) {
    const JsonValue* member = explorer.find("root");
    if (!member || !member->is_string()) return {};
    const std::string_view trimmed = core::trim_unicode_space(member->as_string());
    if (trimmed.empty()) return {};
    std::string root(trimmed);
    // " docs/a " becomes "/docs/a/", while "/" meets both tests and stays one character.
    if (root.front() != '/') root.insert(root.begin(), '/');
    if (root.back() != '/') root.push_back('/');
    if (!has_clean_segments(root)) return {ExplorerRoot::Kind::Refused, {}};
    return {ExplorerRoot::Kind::Clean, std::move(root)};
}

void apply_page_explorer_config(VopJsonNode& tree, const JsonObject& explorer) {
    walk(tree, explorer_root_from(explorer), bool_member(explorer, "readOnly"),
         bool_member(explorer, "showHidden"));
}

}  // namespace runtime
