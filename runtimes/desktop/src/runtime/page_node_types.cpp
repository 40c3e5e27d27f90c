#include "runtime/page_node_types.hpp"
#include "runtime/prop_reader.hpp"

#include <algorithm>

#include "core/vop_node.hpp"

namespace runtime {

namespace {

bool node_mentions_session(const VopJsonNode& node) {
    if (node.type == "app-header") return true;
    if (node.props && mentions_session(*node.props)) return true;
    if (node.state && mentions_session(*node.state)) return true;
    if (node.visible && mentions_session(*node.visible)) return true;
    for (const auto* text : {&node.src, &node.bind})
        if (*text && text_mentions_session(**text)) return true;
    if (node.prop_bind)
        for (const auto& [prop, source] : *node.prop_bind)
            if (text_mentions_session(source)) return true;
    if (node.events) {
        std::string steps;
        core::write_event_map(steps, *node.events);
        if (text_mentions_session(steps)) return true;
    }
    return false;
}

}  // namespace

bool text_mentions_session(std::string_view text) {
    return text.find("session.") != std::string_view::npos;
}

bool mentions_session(const core::JsonObject& object) {
    return std::ranges::any_of(object,
                               [](const auto& member) { return mentions_session(member.second); });
}

bool mentions_session(const core::JsonValue& value) {
    if (const auto* text = value.if_string()) return text_mentions_session(*text);
    if (const auto* object = value.if_object()) return mentions_session(*object);
    if (const auto* array = value.if_array())
        return std::ranges::any_of(*array, [](const auto& item) { return mentions_session(item); });
    return false;
}

void PageNodeTypes::add(const VopJsonNode& tree) {
    // Nearly every node repeats the type before it, which then needs no lookup.
    const std::string* last = nullptr;
    auto visit = [&](const auto& self, const VopJsonNode& node) -> void {
        if (!last || *last != node.type) {
            types_.insert(node.type);
            last = &node.type;
        }
        // Without a store, on purpose: the index is made once per tree shown, and lets the walks
        // skip a page whose own props name neither key; a scene set only at run time on such a
        // page is not looked for.
        if (!ambient_ && node.props && PropReader(node).raw_text("ambient")) ambient_ = true;
        if (!view_background_ && node.type == "view" && node.props &&
            PropReader(node).has("background"))
            view_background_ = true;
        if (!session_ && node_mentions_session(node)) session_ = true;
        if (node.children)
            for (const auto& child : *node.children) self(self, child);
    };
    visit(visit, tree);
}

void PageNodeTypes::add_texts(const core::LocaleTables& tables) {
    for (const auto& [locale, table] : tables)
        for (const auto& [key, text] : table)
            if (text_mentions_session(text)) session_ = true;
}

bool PageNodeTypes::holds_any(std::initializer_list<std::string_view> types) const {
    return std::ranges::any_of(types, [&](std::string_view type) { return holds(type); });
}

}  // namespace runtime
