// Which web-view islands the visible part of the active page holds, what each shows and how
// tall it is. The walk prunes hidden nodes, closed overlays, inactive tabs, slides, decks and
// window-manager surfaces before their subtrees.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/decimal_text.hpp"
#include "core/expr.hpp"
#include "core/vop_theme.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/store_walk.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"
#include "runtime/webview_island_document.hpp"
#include "runtime/wm_surface.hpp"

std::string WebViewIslandContent::debug() const {
    switch (kind) {
        case Kind::Html: return "Html(" + text + ")";
        case Kind::LoopbackUrl: return "LoopbackUrl(" + text + ")";
        case Kind::HudFrameUrl:
            return "HudFrameUrl(" + text + ", " + std::to_string(generation) + ")";
    }
    return {};
}

// The node's address in hex keeps keys apart for nodes that share an id or have none. A key
// therefore holds only while the node stays where it is in memory; a rebuilt tree can give new
// keys.
std::string runtime::node_webview_island_key(std::string_view page, const VopJsonNode& node) {
    char identity[2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(identity, sizeof identity, "%jx",
                  static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(&node)));
    return std::string(page) + "::" + node.id + "::" + identity;
}

namespace {

constexpr float kMinHeight = 140;
constexpr float kMaxHeight = 880;

// A height written as text: trimmed, an optional "px" right after the number.
std::optional<double> parse_height_text(std::string_view text) {
    text = runtime::trim_unicode_whitespace(text);
    if (text.ends_with("px")) text.remove_suffix(2);
    // "320px" gives 320, but "320 px" leaves "320 " once the suffix is gone and is refused.
    if (text.empty() || runtime::is_unicode_whitespace(static_cast<unsigned char>(text.back()))) {
        return std::nullopt;
    }
    if (text.starts_with('+')) text.remove_prefix(1);
    return core::read_decimal(text);
}

}  // namespace

// Takes the first usable height from the override, the kIslandHeight prop and the height prop, in
// that order; an override that cannot be read as a number does not end the search. A height of
// "1200px" gives 880, "90" gives 140, and a frame with no height gives 560.
float runtime::webview_island_height(const VopRuntimeStore& store, const VopJsonNode& node) {
    std::optional<double> height;
    if (const auto* h = store.node_states().prop_override(node.id, "height")) {
        if (h->is_number()) {
            height = h->as_f64();
        } else if (h->is_string()) {
            height = parse_height_text(h->as_string());
        }
    }
    const runtime::PropReader read(node, store);
    if (!height) {
        const auto* h = read.json(runtime::state_key::kIslandHeight);
        if (h && h->is_number()) height = h->as_f64();
    }
    if (!height) {
        if (auto h = read.raw_text("height")) height = parse_height_text(*h);
    }
    // Infinity and NaN take the default here, before the clamp, because NaN would pass through
    // std::clamp unchanged.
    if (!height || !std::isfinite(*height)) height = node.type == "frame" ? 560 : 280;
    return std::clamp(static_cast<float>(*height), kMinHeight, kMaxHeight);
}

namespace {

// A missing field shows the node, null and false hide it, and a string is evaluated as an
// expression against the given scope. Any other value shows it, the number 0 included.
bool visible_field_passes(const VopRuntimeStore& store, const VopJsonNode& node,
                          const core::JsonObject& scope, const core::JsonObject& args) {
    if (!node.visible) return true;
    if (node.visible->is_null() || *node.visible == core::JsonValue(false)) return false;
    if (node.visible->is_string()) {
        return core::eval_expr_str(node.visible->as_string(), scope, store.page_session().session(),
                                   args);
    }
    return true;
}

using core::is_true;

std::optional<std::string_view> str_of(const core::JsonValue* value) {
    return value && value->is_string() ? std::optional<std::string_view>(value->as_string())
                                       : std::nullopt;
}

// Lists outermost overlays only. It does not enter wm and app-shell nodes, because the walk hands
// on their overlay children itself and would otherwise visit them twice.
void collect_overlays(const VopJsonNode& node, std::vector<const VopJsonNode*>& out) {
    if (node.type == "wm" || node.type == "app-shell") return;
    if (node.type == "overlay") {
        out.push_back(&node);
        return;
    }
    if (node.children) {
        for (const auto& child : *node.children) collect_overlays(child, out);
    }
}

// Carries one result list through several passes, so the cap on islands covers the page body and
// its overlays together. The walk recurses with a scope that gains each node's state on the way
// down. Store and theme are borrowed and must outlive the walker.
class IslandWalk {
public:
    IslandWalk(const VopRuntimeStore& store, const VopTheme& theme) : store_(store), theme_(theme) {}

    std::vector<WebViewIsland> out;

    void walk(const VopJsonNode& node, const VopJsonNode& page_root, bool in_wrapper,
              bool in_overlay, const core::JsonObject& scope) {
        if (out.size() >= kMaxWebViewIslands) return;
        // The wrapper's content slot is replaced by the page. The page is walked with in_wrapper
        // false, so a "content" ref inside it is an ordinary node and cannot bring the page in
        // again without end. Scope starts afresh from the page root's state.
        if (in_wrapper && node.ref == "content") {
            walk(page_root, page_root, false, false, store_.effective_state(page_root));
            return;
        }
        // Overlays met in the normal flow are skipped; they are entered only when the caller
        // passes in_overlay, as the separate overlay pass does.
        if (node.type == "overlay" && !in_overlay) return;
        const core::JsonObject state = store_.effective_state(node);
        if (const auto* shown = state.find("visible"); shown && shown->is_bool() && !shown->as_bool()) {
            return;
        }
        // A copy per node keeps one sibling's state out of the next sibling's scope. The node's
        // own state goes in before its visible field is judged, so that expression can use it.
        core::JsonObject inner = scope;
        runtime::overlay_object(inner, state);
        if (!visible_field_passes(store_, node, inner, args_)) return;
        const runtime::PropReader read(node, store_);
        if (runtime::display_none(read)) return;

        // This helper and walk_child pass in_overlay as false, so an overlay reached through them
        // is not entered, not even inside an open overlay.
        auto children = [&] {
            if (!node.children) return;
            for (const auto& child : *node.children) walk(child, page_root, in_wrapper, false, inner);
        };
        auto walk_child = [&](std::size_t i) {
            walk((*node.children)[i], page_root, in_wrapper, false, inner);
        };
        const std::size_t n = node.children ? node.children->size() : 0;
        const std::string& type = node.type;

        if (type == "overlay") {
            const core::JsonValue* open = state.find("open");
            if (open == nullptr) open = read.json("open");
            if (is_true(open)) children();
        } else if (type == "webview" || type == "vop:webview" || type == "frame") {
            // The call to island comes first and appends as a side effect. A webview without a
            // usable source falls back to its children, while a frame's children are left out
            // either way.
            if (!island(read, inner) && type != "frame") children();
        } else if (type == "component" || type == "web-component") {
            const bool allowed = is_true(read.json(runtime::state_key::kAllowWebViewIsland));
            if (!allowed || !island(read, inner)) children();
        } else if (type == "map") {
            if (auto map = runtime::slippy_map_island(store_, node, inner, args_, theme_)) {
                out.push_back(
                    {runtime::node_webview_island_key(store_.page_session().current_page(), node),
                     WebViewIslandContent::html(std::move(map->second)), map->first, true});
            }
        } else if (type == "auto-fire" || type == "acquire-from" || type == "widget") {
            return;
        } else if (type == "app-shell") {
            app_shell(node, page_root, in_wrapper, state, inner);
        } else if (type == "photo-story") {
            // These two modes show one child and wrap around: activeIndex 5 with 3 children gives
            // child 2. Other modes walk all children.
            const std::string_view mode = read.raw_text("mode").value_or("scroll");
            if ((mode == "autoplay" || mode == "slideshow") && n > 0) {
                walk_child(read.index("activeIndex").value_or(0) % n);
            } else {
                children();
            }
        } else if (type == "view") {
            view(read, n, children, walk_child);
        } else if (type == "deck") {
            // Leaving early keeps n - 1 below from wrapping around. The index comes from
            // activeIndex, activeSlide or state, in that order, and stops at the last slide: 7
            // with 3 children gives child 2.
            if (n == 0) return;
            std::optional<std::uint64_t> index = read.index("activeIndex");
            if (!index) index = read.index("activeSlide");
            if (!index) {
                const auto* idx = state.find(runtime::state_key::kDeckIndex);
                if (idx && idx->is_u64()) index = *idx->if_u64();
            }
            walk_child(std::min<std::uint64_t>(index.value_or(0), n - 1));
        } else if (type == "wm") {
            window_manager(node, page_root, in_wrapper, state, inner);
        } else if (type == "hox-list") {
            if (!node.children) return;
            for (const auto& child : *node.children) {
                if (read.of(child).raw_text("role") != "item")
                    walk(child, page_root, in_wrapper, false, inner);
            }
        } else {
            children();
        }
    }

private:
    const VopRuntimeStore& store_;
    const VopTheme& theme_;
    const core::JsonObject args_;

    // Picks the children a view currently shows. The two callables come from walk and already
    // carry the node's scope and wrapper flag, so this method decides only on indexes.
    template <class Children, class WalkChild>
    void view(const runtime::PropReader& read, std::size_t n, const Children& children,
              const WalkChild& walk_child) {
        const VopJsonNode& node = read.node();
        if (read.raw_text("mode") == "tabs") {
            if (n == 0) return;
            auto tab = store_.list_controls().active_tabs().find(node.id);
            walk_child(std::min<std::uint64_t>(
                tab == store_.list_controls().active_tabs().end() ? 0 : tab->second, n - 1));
            return;
        }
        const std::string_view variant = read.raw_text("variant").value_or("");
        const auto active = read.index("activeIndex");
        if (variant == "book-spread") {
            if (n == 0) return;
            // activeIndex counts spreads of two children. With 5 children the last spread is (5 +
            // 1) / 2 - 1 = 2, so an index of 9 becomes 2 and asks for children 4 and 5, of which
            // only 4 exists.
            const std::uint64_t spreads_last = (n + 1) / 2 - 1;
            const std::uint64_t s = active ? std::min<std::uint64_t>(*active, spreads_last) : 0;
            for (std::uint64_t i : {2 * s, 2 * s + 1}) {
                if (i < n) walk_child(i);
            }
        } else if (variant == "flipboard-pager") {
            // The pager stops at its last child, while the two variants below wrap around: with 4
            // children, index 5 gives child 3 here and child 1 there.
            if (n > 0) walk_child(std::min<std::uint64_t>(active.value_or(0), n - 1));
        } else if (variant == "swipe-card-stack" || variant == "immersive-slideshow") {
            if (n > 0) walk_child(active.value_or(0) % n);
        } else if (variant == "vertical-video-feed") {
            std::vector<std::size_t> shown;
            for (std::size_t i = 0; i < n; ++i) {
                const auto& child = (*node.children)[i];
                // Only the child's own field counts here, judged without a scope of state.
                if (!child.visible) {
                    shown.push_back(i);
                } else if (!child.visible->is_null() && *child.visible != core::JsonValue(false) &&
                           (!child.visible->is_string() ||
                            core::eval_expr_str(child.visible->as_string(), core::JsonObject{},
                                                store_.page_session().session(), args_))) {
                    shown.push_back(i);
                }
            }
            // The index counts shown children and is then mapped back to a place in the tree: with
            // children 0 and 2 shown, index 3 gives 3 % 2 = 1 and so child 2.
            if (!shown.empty()) walk_child(shown[active.value_or(0) % shown.size()]);
        } else {
            children();
        }
    }

    // Adds no islands while a story modal is active or a direct overlay child is open, not even
    // that overlay's own. Otherwise it walks the children chosen for the current viewport.
    void app_shell(const VopJsonNode& node, const VopJsonNode& page_root, bool in_wrapper,
                   const core::JsonObject& state, const core::JsonObject& inner) {
        if (runtime::is_editorial_story_modal_active(store_, inner)) return;
        if (!node.children) return;
        for (const auto& child : *node.children) {
            if (child.type != "overlay") continue;
            const core::JsonObject child_state = store_.effective_state(child);
            const core::JsonValue* open = child_state.find("open");
            if (open == nullptr) open = runtime::PropReader(child, store_).json("open");
            if (is_true(open)) return;
        }
        for (const VopJsonNode* child :
             runtime::visible_app_shell_children(node, state, store_.page_chrome().viewport()[0],
                                                 store_))
            walk(*child, page_root, in_wrapper, child->type == "overlay", inner);
    }

    void window_manager(const VopJsonNode& node, const VopJsonNode& page_root, bool in_wrapper,
                        const core::JsonObject& state, const core::JsonObject& inner) {
        // Children get the scope without the window manager's internal state, so their expressions
        // are not evaluated against it.
        const core::JsonObject scope = renderer::strip_wm_internal_state(inner);
        for (auto [child, overlay] : runtime::visible_wm_children(node, state, store_))
            walk(*child, page_root, in_wrapper, overlay, scope);
    }

    // Appends the node's island and says whether it had one.
    bool island(const runtime::PropReader& read, const core::JsonObject& scope) {
        const VopJsonNode& node = read.node();
        const bool frame = node.type == "frame";
        const float clamped = runtime::webview_island_height(store_, node);
        std::string key =
            runtime::node_webview_island_key(store_.page_session().current_page(), node);

        // A frame uses the first source present: the src prop override, the store's src override,
        // the src prop, then the node's src field. This branch returns in every case, so the HTML
        // sources below do not apply to frames.
        if (frame) {
            std::optional<std::string> source;
            if (auto src = str_of(store_.node_states().prop_override(node.id, "src"))) {
                source = std::string(*src);
            } else if (const std::string* over = store_.node_states().src_override(node.id)) {
                source = *over;
            } else if (auto prop = read.raw_text("src")) {
                source = std::string(*prop);
            } else if (node.src) {
                source = *node.src;
            }
            if (!source) return false;
            // The check has to run on the resolved and trimmed URL, because that is the text the
            // island receives.
            std::string url(runtime::trim_unicode_whitespace(
                store_.resolve_str_with_args(*source, scope, args_)));
            if (url.empty() || !vop::is_safe_hud_frame_url(url, store_.verified_lan_origins())) {
                return false;
            }
            out.push_back({std::move(key),
                           WebViewIslandContent::hud_frame_url(
                               std::move(url), store_.node_states().src_generation(node.id)),
                           clamped});
            return true;
        }

        std::optional<std::string> url_source;
        if (auto url = read.raw_text("url")) {
            url_source = std::string(*url);
        } else if (node.type == "webview" || node.type == "vop:webview") {
            if (const std::string* over = store_.node_states().src_override(node.id)) {
                url_source = *over;
            } else if (node.src) {
                url_source = *node.src;
            }
        }
        if (url_source) {
            std::string url(runtime::trim_unicode_whitespace(
                store_.resolve_str_with_args(*url_source, scope, args_)));
            // A URL that is turned down does not end the search: the node can still show one of
            // the HTML sources below.
            if (vop::is_safe_loopback_url(url)) {
                out.push_back({std::move(key), WebViewIslandContent::loopback_url(std::move(url)), clamped});
                return true;
            }
        }

        if (const auto* by_locale = read.json(runtime::state_key::kIslandHtmlByLocale);
            by_locale && by_locale->is_object() && !by_locale->as_object().empty()) {
            const auto& table = by_locale->as_object();
            // Falls back from the page's locale to "en" and then to the first entry, which exists
            // because the table is not empty. With locale "pt" and entries "de" and "en" it takes
            // "en". If the chosen entry is not a string, the html prop is tried next.
            const core::JsonValue* entry = table.find(store_.page_session().locale());
            if (entry == nullptr) entry = table.find("en");
            if (entry == nullptr) entry = &table.member_at(0).second;
            if (entry->is_string()) {
                // This text goes in as written, while the html prop below is resolved against the
                // scope first. The bundle kind picks the wrapping document here, but not for the
                // html prop.
                std::string doc =
                    store_.bundle().is_site
                        ? runtime::wrap_trusted_site_island_document(entry->as_string(), theme_,
                                                                     store_.page_chrome().dark())
                        : runtime::wrap_webview_island_document(entry->as_string(), theme_,
                                                                store_.page_chrome().dark());
                out.push_back({std::move(key), WebViewIslandContent::html(std::move(doc)), clamped});
                return true;
            }
        }

        if (auto html = read.raw_text("html")) {
            const std::string body = "<div class=\"vop-wc-island\">" +
                                     store_.resolve_str_with_args(*html, scope, args_) + "</div>";
            out.push_back({std::move(key),
                           WebViewIslandContent::html(runtime::wrap_webview_island_document(
                               body, theme_, store_.page_chrome().dark())),
                           clamped});
            return true;
        }
        return false;
    }
};

}  // namespace

std::vector<WebViewIsland> VopRuntimeStore::collect_active_webview_islands(
    const VopTheme& theme) const {
    std::optional<VopJsonNode> sign_in;
    const VopJsonNode* root = nullptr;
    const bool uses_wrapper = bundle_.wrapper && active_page_uses_wrapper();
    // A blocked page shows islands only from the sign-in tree, and only for a peer session.
    // sign_in owns that tree and is declared outside this branch because root points into it
    // during the passes below.
    if (page_blocked_by_access()) {
        if (!page_session_.peer()) return {};
        sign_in = build_peer_page_sign_in_tree(uses_wrapper);
        root = &*sign_in;
    } else {
        root = active_page_root();
        if (root == nullptr) return {};
        if (!active_page_node_types().holds_any(
                {"webview", "vop:webview", "frame", "component", "web-component", "map"}))
            return {};
    }
    // One walker serves all passes, page flow first and overlays after, so once the cap is reached
    // it is the overlays that are left out.
    IslandWalk walk(*this, theme);
    const core::JsonObject root_state = effective_state(*root);
    if (uses_wrapper) {
        walk.walk(*bundle_.wrapper, *root, true, false, effective_state(*bundle_.wrapper));
    } else {
        walk.walk(*root, *root, false, false, root_state);
    }
    std::vector<const VopJsonNode*> overlays;
    collect_overlays(*root, overlays);
    // A page overlay starts from the root's state, not from that of the nodes between the two.
    for (const auto* overlay : overlays) walk.walk(*overlay, *root, false, true, root_state);
    if (uses_wrapper) {
        overlays.clear();
        collect_overlays(*bundle_.wrapper, overlays);
        const core::JsonObject wrapper_state = effective_state(*bundle_.wrapper);
        // in_wrapper is false here, so a "content" ref inside a wrapper overlay is not replaced by
        // the page.
        for (const auto* overlay : overlays) walk.walk(*overlay, *root, false, true, wrapper_state);
    }
    return std::move(walk.out);
}
