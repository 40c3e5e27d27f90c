/*
 * Turns a tree of nodes into UI elements. Each node's state is merged over the scope it inherits,
 * its visibility is checked, and then it is either laid out here, with its children drawn by
 * recursion, or handed to the renderer registered for its type. Types without a renderer go to a
 * chain of fallbacks ending in a plain card. A node that refers to "content" instead draws the
 * active page, or a sign-in page when access is blocked, with a fresh scope and context. The
 * renderers sit in one shared registry, so they have to be registered before the first draw that
 * needs them.
 */
#include "render/renderer/node_dispatch.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/expr.hpp"
#include "render/renderer/acquire_from.hpp"
#include "render/renderer/context_flags.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/frame_node.hpp"
#include "render/renderer/node_variants.hpp"
#include "render/renderer/page_tree.hpp"
#include "render/renderer/surfaces.hpp"
#include "render/renderer/view.hpp"
#include "core/vop_manifest.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer {
namespace {

// Dispatch checks this list before the registry, so a renderer registered under a type that is
// neither here nor handled directly is not reached. The size must match the entries: a size that
// is too large would leave empty views at the end and make the empty string a known type.
constexpr std::array<std::string_view, 52> kNodeTypes{"wm",
                                                      "map",
                                                      "view",
                                                      "text",
                                                      "chip",
                                                      "chat",
                                                      "time",
                                                      "input",
                                                      "media",
                                                      "table",
                                                      "chart",
                                                      "agent",
                                                      "globe",
                                                      "frame",
                                                      "widget",
                                                      "action",
                                                      "editor",
                                                      "canvas",
                                                      "section",
                                                      "webview",
                                                      "tooltip",
                                                      "divider",
                                                      "surface",
                                                      "overlay",
                                                      "web-page",
                                                      "markdown",
                                                      "textarea",
                                                      "calendar",
                                                      "terminal",
                                                      "hox-list",
                                                      "hox-stat",
                                                      "app-shell",
                                                      "auto-fire",
                                                      "component",
                                                      "moonphase",
                                                      "wm-surface",
                                                      "app-header",
                                                      "web-layout",
                                                      "app-footer",
                                                      "vop:webview",
                                                      "voice-input",
                                                      "photo-story",
                                                      "natal-chart",
                                                      "hox-preview",
                                                      "auto-surface",
                                                      "acquire-from",
                                                      "web-component",
                                                      "key-value-list",
                                                      "tinket-embed",
                                                      "locale-switcher",
                                                      "entity-overview",
                                                      "comments-surface"};

struct Registry {
    // `is_transparent`, together with `std::equal_to<>`, lets the map be searched with a string
    // view, so no `std::string` is built for each node drawn.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, NodeRenderer, Hash, std::equal_to<>> by_type;
    OptionalNodeRenderer gallery;
    NodeRenderer webview;
    LightboxRenderer lightbox;
};

// A function-local static is built on first use, so registering works even from another file's
// static initialiser.
Registry& registry() {
    static Registry r;
    return r;
}

// Returned by reference as the starting context, so it has to be an object that outlives the call.
const core::JsonObject& empty_object() {
    static const core::JsonObject e;
    return e;
}

// The gallery is asked first and may decline by returning nothing. The webview renderer, once
// registered, has the final word, and the native card is reached only when there is none.
ui::Element fallback(const VopJsonNode& node, runtime::PageView store, const VopTheme& theme,
                     const core::JsonObject& scope, const core::JsonObject& ctx, const UiCx& cx) {
    auto& r = registry();
    if (r.gallery)
        if (auto e = r.gallery(node, store, theme, scope, ctx, cx)) return std::move(*e);
    if (r.webview) return r.webview(node, store, theme, scope, ctx, cx);
    return native_fallback_card(node, theme);
}

// The dot belongs to each prefix: "$entry.title" matches, while "$entry" alone does not.
bool starts_with_lookup_prefix(std::string_view t) {
    for (std::string_view p :
         {"$entry.", "$args.", "$state.", "$params.", "$session.", "$urlParams."})
        if (t.starts_with(p)) return true;
    return false;
}

// Resolves one state string; the caller must have checked that `value` is a string. A string that
// is nothing but a single reference keeps the JSON kind of what it finds, such as a number or an
// array. Any other string is filled in as a template and stays text.
core::JsonValue resolve_state_value(const core::JsonValue& value, runtime::PageView store,
                                    const core::JsonObject& inherited,
                                    const core::JsonObject& ctx) {
    const std::string& s = value.as_string();
    auto t = runtime::trim_unicode_whitespace(s);
    // The part between "${" and the last brace must hold no other closing brace. "${a}" passes
    // with "a" inside, while "${a} ${b}" fails and is treated as text with two templates in it.
    bool whole_expr = t.starts_with("${") && t.ends_with('}') && t.size() >= 3 &&
                      t.substr(2, t.size() - 3).find('}') == std::string_view::npos;
    // Whitespace rules out a bare reference, so "$args.id now" is handled as a sentence to fill
    // in, not as a lookup.
    bool bare_ref =
        !whole_expr && !runtime::has_whitespace_or_control(t) && starts_with_lookup_prefix(t);
    if (whole_expr || bare_ref) {
        const auto* found =
            core::lookup_expr_json(t, inherited, store.page_session().session(), ctx);
        // A reference that finds nothing becomes JSON null, so the key still exists in the scope
        // and hides an inherited value of the same name.
        return found ? *found : core::JsonValue(nullptr);
    }
    return core::JsonValue(store.resolve_str_with_args(s, inherited, ctx));
}

// Builds the scope a node and its children see: a copy of the inherited one with the node's state
// laid over it, the state winning on equal keys.
core::JsonObject build_scope(const core::JsonObject& inherited, const core::JsonObject& state,
                             runtime::PageView store, const core::JsonObject& ctx) {
    core::JsonObject scope = inherited;
    bool has_entry = ctx.contains("entry");
    for (const auto& [key, value] : state) {
        // State strings are resolved only when the context carries an `entry`, and the search for
        // "$" spares plain strings the work. Resolution uses `inherited`, not the half-built
        // `scope`, so the result does not depend on the order of the keys, and a key can refer to
        // the inherited value it is about to replace.
        if (has_entry && value.is_string() && value.as_string().find('$') != std::string::npos)
            scope.insert_or_assign(key, resolve_state_value(value, store, inherited, ctx));
        else
            scope.insert_or_assign(key, value);
    }
    return scope;
}

bool display_none(const VopJsonNode& node, runtime::PageView store) {
    const auto* obj = runtime::PropReader(node, store).object("style");
    const auto* display = obj ? obj->find("display") : nullptr;
    return display && display->is_string() && display->as_string() == "none";
}

// Lays children out in a centred column of limited width. An empty section draws nothing, while an
// empty page keeps its padded column.
ui::Element column_container(const VopJsonNode& node, runtime::PageView store,
                             const VopTheme& theme, const core::JsonObject& scope,
                             const core::JsonObject& ctx, const UiCx& cx, bool section) {
    bool no_children = !node.children || node.children->empty();
    if (section && no_children) return empty_element();
    auto col = ui::div().flex_col().w_full().max_w(1140).mx_auto().gap(24);
    if (section)
        col.px(0).py(8);
    else
        col.p(24);
    if (no_children) return col;
    // Declared outside the branch because `child_ctx` may point at it until the last child is
    // drawn.
    core::JsonObject trimmed;
    const core::JsonObject* child_ctx = &ctx;
    // The children now stand in a column, so the mark saying that their parent is a row must not
    // reach them. The context is copied only when the mark is there; otherwise it is passed on as
    // it is.
    if (ctx.contains(context_key::kParentIsRow)) {
        for (const auto& [k, v] : ctx)
            if (k != context_key::kParentIsRow) trimmed.insert_or_assign(k, v);
        child_ctx = &trimmed;
    }
    for (const auto& child : *node.children)
        col.child(render_vop_node_with_ctx(child, store, theme, scope, *child_ctx, cx));
    return col;
}

// Whether the root gives itself a height, in its style or its `size`, as the view would apply it.
bool sets_own_height(const runtime::PropReader& root) {
    // Only "100%" or text that parses as a pixel length counts here. Any other style height falls
    // through to the `size` prop, where every kind but Auto counts.
    if (const auto* style = root.json("style"); style && style->is_object())
        if (const auto* h = style->as_object().find("height"); h && h->is_string())
            if (h->as_string() == "100%" || parse_css_px(h->as_string())) return true;
    if (const auto* size = root.json("size"); size && size->is_object())
        if (const auto* h = size->as_object().find("height"))
            return size_length(*h).kind != SizeLength::Kind::Auto;
    return false;
}

// Flattening draws the root's children without the root, so a root whose height its children
// fill (a window manager, a canvas) stays whole.
bool should_flatten(const runtime::PropReader& root_props) {
    const VopJsonNode& root = root_props.node();
    // Only a plain `view` qualifies. With a `mode` or `variant`, the root may be drawn in a
    // special way that would be lost if its children were shown without it.
    if (root.type != "view" || root_props.raw_text("mode") || root_props.raw_text("variant"))
        return false;
    if (!root.children || root.children->empty()) return false;
    if (sets_own_height(root_props)) return false;
    // A row or grid root has to stay, since the slot stacks flattened children in a column and
    // their arrangement would be lost. The same is checked below for the style's `flexDirection`
    // and `display`.
    if (const auto* layout = root_props.json("layout"); layout && layout->is_object())
        if (const auto* dir = layout->as_object().find("direction"); dir && dir->is_string())
            if (dir->as_string() == "row" || dir->as_string() == "grid") return false;
    if (const auto* style = root_props.json("style"); style && style->is_object()) {
        const auto& s = style->as_object();
        if (const auto* fd = s.find("flexDirection");
            fd && fd->is_string() && fd->as_string() == "row")
            return false;
        if (const auto* d = s.find("display"); d && d->is_string() && d->as_string() == "grid")
            return false;
    }
    return true;
}

// Draws the current page inside the wrapper. The page starts from its own state and an empty
// context, so nothing from the wrapper's scope leaks into it.
ui::Element content_slot(runtime::PageView store, const VopTheme& theme,
                         const core::JsonObject& ctx, const UiCx& cx) {
    if (!read_context_flags(ctx).allow_content_slot) return empty_element();
    // Holds the sign-in tree for the whole function, because `root` points into it when the page
    // is blocked.
    std::optional<VopJsonNode> sign_in;
    const VopJsonNode* root = nullptr;
    // A blocked page is replaced by the sign-in tree if the session has a peer, and by nothing if
    // it has none. The page's own root is not looked up in that case.
    if (store.page_blocked_by_access()) {
        if (!store.page_session().peer()) return empty_element();
        sign_in = store.build_peer_page_sign_in_tree(true);
        root = &*sign_in;
    } else {
        root = store.active_page_root();
        if (!root) return empty_element();
    }
    auto page_state = store.effective_state(*root);
    // A shell root gets the whole slot with no padding, gap or width limit. The zero minimum sizes
    // let the slot shrink below its content, and whatever still sticks out is clipped.
    if (is_shell_root(*root, store))
        return ui::div()
            .with_id("vop-wrapper-content-slot")
            .flex_col()
            .grow(1)
            .size_full()
            .min_w(0)
            .min_h(0)
            .overflow_hidden()
            .child(render_vop_node(*root, store, theme, page_state, cx));

    const runtime::PropReader root_props(*root, store);
    auto bleed_prop = root_props.raw_text("bleed");
    bool bleed = bleed_prop && *bleed_prop == "full";
    // The wrapper's variant decides this, not the page's, so every page shown inside that wrapper
    // gets the scrolling slot below.
    bool hud = store.bundle().wrapper &&
               root_props.of(*store.bundle().wrapper).raw_text("variant") ==
                   "instances-hud-shell";
    bool flatten = should_flatten(root_props);
    // The side padding is 0 when flattening because each child's wrapper then adds its own 32;
    // having both would inset the content by 64.
    float side = (bleed || flatten || hud) ? 0.f : 32.f;
    auto slot = ui::div()
                    .with_id("vop-wrapper-content-slot")
                    .flex_col()
                    .grow(1)
                    .w_full()
                    .min_w(0)
                    .px(side)
                    .py(bleed ? 0.f : 24.f);
    // Only here does the slot scroll by itself, with its position kept in the store's view tables.
    // The zero minimum height lets it be shorter than its content, without which there would be
    // nothing to scroll.
    if (hud)
        slot.track_scroll(store.view_tables().page_scroll()).min_h(0).h_full().overflow_y_scroll();
    // What asks to grow (an embedded app's frame) takes the slot's free height, so its bottom
    // meets the slot's at every window size.
    if (!flatten) {
        // Not shrinking keeps a tall page at its full height when the slot is shorter, instead of
        // squeezing it.
        auto holder = ui::div().flex_col().w_full().shrink(0);
        if (style_flex_grows(root_props)) holder.grow(1);
        return std::move(slot).child(
            std::move(holder).child(render_vop_node(*root, store, theme, page_state, cx)));
    }
    // The flattened root is not drawn, so its gap has to be carried over to the slot. Only a text
    // gap is read; one that is missing or does not parse gives 28.
    float gap = 28;
    if (const auto* style = root_props.json("style"); style && style->is_object())
        if (const auto* g = style->as_object().find("gap"); g && g->is_string())
            gap = parse_css_px(g->as_string()).value_or(28.f);
    slot.gap(gap);
    // `children` can be dereferenced because `should_flatten` returns true only for a root that
    // has some. They receive the root's state as their scope, just as they would if the root were
    // drawn.
    for (const auto& child : *root->children) {
        const runtime::PropReader child_props = root_props.of(child);
        auto child_bleed = child_props.raw_text("bleed");
        auto wrap = ui::div().flex_col().w_full().shrink(0);
        if (style_flex_grows(child_props)) wrap.grow(1);
        // A full bleed on either the page or the child lifts the width limit and the side padding,
        // so one child can run edge to edge while its siblings stay centred.
        if (!bleed && !(child_bleed && *child_bleed == "full")) wrap.max_w(1244).mx_auto().px(32);
        slot.child(std::move(wrap).child(render_vop_node(child, store, theme, page_state, cx)));
    }
    return slot;
}

}  // namespace

// A missing condition shows the node, but an explicit null hides it. Booleans are taken as they
// are, strings are evaluated as expressions against the scope, session and context, and any other
// kind shows the node.
bool node_visible(const VopJsonNode& node, runtime::PageView store, const core::JsonObject& scope,
                  const core::JsonObject& ctx) {
    if (!node.visible) return true;
    const auto& v = *node.visible;
    if (v.is_null()) return false;
    if (const bool* b = v.if_bool()) return *b;
    if (const auto* s = v.if_string())
        return core::eval_expr_str(*s, scope, store.page_session().session(), ctx);
    return true;
}

// Registering a type again replaces its renderer, so the last call wins.
void register_node_renderer(std::string_view type, NodeRenderer renderer) {
    registry().by_type.insert_or_assign(std::string(type), std::move(renderer));
}
void register_gallery_primitive(OptionalNodeRenderer renderer) {
    registry().gallery = std::move(renderer);
}
void register_webview_island_or_fallback(NodeRenderer renderer) {
    registry().webview = std::move(renderer);
}

void register_lightbox_overlay(LightboxRenderer renderer) {
    registry().lightbox = std::move(renderer);
}
// Refers to the live registry entry, so a later registration shows through a reference obtained
// earlier.
const LightboxRenderer& lightbox_overlay_renderer() {
    return registry().lightbox;
}

// The app variants of generic nodes (node_variants.hpp): a handful of rows, so a scan is as quick
// as any index.
namespace {

struct VariantRow {
    std::string type;
    std::string variant;
    NodeVariant entry;
};

std::vector<VariantRow>& variant_rows() {
    static std::vector<VariantRow> rows;
    return rows;
}

}  // namespace

// The pair of type and variant is the key: a second registration replaces the entry in place
// instead of adding a row that the scan would never reach.
void register_node_variant(std::string_view type, std::string_view variant, NodeVariant entry) {
    auto& rows = variant_rows();
    auto it = std::ranges::find_if(
        rows, [&](const VariantRow& row) { return row.type == type && row.variant == variant; });
    if (it != rows.end())
        it->entry = std::move(entry);
    else
        rows.push_back({std::string(type), std::string(variant), std::move(entry)});
}

// The pointer leads into the vector, so it must not be kept across a registration, which may move
// the rows. Null means that there is no such variant.
const NodeVariant* find_node_variant(std::string_view type, std::string_view variant) {
    for (const auto& row : variant_rows())
        if (row.type == type && row.variant == variant) return &row.entry;
    return nullptr;
}

bool is_known_node_type(std::string_view type) {
    for (auto t : kNodeTypes)
        if (t == type) return true;
    return false;
}

// Answers whether a node passes the state and condition checks without drawing it. It repeats the
// first steps of `render_vop_node_with_ctx`, so a change to those rules has to be made in both.
// The style's `display` is not consulted here.
bool node_shows(const VopJsonNode& node, runtime::PageView store, const core::JsonObject& scope,
                const core::JsonObject& ctx) {
    auto state = store.effective_state(node);
    // Only a real boolean false in the state hides the node; a string "false" or a null under
    // `visible` does not.
    if (const auto* v = state.find("visible"); v && v->is_bool() && !v->as_bool()) return false;
    return node_visible(node, store, build_scope(scope, state, store, ctx), ctx);
}

// The last resort for a node that nothing else draws: a muted box showing the type name. The
// node's id in the element id keeps several such cards apart.
ui::Element native_fallback_card(const VopJsonNode& node, const VopTheme& theme) {
    return ui::div()
        .with_id("vop-fallback-" + node.id)
        .flex_col()
        .p(12)
        .rounded(theme.radius_md)
        .bg(ui::Color::rgb(theme.surface_muted))
        .border(1, ui::Color::rgb(theme.border))
        .text_color(ui::Color::rgb(theme.text_muted))
        .text_size(12)
        .child(ui::text(node.type));
}

// Renderers must return an element, so a hidden node is an unstyled div that has no content.
ui::Element empty_element() {
    return ui::div();
}

// On equal keys the value from `from` replaces the one already there; other keys are left alone.
void merge_state_into(core::JsonObject& into, const core::JsonObject& from) {
    for (const auto& [k, v] : from) into.insert_or_assign(k, v);
}

// Each axis falls back on its own: a page that sets only a palette still takes its tone and font
// pair from the app. An axis set by neither stays empty, and a current page that is not in the
// manifest uses the app's values throughout.
PageThemeAxes page_theme_axes(runtime::PageView store) {
    const auto& manifest = store.bundle().manifest;
    const VopPageRef* ref = nullptr;
    if (auto it = manifest.pages.find(store.page_session().current_page());
        it != manifest.pages.end())
        ref = &it->second;
    // Views into the manifest, which lives as long as the store.
    auto axis = [&](const std::optional<std::string> VopPageRef::*field,
                    const std::optional<std::string>& app) -> std::optional<std::string_view> {
        if (ref && ref->*field) return *(ref->*field);
        if (app) return *app;
        return std::nullopt;
    };
    return {axis(&VopPageRef::tone, manifest.tone), axis(&VopPageRef::palette, manifest.palette),
            axis(&VopPageRef::font_pair, manifest.font_pair)};
}

VopTheme page_theme(runtime::PageView store) {
    auto axes = page_theme_axes(store);
    return VopTheme::from_axes_with_tone(axes.tone, axes.palette, axes.font_pair,
                                         store.page_chrome().dark());
}

ui::Element render_vop_node_with_ctx(const VopJsonNode& node, runtime::PageView store,
                                     VopTheme theme, const core::JsonObject& scope,
                                     const core::JsonObject& ctx, const UiCx& cx) {
    // This comes before any state or visibility work, so a content reference is not affected by
    // conditions set on the node itself.
    if (node.ref && *node.ref == "content") return content_slot(store, theme, ctx, cx);
    auto state = store.effective_state(node);
    // Checked before the scope is built, which spares copying it for a node that its state already
    // hides.
    if (const auto* v = state.find("visible"); v && v->is_bool() && !v->as_bool())
        return empty_element();
    // The scope has to be ready before the condition is evaluated, since the condition may read
    // the node's own state.
    auto node_scope = build_scope(scope, state, store, ctx);
    if (!node_visible(node, store, node_scope, ctx)) return empty_element();
    if (display_none(node, store)) return empty_element();

    // A view compares its length first: a std::string against a literal measured the literal and
    // compared bytes for each of these names on every node drawn.
    const std::string_view type = node.type;
    // These types take no place in the tree where they stand, and their children are not drawn
    // here either.
    if (type == "widget" || type == "auto-fire" || type == "overlay") return empty_element();
    if (type == "section") return column_container(node, store, theme, node_scope, ctx, cx, true);
    if (type == "web-page" || type == "web-layout")
        return column_container(node, store, theme, node_scope, ctx, cx, false);
    if (type == "tooltip") {
        auto row = ui::div().flex_row().items_center();
        if (node.children)
            for (const auto& child : *node.children)
                row.child(render_vop_node_with_ctx(child, store, theme, node_scope, ctx, cx));
        return row;
    }
    if (type == "frame") return render_frame_node(node, store, theme, node_scope, ctx);
    if (type == "surface") return render_surface(node, store, theme, node_scope, ctx, cx);
    if (type == "auto-surface") return render_auto_surface(node, store, theme, node_scope, ctx, cx);
    if (type == "acquire-from") return render_acquire_from(node, store, theme, cx);
    // An unknown type skips the registry altogether, while a known type without a renderer reaches
    // the same fallback at the end.
    if (!is_known_node_type(type)) return fallback(node, store, theme, node_scope, ctx, cx);
    auto& r = registry();
    if (auto it = r.by_type.find(std::string_view(type)); it != r.by_type.end())
        return it->second(node, store, theme, node_scope, ctx, cx);
    return fallback(node, store, theme, node_scope, ctx, cx);
}

// `target` gives a pointer only if the stored callable is a plain function of exactly this type. A
// renderer registered as a lambda or other object therefore answers false, even if it calls
// `function` inside.
bool drawn_by(std::string_view type, NodeRenderFunction* function) {
    const auto& r = registry();
    const auto it = r.by_type.find(type);
    if (it == r.by_type.end()) return false;
    NodeRenderFunction* const* registered = it->second.target<NodeRenderFunction*>();
    return registered && *registered == function;
}

// Entry point for a tree with no surroundings: the context starts empty, so no `entry` or row mark
// is in force until a renderer further down adds one.
ui::Element render_vop_node(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const UiCx& cx) {
    return render_vop_node_with_ctx(node, store, theme, scope, empty_object(), cx);
}

}  // namespace renderer
