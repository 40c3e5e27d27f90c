#pragma once

// The internal flags renderers pass to a subtree in the render context map. The map stays their
// carrier, since every renderer call hands one map down and templates read it; this header spells
// each key once and reads them all with one rule into a typed record: a flag is set only by the
// JSON literal true, a name only by a text.

#include <optional>
#include <string_view>

#include "core/json.hpp"

namespace renderer {

namespace context_key {
// Set by a view for its direct children only (it drops them before passing the map further).
inline constexpr std::string_view kParentIsRow = "__parent_is_row";
inline constexpr std::string_view kLayoutRowChild = "__layout_row_child";
inline constexpr std::string_view kAuthIconRow = "__auth_icon_row";
inline constexpr std::string_view kLinkwellVariant = "__linkwell_variant";
// Set for a whole subtree.
inline constexpr std::string_view kFoldedRail = "__folded_rail";
inline constexpr std::string_view kSuppressDupPropTitle = "__suppress_dup_prop_title";
inline constexpr std::string_view kAllowContentSlot = "__allow_content_slot";
inline constexpr std::string_view kListHandledClickNode = "__list_handled_click_node";
inline constexpr std::string_view kInArticleReader = "__in_article_reader";
}  // namespace context_key

struct ContextFlags {
    bool parent_is_row = false;  // the parent lays its children out in a row that does not wrap
    std::optional<std::string_view> layout_row_child;  // the id of the child a row view lays out
    bool auth_icon_row = false;  // the parent is a row of sign-in icon buttons
    std::optional<std::string_view> linkwell_variant;  // the parent's link-well variant
    bool folded_rail = false;  // inside a navigation rail folded to its entries' icons
    // The inspector title a property group header repeating it hides.
    std::optional<std::string_view> suppress_dup_prop_title;
    bool allow_content_slot = false;  // the app wrapper may draw the page into its content slot
    // The id of the template node whose click the list row already handles.
    std::optional<std::string_view> list_handled_click_node;
    bool in_article_reader = false;  // markdown shows its text verbatim, as the reader does
};

namespace context_flags_detail {
inline std::optional<std::string_view> name_in(const core::JsonObject& ctx, std::string_view key) {
    const auto* value = ctx.find(key);
    if (const auto* text = value ? value->if_string() : nullptr) return std::string_view(*text);
    return std::nullopt;
}
}  // namespace context_flags_detail

// The record views point into the map, which outlives it during a render.
inline ContextFlags read_context_flags(const core::JsonObject& ctx) {
    using context_flags_detail::name_in;
    ContextFlags f;
    f.parent_is_row = core::is_true(ctx.find(context_key::kParentIsRow));
    f.layout_row_child = name_in(ctx, context_key::kLayoutRowChild);
    f.auth_icon_row = core::is_true(ctx.find(context_key::kAuthIconRow));
    f.linkwell_variant = name_in(ctx, context_key::kLinkwellVariant);
    f.folded_rail = core::is_true(ctx.find(context_key::kFoldedRail));
    f.suppress_dup_prop_title = name_in(ctx, context_key::kSuppressDupPropTitle);
    f.allow_content_slot = core::is_true(ctx.find(context_key::kAllowContentSlot));
    f.list_handled_click_node = name_in(ctx, context_key::kListHandledClickNode);
    f.in_article_reader = core::is_true(ctx.find(context_key::kInArticleReader));
    return f;
}

// Writers: a flag is written as true, a name as its text.
inline void set_context_flag(core::JsonObject& ctx, std::string_view key) {
    ctx.insert_or_assign(std::string(key), core::JsonValue(true));
}
inline void set_context_name(core::JsonObject& ctx, std::string_view key, std::string_view name) {
    ctx.insert_or_assign(std::string(key), core::JsonValue(std::string(name)));
}

}  // namespace renderer
