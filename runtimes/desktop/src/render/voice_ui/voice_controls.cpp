/*
 * Builds the clickable voice elements and their icons. A click handler keeps its own copies of the
 * context, target and action and passes them to send, which gives the host shared copies. Pills
 * and enabled round buttons are styled on top of click, so both stop the event once it is handled,
 * while send_and_bubble does not. An icon goes from its body through icon_svg to the inline SVG
 * renderer.
 */
#include "render/voice_ui/voice_controls.hpp"

#include <cstdio>
#include <memory>

#include "ui/surface/surface.hpp"
#include "core/decimal_text.hpp"
#include "render/renderer/inline_svg_icon.hpp"

namespace voice_ui {

namespace {

using ui::rgb;

// Wraps the target and action in fresh shared const copies, so they can outlive the click
// handler's own values.
void send(const renderer::UiCx& cx, const voice::VoiceTarget& target,
          const voice::VoiceAction& action) {
    cx.with_host([&](renderer::ChatHost& host) {
        host.vop_voice(std::make_shared<const voice::VoiceTarget>(target),
                       std::make_shared<const voice::VoiceAction>(action), nullptr);
    });
}

}  // namespace

ui::MouseHandler send_and_bubble(const voice::VoiceTarget& target, voice::VoiceAction action,
                                 const renderer::UiCx& cx) {
    // The handler runs after this call has returned, so it captures by value; references to the
    // parameters could dangle by then.
    return [cx, target, action = std::move(action)](const ui::MouseEvent&, ui::EventContext&) {
        send(cx, target, action);
    };
}

ui::Element click(std::string id, const voice::VoiceTarget& target, voice::VoiceAction action,
                  const renderer::UiCx& cx) {
    return ui::div().with_id(id).cursor_pointer().on_click(
        [cx, target, action = std::move(action)](const ui::MouseEvent&, ui::EventContext& e) {
            // With the host gone there is nothing to send to, so this returns before stopping the
            // event and the click still reaches the enclosing elements.
            if (cx.host.expired()) return;
            e.stop_propagation();
            send(cx, target, action);
        });
}

ui::Element pill(std::string id, const voice::VoiceTarget& target, voice::VoiceAction action,
                 std::string_view label, const VopTheme& theme, const renderer::UiCx& cx) {
    return click(std::move(id), target, std::move(action), cx)
        .flex()
        .items_center()
        .justify_center()
        .shrink(0)
        .h(28)
        .px(8)
        .rounded(theme.radius_sm)
        .border(1, rgb(theme.border))
        .bg(rgb(theme.surface))
        .text_size(11.5f)
        .text_color(rgb(theme.text))
        .hover([accent = rgb(theme.accent)](ui::Style& s) {
            s.border_color = {accent, accent, accent, accent};
            s.text.color = accent;
        })
        .child(ui::text(label));
}

ui::Element vi_btn(std::string id, const voice::VoiceTarget& target, voice::VoiceAction action,
                   std::string_view svg_body, bool active, bool disabled, const VopTheme& theme,
                   const renderer::UiCx& cx) {
    ui::Element base;
    // The disabled branch attaches no handler, hover or pointer, so the action is dropped. Both
    // branches keep the id and meet in the shared styling below.
    if (disabled) {
        base = ui::div().with_id(id).opacity(0.5f);
    } else {
        base = click(std::move(id), target, std::move(action), cx)
                   .hover([accent = rgb(theme.accent)](ui::Style& s) {
                       s.border_color = {accent, accent, accent, accent};
                   });
    }
    return std::move(base)
        .flex()
        .items_center()
        .justify_center()
        .shrink(0)
        .size(36)
        .rounded(999)
        .border(1, rgb(active ? theme.accent : theme.border))
        .bg(rgb(active ? theme.accent_bg : theme.bg))
        .child(icon(svg_body, active ? theme.accent : theme.text, "•", 15, 2));
}

std::string icon_svg(std::string_view body, std::uint32_t stroke, float stroke_width) {
    char colour[8];
    // The mask keeps the low 24 bits, so the text is six hex digits plus the terminator and fits
    // the buffer: 0xFF0A0B0C gives 0a0b0c.
    std::snprintf(colour, sizeof colour, "%06x", stroke & 0xFFFFFFu);
    std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#)";
    svg += colour;
    svg += R"(" stroke-width=")";
    svg += core::shortest(stroke_width);
    svg += R"(" stroke-linecap="round" stroke-linejoin="round">)";
    // The body goes in unescaped, so it must already be well-formed SVG elements.
    svg += body;
    svg += "</svg>";
    return svg;
}

ui::Element icon(std::string_view body, std::uint32_t stroke, std::string_view fallback, float size,
                 float stroke_width) {
    return renderer::render_inline_svg_icon(icon_svg(body, stroke, stroke_width), fallback, size,
                                            size);
}

}  // namespace voice_ui
