// The `view` node: the order in which the renderer decides what a view draws, the theme it hands
// its subtree, the context flags it passes down, and the finished element (scroll area, click
// target, dock holder).

#include "render/renderer/context_flags.hpp"
#include "render/renderer/view.hpp"

#include <array>

#include "render/renderer/css_values.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/page_tree.hpp"
#include "render/renderer/state_keys.hpp"
#include "render/renderer/tabs_view.hpp"
#include "render/renderer/text_node.hpp"
#include "render/renderer/view_click.hpp"
#include "render/renderer/view_hooks.hpp"
#include "render/renderer/view_parts.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "ui/layout/layout.hpp"

namespace renderer {

ViewHooks& view_hooks() {
    static ViewHooks hooks;
    return hooks;
}

namespace {

using view::ViewFacts;

constexpr std::array<std::string_view, 4> kOneLevelKeys{
    context_key::kParentIsRow, context_key::kLayoutRowChild, context_key::kAuthIconRow,
    context_key::kLinkwellVariant};
constexpr std::array<std::string_view, 4> kLinkwellVariants{
    "linkwell-qr-plate", "linkwell-status-ring", "linkwell-loading", "linkwell-result"};

// The theme a view hands its subtree: a tone rebuilds fonts and radii but keeps the inherited
// colours unless a palette comes with it; a palette or font pair alone rebuilds only what it
// names. Panel background, intent colours and type sizes always come from the built theme.
VopTheme subtree_theme(const runtime::PropReader& read, runtime::PageView store,
                       const VopTheme& inherited) {
    auto font_pair = read.raw_text("fontPair");
    auto palette = read.raw_text("palette");
    auto tone = read.raw_text("tone");
    if (!tone && !palette && !font_pair) return inherited;
    auto axes = page_theme_axes(store);
    VopTheme built = VopTheme::from_axes_with_tone(
        tone ? tone : axes.tone, palette ? palette : axes.palette,
        font_pair ? font_pair : axes.font_pair, store.page_chrome().dark());
    if (!palette) {
        built.bg = inherited.bg;
        built.surface = inherited.surface;
        built.surface_muted = inherited.surface_muted;
        built.border = inherited.border;
        built.text = inherited.text;
        built.text_muted = inherited.text_muted;
        built.accent = inherited.accent;
        built.accent_bg = inherited.accent_bg;
        built.on_accent = inherited.on_accent;
    }
    if (!tone) {
        built.radius_sm = inherited.radius_sm;
        built.radius_md = inherited.radius_md;
        built.radius_lg = inherited.radius_lg;
        if (!font_pair) {
            built.font_heading = inherited.font_heading;
            built.font_body = inherited.font_body;
            built.font_mono = inherited.font_mono;
        }
    }
    return built;
}

// A console box variant renders once more as a copy whose style is the box style under the
// node's own style entries; the marker key stops a second merge.
std::optional<ui::Element> console_box(const VopJsonNode& node, std::string_view variant,
                                       runtime::PageView store, const VopTheme& theme,
                                       const core::JsonObject& scope, const core::JsonObject& ctx,
                                       const UiCx& cx) {
    auto box = console_variant_box_style(variant);
    if (!box) return std::nullopt;
    if (node.props && node.props->contains(state_key::kVariantBoxStyle)) return std::nullopt;
    VopJsonNode copy = node.clone();
    if (!copy.props) copy.props.emplace();
    if (const auto* own = view::member_object(&*copy.props, "style"))
        for (const auto& [k, v] : *own) box->insert_or_assign(k, v);
    copy.props->insert_or_assign("style", core::JsonValue(std::move(*box)));
    copy.props->insert_or_assign(std::string(state_key::kVariantBoxStyle), true);
    return render_view(copy, store, theme, scope, ctx, cx);
}

bool on_shell_page(runtime::PageView store) {
    if (store.page_blocked_by_access() || store.bundle().pages.empty()) return false;
    auto it = store.bundle().pages.find(store.page_session().current_page());
    if (it == store.bundle().pages.end()) return false;
    const auto& root = it->second;
    auto variant = runtime::PropReader(root, store).raw_text("variant");
    return (variant && *variant == "fluid-workspace-shell") || root.type == "wm" ||
           root.type == "app-shell";
}

// Sizing of a view that frames the page's content slot or a navigation sidebar; false when none
// of those cases holds (the `size` prop decides then).
bool apply_content_slot_sizing(ui::Element& el, const ViewFacts& f) {
    if (f.header_sidebar || (f.content_slot && on_shell_page(f.store))) {
        el.flex_1().w_full().h_full().min_w(0).min_h(0).overflow_hidden();
        return true;
    }
    if (f.content_slot) {
        el.flex_1().w_full().min_w(0).min_h(ui::Length::pct(100));
        return true;
    }
    if (f.nav_sidebar_child) {
        el.flex_1().w_full().h_full().min_h(0).overflow_hidden();
        return true;
    }
    return false;
}

// A navigation rail (`fold` "icons") folds to its entries' icons in a window as narrow as one in
// which an app shell starts with its sidebar on its rail: the page beside it keeps the room it
// needs. The entries stay, each named by its label for the keyboard and the screen reader.
constexpr float kFoldedRailWidth = 56;
constexpr float kFoldedRailSidePadding = 8;

bool folds_to_icons(const runtime::PropReader& read, runtime::PageView store) {
    const float window = store.page_chrome().viewport()[0];
    return read.raw_text("fold") ==
               std::optional<std::string_view>("icons") &&
           window > 0 && window < runtime::kNarrowShellWindow;
}

void fold_rail(ui::Element& el) {
    el.w(kFoldedRailWidth).min_w(kFoldedRailWidth);
    el.style.padding.left = ui::Length::px(kFoldedRailSidePadding);
    el.style.padding.right = ui::Length::px(kFoldedRailSidePadding);
}

bool suppressed_group_header(const ViewFacts& f, const core::JsonObject& ctx) {
    if (f.variant != "app-shell-prop-group-header") return false;
    const auto title = read_context_flags(ctx).suppress_dup_prop_title;
    if (!title) return false;
    if (!f.node.children || f.node.children->empty()) return false;
    auto label = f.read.of(f.node.children->front()).raw_text("label");
    if (!label) return false;
    auto expanded = f.store.resolve_str_with_args(*label, f.scope, f.child_ctx);
    return !expanded.empty() && expanded == *title;
}

// `slot_allowed`: the view is drawn where a content slot draws the page (the layout wrapper).
// Elsewhere a slot below the view draws nothing, so the view is no frame around the page.
void scan_children(ViewFacts& f, bool slot_allowed) {
    if (!f.node.children) return;
    bool header = false, nested_sidebar = false;
    for (const auto& child : *f.node.children) {
        if (f.read.of(child).raw_text("variant") ==
            std::optional<std::string_view>("nav-sidebar"))
            f.nav_sidebar_child = true;
        if (slot_allowed && subtree_has_content_slot(child)) f.content_slot = true;
        if (child.type == "app-header") header = true;
        if (child.children)
            for (const auto& grandchild : *child.children)
                if (f.read.of(grandchild).raw_text("variant") ==
                    std::optional<std::string_view>("nav-sidebar"))
                    nested_sidebar = true;
    }
    f.header_sidebar = header && nested_sidebar;
}

core::JsonObject with_flag(const core::JsonObject& ctx, std::string_view key, core::JsonValue v) {
    core::JsonObject out = ctx;
    out.insert_or_assign(std::string(key), std::move(v));
    return out;
}

// The children's context of a view: the cleaned context plus the flags this view sets.
core::JsonObject children_context(const ViewFacts& f, bool non_wrapping_row) {
    core::JsonObject ctx = f.child_ctx;
    if (non_wrapping_row) set_context_flag(ctx, context_key::kParentIsRow);
    if (f.in_folded_rail) set_context_flag(ctx, context_key::kFoldedRail);
    if (f.variant == "auth-icon-row")
        set_context_flag(ctx, context_key::kAuthIconRow);
    else if (std::find(kLinkwellVariants.begin(), kLinkwellVariants.end(), f.variant) !=
             kLinkwellVariants.end())
        set_context_name(ctx, context_key::kLinkwellVariant, f.variant);
    return ctx;
}

bool is_locale_button(const VopJsonNode& child, runtime::PageView store) {
    return runtime::PropReader(child, store).raw_text("variant") ==
           std::optional<std::string_view>("app-shell-locale-btn");
}

// The texts of a long column's plain rows, kept for the rows built later: copied, since the page
// tree they come from may be replaced before the column is.
struct PlainRowTexts {
    std::string chars;
    std::vector<std::size_t> ends;  // where each row's text ends in `chars`
};

// A long scrolling column of texts drawn from their content alone builds each row as the layout
// reaches it (ui::PendingRows), not every row at once: the first frame shows a few dozen of tens of
// thousands. Each row built later is the one render_text draws now, since such a text reads
// nothing but its content, the theme and the page's language. False where the column is no such.
bool defer_plain_rows(ui::Element& el, const ViewFacts& f, const VopNodeList& children) {
    if (children.size() < ui::kLongColumnRows || f.in_folded_rail || !el.children.empty() ||
        el.style.display != ui::Display::Flex || el.style.direction != ui::FlexDirection::Column ||
        !view::scrolls_vertically(f) || view::scrolls_horizontally(f))
        return false;
    // Texts drawn by render_text, and what the dispatcher reads of a node without an id, the
    // same for each row: its state and the style set for it at run time.
    const VopJsonNode& first = children.front();
    if (!drawn_by("text", &render_text) || !plain_text_content(first) || !f.store.effective_state(first).empty() ||
        f.read.of(first).override_value("style"))
        return false;
    auto texts = std::make_shared<PlainRowTexts>();
    texts->ends.reserve(children.size());
    for (const auto& child : children) {
        const auto text = plain_text_content(child);
        if (!text) return false;
        texts->chars += *text;
        texts->ends.push_back(texts->chars.size());
    }
    el.children.resize(children.size());
    el.rare_mut().pending_rows.emplace(
        children.size(), [texts, theme = f.theme,
                          locale = f.store.page_session().locale()](std::size_t row) {
            const std::size_t begin = row == 0 ? 0 : texts->ends[row - 1];
            return render_plain_text(texts->chars.substr(begin, texts->ends[row] - begin), theme,
                                     locale);
        });
    return true;
}

void draw_children(ui::Element& el, const ViewFacts& f) {
    if (f.grid) return view::draw_grid_children(el, f);
    if (!f.node.children) return;
    const auto& children = *f.node.children;
    // At most one element per child: sized once, where growing moved every element drawn so far
    // at each doubling.
    el.children.reserve(el.children.size() + children.size());
    if (f.row && !f.wrap) {
        auto ctx = children_context(f, true);
        const auto& locale_utility = view_hooks().locale_utility;
        if (f.variant == "app-shell-bar-utility" && locale_utility &&
            std::any_of(children.begin(), children.end(),
                        [&](const VopJsonNode& c) { return is_locale_button(c, f.store); })) {
            bool placed = false;
            for (const auto& child : children) {
                if (!is_locale_button(child, f.store)) {
                    el.child(view::draw_child(f, child, ctx));
                } else if (!placed) {
                    placed = true;
                    el.child(locale_utility(f.node, f.store, f.theme, f.scope, ctx, f.cx));
                }
            }
            return;
        }
        bool layout_row = layout_dir_is_row(f.node, f.store);
        for (const auto& child : children) {
            bool row_child = layout_row && child.type == "view" && !child.id.empty() &&
                             !f.read.of(child).has("variant");
            if (row_child)
                el.child(view::draw_child(
                    f, child, with_flag(ctx, context_key::kLayoutRowChild, child.id)));
            else
                el.child(view::draw_child(f, child, ctx));
        }
        return;
    }
    auto ctx = children_context(f, false);
    if (view::has_token(f.variant, "computer-dock") && !f.node.id.empty())
        return view::draw_dock_children(el, f, ctx);
    if (defer_plain_rows(el, f, children)) return;
    for (const auto& child : children) el.child(view::draw_child(f, child, ctx));
}

// "vop-view-" marks a click target; a named view without a click keeps a plain "view-" id, which
// carries no cursor, hover or handler but lets tools and tests find the view.
std::string view_id(std::string_view prefix, const VopJsonNode& node,
                    const core::JsonObject& ctx) {
    std::string id = std::string(prefix) + node.id;
    if (const auto* entry = ctx.find("entry"))
        if (const auto* obj = entry->if_object())
            if (const auto* eid = obj->find("id");
                eid && eid->is_string() && !eid->as_string().empty())
                id += "-" + eid->as_string();
    return id;
}

ui::Element dock_holder(ui::Element el, const core::JsonObject& scope) {
    std::string_view side;
    if (const auto* pos = scope.find("dockPos"); pos && pos->is_string()) side = pos->as_string();
    auto holder = ui::div().absolute();
    if (side == "right")
        holder.right(24).top(0).bottom(0).flex_col().justify_center();
    else if (side == "left")
        holder.left(24).top(0).bottom(0).flex_col().justify_center();
    else if (side == "top")
        holder.top(24).left(0).right(0).flex_row().justify_center();
    else
        holder.bottom(24).left(0).right(0).flex_row().justify_center();
    return std::move(holder).child(std::move(el));
}

ui::Element finish(ui::Element el, const ViewFacts& f, const core::JsonObject& ctx) {
    if (view::scrolls_horizontally(f))
        return std::move(el).with_id("vop-scrollx-view-" + f.node.id).overflow_x_scroll();
    if (view::scrolls_vertically(f)) {
        auto handle = f.store.view_tables().scroll_handle_for("view-scroll::" + f.node.id);
        return std::move(el)
            .with_id("vop-scroll-view-" + f.node.id)
            .overflow_y_scroll()
            .track_scroll(std::move(handle));
    }
    if (auto click = view_click_action(f.node, f.store, f.scope, ctx, f.child_ctx)) {
        bool absolute =
            view::member_str(f.style, "position") == std::optional<std::string_view>("absolute");
        auto hover_bg = view::rgb(f.theme.surface_muted);
        el.with_id(view_id("vop-view-", f.node, ctx)).cursor_pointer();
        if (absolute)
            el.hover([](ui::Style& s) { s.opacity = 0.95f; });
        else
            el.hover([hover_bg](ui::Style& s) {
                s.background = hover_bg;
                s.clear_gradient();
            });
        attach_view_click(el, std::move(*click), f.cx);
    } else if (!f.node.id.empty()) {
        el.with_id(view_id("view-", f.node, ctx));
    }
    if (view::has_token(f.variant, "computer-dock")) return dock_holder(std::move(el), f.scope);
    return el;
}

}  // namespace

ui::Element render_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject& ctx,
                        const UiCx& cx) {
    const runtime::PropReader read(node, store);
    if (read.raw_text("mode") == std::optional<std::string_view>("tabs"))
        return render_tabs_view(node, store, theme, scope, cx);
    std::string_view variant = read.raw_text("variant").value_or("");
    if (auto merged = console_box(node, variant, store, theme, scope, ctx, cx))
        return std::move(*merged);
    if (variant == "app-shell-mobile-tabs") return empty_element();
    if (variant == "app-bar-menu" && view_hooks().app_bar_menu)
        return view_hooks().app_bar_menu(node, store, theme, scope, ctx, cx);

    VopTheme sub = subtree_theme(read, store, theme);
    const auto* style = read.object("style");
    if (view::member_str(style, "display") == std::optional<std::string_view>("contents") &&
        node.children && node.children->size() == 1)
        return render_vop_node_with_ctx(node.children->front(), store, sub, scope, ctx, cx);

    // The one-level keys act on this view only; copy the context only when one is present.
    core::JsonObject cleaned;
    const core::JsonObject* child_ctx = &ctx;
    if (std::any_of(kOneLevelKeys.begin(), kOneLevelKeys.end(),
                    [&](std::string_view k) { return ctx.contains(k); })) {
        cleaned = ctx;
        for (auto k : kOneLevelKeys) cleaned.erase(k);
        child_ctx = &cleaned;
    }
    ViewFacts f{.node = node,
                .store = store,
                .scope = scope,
                .child_ctx = *child_ctx,
                .cx = cx,
                .read = read,
                .theme = sub,
                .variant = variant,
                .mode = read.raw_text("mode").value_or(""),
                .style = style,
                .layout = read.object("layout")};
    const ContextFlags flags = read_context_flags(ctx);
    f.parent_is_row = flags.parent_is_row;
    f.layout_row_child = flags.layout_row_child == node.id;
    f.folded_rail = folds_to_icons(read, store);
    f.in_folded_rail = f.folded_rail || flags.folded_rail;
    view::read_layout_facts(f);
    if (suppressed_group_header(f, ctx)) return empty_element();
    scan_children(f, flags.allow_content_slot);

    auto el = view::base_container(f);
    view::apply_full_size_and_mode(el, f);
    view::apply_token_presets(el, f);
    view::apply_whole_variant_preset(el, f);
    bool slot_sized = apply_content_slot_sizing(el, f);
    view::apply_size_props(el, f, slot_sized);
    view::apply_style_props(el, f);
    if (f.folded_rail) fold_rail(el);
    auto hud = view::apply_ambient(el, f);
    if (auto block = view::background_block(f)) return std::move(*block);

    if (variant == "masonry-waterfall") return view::masonry_waterfall(f);
    if (variant == "justified-stream") return view::justified_stream(f);
    if (auto it = view_hooks().widgets.find(std::string(variant));
        it != view_hooks().widgets.end()) {
        ViewWidgetCall call{{node, store, sub, scope, *child_ctx, cx}, f.gap, el};
        if (auto widget = it->second(call)) return std::move(*widget);
    }

    draw_children(el, f);
    if (hud) el.child(std::move(*hud));
    return finish(std::move(el), f, ctx);
}

}  // namespace renderer
