#pragma once

// The steps of the view renderer, shared by its source files: what the dispatch works out about
// a view once, and the steps that build on it (layout and style, presets, grids, ambient layers
// and background media).

#include <optional>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer::view {

struct ViewFacts {
    const VopJsonNode& node;
    runtime::PageView store;
    const core::JsonObject& scope;
    const core::JsonObject& child_ctx;  // the received context without the one-level keys
    const UiCx& cx;
    const runtime::PropReader& read;  // the node's props as the page shows them
    VopTheme theme;  // the subtree theme
    std::string_view variant;
    std::string_view mode;
    const core::JsonObject* style = nullptr;
    const core::JsonObject* layout = nullptr;
    bool parent_is_row = false;
    bool layout_row_child = false;
    bool grid = false;
    std::optional<int> columns;
    bool row = false;
    float gap = 8;  // before a navigation sidebar zeroes the container's gap
    bool wrap = false;
    std::optional<std::string_view> cross_align;
    bool nav_sidebar_child = false;
    bool content_slot = false;
    bool header_sidebar = false;
    bool folded_rail = false;     // a navigation rail folded to its entries' icons
    bool in_folded_rail = false;  // the view is such a rail or inside one
};

// Walks the whitespace-separated tokens of a variant (any Unicode white space separates).
template <class F>
void for_each_token(std::string_view variant, F&& f);
bool has_token(std::string_view variant, std::string_view token);

// Props and style values of the right JSON type, else nothing.
const core::JsonValue* member(const core::JsonObject* object, std::string_view key);
std::optional<std::string_view> member_str(const core::JsonObject* object, std::string_view key);
const core::JsonObject* member_object(const core::JsonObject* object, std::string_view key);

using ui::rgb;
using ui::rgba;
// One background at a time: a colour replaces a gradient and the other way round.
void set_fill(ui::Element& el, ui::Color c);
void set_gradient(ui::Element& el, float angle, ui::GradientStop from, ui::GradientStop to);
void set_border_side(ui::Element& el, int side, float width, ui::Color c);  // 0 top .. 3 left

// Layout and style (the steps of the dispatch that name them).
void read_layout_facts(ViewFacts& f);
ui::Element base_container(const ViewFacts& f);
void apply_full_size_and_mode(ui::Element& el, const ViewFacts& f);
void apply_size_props(ui::Element& el, const ViewFacts& f, bool slot_sized);
void apply_style_props(ui::Element& el, const ViewFacts& f);
bool scrolls_horizontally(const ViewFacts& f);
bool scrolls_vertically(const ViewFacts& f);

// Presets.
void apply_token_presets(ui::Element& el, const ViewFacts& f);
void apply_whole_variant_preset(ui::Element& el, const ViewFacts& f);

// Ambient layer (added to the container now) and the HUD holder to append after the children.
std::optional<ui::Element> apply_ambient(ui::Element& el, const ViewFacts& f);
// The whole view as a poster block when its `background` prop is an object.
std::optional<ui::Element> background_block(const ViewFacts& f);

// Children of grids, docks and the two column widgets.
ui::Element draw_child(const ViewFacts& f, const VopJsonNode& child, const core::JsonObject& ctx);
void draw_grid_children(ui::Element& el, const ViewFacts& f);
void draw_dock_children(ui::Element& el, const ViewFacts& f, const core::JsonObject& ctx);
ui::Element masonry_waterfall(const ViewFacts& f);
ui::Element justified_stream(const ViewFacts& f);

// ---- template definitions ----

bool is_token_space(std::string_view text, std::size_t& pos);

template <class F>
void for_each_token(std::string_view variant, F&& f) {
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < variant.size()) {
        std::size_t at = pos;
        if (is_token_space(variant, pos)) {
            if (start != std::string_view::npos) f(variant.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) f(variant.substr(start));
}

}  // namespace renderer::view
