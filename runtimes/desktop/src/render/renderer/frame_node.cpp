/*
 * Renders a node that embeds another page. The source is chosen from several places, resolved and
 * trimmed, and the result leads to a hint, a refusal notice, the prepared view, or a placeholder
 * showing the URL. Nothing here creates a view: it only looks up those the store already holds,
 * under a key made from the current page and the node.
 */
#include "render/renderer/frame_node.hpp"

#include <cstdint>
#include <cstdio>

#include "render/renderer/node_dispatch.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_gesture_views.hpp"
#include "runtime/store_node_states.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"
#include "ui/peer_view.hpp"

namespace renderer {
namespace {

using ui::rgb;

std::string frame_source(const VopJsonNode& node, runtime::PageView store) {
    // A run-time `src` prop outranks a file-service path, which outranks the tree's own `src`.
    const runtime::PropReader read(node, store);
    // Only a string override counts; another type falls through to the next source. An empty
    // string does count, so it hides the later sources and leads to the hint.
    if (const auto* src = read.override_value("src"); src && src->is_string())
        return src->as_string();
    if (const std::string* over = store.node_states().src_override(node.id)) return *over;
    if (auto src = read.raw_text("src")) return std::string(*src);
    if (node.src) return *node.src;
    return {};
}

// Serves two cases: an empty URL gets the warning sign and a hint, and any other URL is shown as
// text while no view is ready.
ui::Element placeholder(const VopTheme& theme, const std::string& url) {
    auto inner =
        ui::div().flex_col().items_center().justify_center().min_h(200).p(24).gap(12).text_color(
            rgb(theme.text_muted));
    if (url.empty()) inner.child(ui::text("⚠").text_size(28));
    inner.child(ui::text(url.empty() ? std::string("Frame: set src prop to embed a page") : url)
                    .text_size(12.6f)
                    .text_align(ui::TextAlign::Center));
    return ui::div()
        .flex_col()
        .flex_1()
        .w_full()
        .min_h(200)
        .rounded(theme.radius_lg)
        .overflow_hidden()
        .bg(rgb(theme.surface_raised))
        .border(1, rgb(theme.border))
        .child(std::move(inner));
}

}  // namespace

std::optional<ui::Element> prepared_island_view(runtime::PageView store, const std::string& key) {
    // A frame view wins over a webview under the same key. A null entry is skipped, so the webview
    // lookup still gets its turn.
    if (auto it = store.gesture_views().frame_views().find(key);
        it != store.gesture_views().frame_views().end() && it->second)
        return ui::div().flex_col().size_full().overflow_hidden().child(it->second->render());
    if (store.gesture_views().webview_islands().contains(key))
        return ui::div().size_full().native_child(ui::NativeKind::WebView, key);
    return std::nullopt;
}

ui::Element render_frame_node(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx) {
    std::string key = runtime::node_webview_island_key(store.page_session().current_page(), node);
    std::string url(runtime::trim_unicode_whitespace(
        store.resolve_str_with_args(frame_source(node, store), scope, ctx)));
    if (url.empty()) return placeholder(theme, url);
    // Tests the resolved, trimmed text, not the raw prop. It comes before the view lookup, so a
    // view prepared earlier under this key is not shown once the URL is refused.
    if (!vop::is_safe_hud_frame_url(url, store.verified_lan_origins()))
        return ui::div()
            .flex_col()
            .flex_1()
            .w_full()
            .h_full()
            .min_h(320)
            .items_center()
            .justify_center()
            .p(24)
            .gap(8)
            .bg(rgb(theme.surface))
            .border_widths({1, 0, 0, 0})
            .border_color(rgb(theme.border))
            .child(ui::text("Blocked untrusted frame URL")
                       .text_size(13)
                       .font_weight(600)
                       .text_color(rgb(theme.danger)))
            .child(ui::text(url)
                       .font_family(theme.font_mono)
                       .text_size(11)
                       .text_color(rgb(theme.text_muted)));
    if (auto embedded = prepared_island_view(store, key)) {
        auto view = ui::div()
                        .flex_col()
                        .flex_1()
                        .w_full()
                        .h_full()
                        .min_h(420)
                        .bg(rgb(theme.surface))
                        .overflow_hidden()
                        .child(std::move(*embedded));
        // The cap applies only above the 420 minimum, so the two limits cannot conflict: a
        // viewport of 900 caps the view at 900, while one of 400 sets no cap.
        if (store.page_chrome().viewport()[1] > 420) view.max_h(store.page_chrome().viewport()[1]);
        return view;
    }
    return placeholder(theme, url);
}

}  // namespace renderer
