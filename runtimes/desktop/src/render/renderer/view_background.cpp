// The two decorations a view takes from its props: an animated ambient layer (with its chooser)
// under the children, and the poster block that a `background` object turns the view into.

#include <algorithm>
#include <cmath>

#include "render/renderer/css_values.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/page_frame_hooks.hpp"
#include "render/renderer/view_parts.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_gesture_views.hpp"
#include "runtime/store_page_chrome.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"
#include "runtime/unicode_text.hpp"

namespace renderer::view {
namespace {

// Null, a JSON value that is not a number, NaN and infinity all give nothing, so a caller's
// `value_or` default applies and the rounding of the scrim never meets NaN.
std::optional<float> finite_number(const core::JsonValue* v) {
    if (!v || !v->is_number()) return std::nullopt;
    double d = v->as_f64();
    if (!std::isfinite(d)) return std::nullopt;
    return float(d);
}

// A style length read with its fallback key only when the first key is absent: a first key
// that is present but unreadable gives the default.
float style_px_or(const core::JsonObject* style, std::string_view key, std::string_view fallback,
                  float default_px) {
    // A node without a style object takes the default for every length, just like an object with
    // neither key.
    if (!style) return default_px;
    const auto* v = style->find(key);
    if (!v) v = style->find(fallback);
    const auto* s = v ? v->if_string() : nullptr;
    if (!s) return default_px;
    return parse_css_px(*s).value_or(default_px);
}

}  // namespace

// Changes `el` in place but hands the chooser back instead of adding it, so the caller has to put
// the returned element where it belongs. The layer itself goes into `el` at once, so it lies under
// children only if they are added after this call.
std::optional<ui::Element> apply_ambient(ui::Element& el, const ViewFacts& f) {
    const runtime::PropReader read(f.node, f.store);
    auto scene = read.raw_text("ambient");
    if (!scene) return std::nullopt;
    const std::optional<std::string_view> mode = read.raw_text("ambientMode");
    std::string_view intensity = "dappled";
    if (auto it = f.store.gesture_views().ambient_presets().find(f.node.id);
        it != f.store.gesture_views().ambient_presets().end())
        intensity = it->second;
    // A missing or unusable opacity becomes 0.28; a finite one is passed on without clamping.
    float opacity = finite_number(read.json("ambientOpacity")).value_or(0.28f);
    // Set before the overlay exit, so an overlay view is still a positioned, clipping box even
    // though it gets neither layer nor chooser here.
    el.relative().overflow_hidden();
    if (mode && *mode == "overlay") return std::nullopt;
    const auto& hooks = page_frame_hooks();
    if (hooks.ambient_fx_layer)
        if (auto layer = hooks.ambient_fx_layer(*scene, intensity, f.store.page_chrome().dark(),
                                                f.store.page_chrome().ambient_phase(), opacity))
            el.child(std::move(*layer));
    const auto* controls = read.json("ambientControls");
    // Only a JSON `true` turns the chooser on; the string "true" or the number 1 does not.
    if (!controls || !controls->if_bool() || !*controls->if_bool() || !hooks.ambient_hud)
        return std::nullopt;
    bool zh = f.store.page_session().language() == core::Language::zh;
    return ui::div().absolute().bottom(14).right(16).child(
        hooks.ambient_hud(f.node.id, *scene, intensity, zh, f.theme, f.cx));
}

// Gives nothing without a `background` object. Otherwise the block draws the node's children
// itself, so a caller that gets one must not draw them a second time.
std::optional<ui::Element> background_block(const ViewFacts& f) {
    const auto* background = runtime::PropReader(f.node, f.store).object("background");
    if (!background) return std::nullopt;
    std::optional<std::string_view> url = member_str(background, "poster");
    // `src` stands in for a missing poster unless the type is "video", where it would name a clip
    // and not a picture. A missing type counts as not video, so an object with only `src` uses it.
    if (!url && member_str(background, "type") != std::optional<std::string_view>("video"))
        url = member_str(background, "src");
    ui::ImageRef image;
    if (url) {
        std::string key(runtime::trim_unicode_whitespace(*url));
        image = f.store.view_tables().images().with(
            [&](const auto& images) { return images.find(key); });
    }
    const auto* style = f.style;
    float min_height = style_px_or(style, "minHeight", "height", 620);
    float radius = 0;
    if (auto r = member_str(style, "borderRadius"))
        radius = resolve_css_border_radius(*r, f.theme).value_or(0);
    std::uint8_t scrim = 112;
    // The clamp keeps the product inside a byte: 0.5 becomes 128, and 1 is cut to 0.92 and becomes
    // 235.
    if (auto s = finite_number(member(background, "scrim")))
        scrim = std::uint8_t(std::lround(std::clamp(*s, 0.f, 0.92f) * 255.f));
    // The left and top paddings serve for both sides of their axis; `paddingRight` and
    // `paddingBottom` are not read.
    float pad_x = style_px_or(style, "paddingLeft", "padding", 24);
    float pad_y = style_px_or(style, "paddingTop", "padding", 24);

    auto block = ui::div()
                     .relative()
                     .flex_col()
                     .justify(ui::Justify::End)
                     .shrink(0)
                     .w_full()
                     .min_h(min_height)
                     .rounded(radius)
                     .bg(rgb(0x0f172a))
                     .overflow_hidden();
    // The order of the children is the paint order: picture, then scrim, then content. Without a
    // picture the dark fill shows through the scrim.
    if (image)
        block.child(ui::div().absolute().inset(0).child(
            ui::img(image, ui::ImageFit::Cover).w_full().h_full()));
    block.child(ui::div().absolute().inset(0).bg(ui::Color{0, 0, 0, scrim}));
    // Works on a copy, so the light text colours reach the children of this block and leave the
    // view's own theme as it was.
    VopTheme theme = f.theme;
    theme.text = 0xf8fafc;
    theme.text_muted = 0xe2e8f0;
    auto content =
        ui::div().relative().flex_col().w_full().px(pad_x).py(pad_y).gap(f.gap).text_color(
            rgb(0xf8fafc));
    if (f.node.children)
        for (const auto& child : *f.node.children)
            content.child(
                render_vop_node_with_ctx(child, f.store, theme, f.scope, f.child_ctx, f.cx));
    return std::move(block).child(std::move(content));
}

}  // namespace renderer::view
