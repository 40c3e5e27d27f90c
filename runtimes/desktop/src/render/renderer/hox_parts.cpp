/*
 * Draws the pieces that views of the file service share: a bordered box, a failure block with its
 * buttons, and a lookup of decoded images. The failure block builds its buttons on hox_field_box
 * and sends their clicks to the host through the UiCx it was given. Nothing is kept between calls;
 * the one piece of state read here is the store's image table.
 */
#include "render/renderer/hox_parts.hpp"

#include <utility>

#include "ui/surface/surface.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/store_view_tables.hpp"

namespace renderer {

ui::Element hox_field_box(const VopTheme& theme, float py, float px, float text_size, bool accent) {
    return ui::div()
        .py(py)
        .px(px)
        .rounded(theme.radius_sm)
        .bg(ui::Color::rgb(accent ? theme.accent : theme.surface))
        .border(1, ui::Color::rgb(accent ? theme.accent : theme.border))
        .text_size(text_size)
        .text_color(ui::Color::rgb(accent ? theme.on_accent : theme.text));
}

ui::Element hox_load_failure(const VopTheme& theme, const UiCx& cx, const std::string& node_id,
                             const runtime::LoadFailureText& text, std::string_view locale,
                             std::function<void(VopHost&)> retry) {
    // The click handler owns `cx` and `act`, because it runs after this function has returned.
    // Propagation is stopped first, so the click does not also reach an element around the block.
    auto button = [&](std::string id, std::string_view label, std::function<void(VopHost&)> act) {
        return hox_field_box(theme, 4, 10, 11.5f)
            .with_id(std::move(id))
            .cursor_pointer()
            .font_weight(500)
            .on_click([cx, act = std::move(act)](const ui::MouseEvent&, ui::EventContext& e) {
                e.stop_propagation();
                cx.with_host(act);
            })
            .child(ui::text(std::string(ui_text(label, locale))));
    };
    ui::Element buttons = ui::div().flex_row().gap(8);
    if (text.offers_sign_in)
        buttons.child(button("hox-sign-in-" + node_id, "Sign in",
                             [](NavigationHost& h) { h.vop_open_login(); }));
    // `retry` is moved away here and must not be used further down.
    buttons.child(button("hox-retry-" + node_id, "Retry", std::move(retry)));
    ui::Element block = ui::div()
                            .flex_col()
                            .items_start()
                            .gap(8)
                            .p(16)
                            .text_size(12)
                            .text_color(ui::Color::rgb(theme.text_muted))
                            .child(ui::text(text.headline).with_id("hox-failure-" + node_id));
    if (!text.detail.empty()) block.child(ui::text(text.detail).text_size(11));
    block.child(std::move(buttons));
    return block;
}

ui::ImageRef hox_image(runtime::PageView store, const std::string& key) {
    // The image reference leaves the callback by value, so nothing returned points into the table
    // itself.
    return store.view_tables().images().with([&](const auto& images) { return images.find(key); });
}

}  // namespace renderer
