/*
 * Draws the input kinds that need no text editor: toggle, progress bar, slider and select. Each
 * renderer takes the current value from InputControlArgs and works out the values its clicks would
 * store while it draws. write_value then sends the chosen one to the host as the node's `value`,
 * so the controls hold no state of their own and a change shows once the node is drawn again.
 * Progress and slider share range_fraction and bar_track for the filled part.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "render/renderer/input_node.hpp"
#include "runtime/page_view.hpp"

namespace renderer {
namespace {

using ui::rgb;

// Writes the node's `value`; the click goes on to the enclosing elements.
ui::MouseHandler write_value(const UiCx& cx, std::string node_id, core::JsonValue value) {
    // The handler owns the id and the value, since it outlives the render call. It uses neither of
    // its arguments, which lets the slider's keyboard handler call it with an empty mouse event.
    return [cx, id = std::move(node_id), value = std::move(value)](const ui::MouseEvent&,
                                                                   ui::EventContext&) {
        cx.with_host([&](NodeHost& host) { host.vop_set_node_state(id, "value", value); });
    };
}

// A label and a value on one line, as the progress and slider headers show them.
ui::Element header_row(const VopTheme& theme, const std::string& label, std::string value) {
    return ui::div()
        .flex_row()
        .justify_between()
        .text_size(11)
        .text_color(rgb(theme.text_muted))
        .child(ui::text(label))
        .child(ui::text(value));
}

// `fraction` is expected in 0 to 1, as range_fraction returns it: 0.25 fills a quarter of the
// width.
ui::Element bar_track(const VopTheme& theme, float fraction, float height) {
    return ui::div()
        .w_full()
        .h(height)
        .rounded(999)
        .bg(rgb(theme.surface_muted))
        .overflow_hidden()
        .child(ui::div()
                   .h_full()
                   .w(ui::Length::pct(fraction * 100.f))
                   .rounded(999)
                   .bg(rgb(theme.accent)));
}

// v rounded half away from zero, written in full: no integer type bounds the value of a page
// prop, and a negative zero shows as 0.
std::string rounded_whole(double v) {
    // Adding 0.0 turns a negative zero into a plain one: -0.4 rounds to -0.0 and would otherwise
    // print as "-0".
    double r = std::round(v) + 0.0;
    if (!std::isfinite(r)) return r > 0 ? "inf" : r < 0 ? "-inf" : "nan";
    // A double has at most 309 integer digits.
    char buf[320];
    // 309 digits, a sign and the terminating zero take 311 bytes, so the buffer cannot cut the
    // number short.
    std::snprintf(buf, sizeof buf, "%.0f", r);
    return buf;
}

}  // namespace

// With bounds 0 and 200, a value of 50 gives 0.25 and one of 250 is clamped to 1.
float range_fraction(double min, double max, double v) {
    const double span = max - min;
    // An infinite or NaN `max` shows up in the span, as does a difference too large for a double.
    // Equal or reversed bounds fail the last test, which also prevents a division by zero.
    if (!std::isfinite(min) || !std::isfinite(v) || !std::isfinite(span) || !(span > 0)) return 0;
    const float f = float((v - min) / span);
    if (!std::isfinite(f)) return 0;
    return std::clamp(f, 0.f, 1.f);
}

ui::Element render_input_toggle(const InputControlArgs& a) {
    // A missing value, or one that is not a boolean, counts as off, so the first click stores
    // true.
    const bool on = a.value && a.value->is_bool() && a.value->as_bool();
    auto track = ui::div()
                     .with_id("input-toggle-" + a.call.node.id)
                     .cursor_pointer()
                     .flex_row()
                     .items_center()
                     .w(36)
                     .h(20)
                     .p(2)
                     .rounded(999)
                     .bg(rgb(on ? a.call.theme.accent : a.call.theme.border))
                     .justify(on ? ui::Justify::End : ui::Justify::Start)
                     .role(ui::Role::Switch)
                     .label(a.label.empty() ? a.call.node.id : a.label)
                     .checked(on)
                     .on_click(write_value(a.call.cx, a.call.node.id, core::JsonValue(!on)))
                     .child(ui::div().size(16).rounded(999).bg(rgb(0xffffff)));
    auto row = ui::div().flex_row().items_center().gap(8).child(std::move(track));
    if (!a.label.empty())
        row.child(ui::text(a.label).text_size(12).text_color(rgb(a.call.theme.text)));
    return row;
}

ui::Element render_input_progress(const InputControlArgs& a) {
    const double min = a.props.min.value_or(0);
    const double max = a.props.max.value_or(100);
    // A missing or non-numeric value is drawn at `min`, which gives an empty bar.
    const double v = a.value && a.value->is_number() ? a.value->as_f64() : min;
    const float f = range_fraction(min, max, v);
    const bool label_hidden = a.props.label_hidden;
    auto col = ui::div().flex_col().w_full().gap(5);
    // Hiding the label drops the percentage too, since both sit in the same header row.
    if (!label_hidden && !a.label.empty()) {
        // Halves go to the even neighbour: one eighth shows 12 %.
        const float pct = std::nearbyint(f * 100.f);
        col.child(header_row(a.call.theme, a.label, std::to_string(int(pct)) + "%"));
    }
    auto track = bar_track(a.call.theme, f, 8);
    track.border(1, rgb(a.call.theme.border));
    return std::move(col).child(std::move(track));
}

// The buttons and the arrow keys store the same two precomputed results. With a range of 0 to 100,
// a step of 30 and a value of 90, Decrease stores 60 and Increase stops at 100.
ui::Element render_input_slider(const InputControlArgs& a) {
    const double min = a.props.min.value_or(0);
    const double max = a.props.max.value_or(100);
    const auto step_prop = a.props.step;
    // The lower limit of 0.1 keeps a zero or negative step from freezing or reversing the buttons.
    // Without a step prop the value moves by 1.
    const double step = step_prop ? std::max(*step_prop, 0.1) : 1.0;
    const double v = a.value && a.value->is_number() ? a.value->as_f64() : min;
    const float f = range_fraction(min, max, v);
    // From the raw value: one outside the range moves one step towards it or jumps to the bound.
    const double dec = std::max(v - step, min);
    const double inc = std::min(v + step, max);

    auto button = [&](std::string id, std::string_view label, std::string_view name, double write) {
        return ui::div()
            .with_id(id)
            .label(name)
            .cursor_pointer()
            .padding({ui::Length::px(1), ui::Length::px(6), ui::Length::px(1), ui::Length::px(6)})
            .rounded(a.call.theme.radius_sm)
            .bg(rgb(a.call.theme.surface_muted))
            .border(1, rgb(a.call.theme.border))
            .text_size(11)
            .text_color(rgb(a.call.theme.text))
            .on_click(write_value(a.call.cx, a.call.node.id, core::JsonValue(write)))
            .child(ui::text(label));
    };
    // The track is the slider itself to the keyboard: the arrows step it as the buttons do.
    auto track = bar_track(a.call.theme, f, 6);
    // Replaces the full width set by bar_track, so the track takes just the space left between the
    // two buttons.
    track.w(ui::Length::automatic())
        .flex_1()
        .with_id("slider-track-" + a.call.node.id)
        .label(a.label.empty() ? a.call.node.id : a.label)
        .value_range(v, min, max)
        .on_step([write_dec = write_value(a.call.cx, a.call.node.id, core::JsonValue(dec)),
                  write_inc = write_value(a.call.cx, a.call.node.id, core::JsonValue(inc))](
                     int by, ui::EventContext& ev) { (by > 0 ? write_inc : write_dec)({}, ev); });
    auto controls = ui::div()
                        .flex_row()
                        .items_center()
                        .gap(6)
                        .child(button("slider-dec-" + a.call.node.id, "\u2212", "Decrease", dec))
                        .child(std::move(track))
                        .child(button("slider-inc-" + a.call.node.id, "+", "Increase", inc));
    auto col = ui::div().flex_col().w_full().gap(4);
    // The header shows the stored value unclamped and rounded to a whole number: 2.5 reads as 3
    // even if the step is finer.
    if (!a.label.empty()) col.child(header_row(a.call.theme, a.label, rounded_whole(v)));
    return std::move(col).child(std::move(controls));
}

ui::Element render_input_select(const InputControlArgs& a) {
    auto expand = [&](const std::string& t) { return a.call.expand(t); };
    // The stored value and the options are both expanded before they are compared, so a template
    // on either side matches by its result.
    const std::string current = a.value && a.value->is_string() ? expand(a.value->as_string()) : "";
    auto chips = ui::div().flex_row().flex_wrap().gap(4).role(ui::Role::List).label(a.label);
    const core::JsonValue* options = a.props.options;
    if (options && options->is_array()) {
        std::size_t i = 0;
        for (const auto& option : options->as_array()) {
            std::string value, label;
            if (option.is_string()) {
                value = expand(option.as_string());
                label = value;
            } else {
                // An entry that is not a plain string supplies `value` and `label` separately. A
                // missing label falls back to the value, and a missing value becomes empty text.
                const auto* v = option.find("value");
                const auto* l = option.find("label");
                value = v && v->is_string() ? expand(v->as_string()) : "";
                label = l && l->is_string() ? expand(l->as_string()) : value;
            }
            // With nothing stored `current` is empty, so an option whose value is empty is drawn
            // as selected.
            const bool selected = value == current;
            // The index in the id keeps options with equal values apart. A click stores the
            // expanded value, not the template it came from.
            chips.child(
                ui::div()
                    .with_id("select-" + a.call.node.id + "-" + std::to_string(i++))
                    .cursor_pointer()
                    .padding({ui::Length::px(4), ui::Length::px(8), ui::Length::px(4),
                              ui::Length::px(8)})
                    .rounded(a.call.theme.radius_sm)
                    .bg(rgb(selected ? a.call.theme.accent : a.call.theme.surface_muted))
                    .border(1, rgb(selected ? a.call.theme.accent : a.call.theme.border))
                    .text_size(11)
                    .text_color(rgb(selected ? 0xffffff : a.call.theme.text))
                    .role(ui::Role::Radio)
                    .checked(selected)
                    .on_click(write_value(a.call.cx, a.call.node.id, core::JsonValue(value)))
                    .child(ui::text(label)));
        }
    }
    auto col = ui::div().flex_col().gap(4);
    if (!a.label.empty())
        col.child(ui::text(a.label).text_size(11).font_weight(500).text_color(
            rgb(a.call.theme.text_muted)));
    return std::move(col).child(std::move(chips));
}

}  // namespace renderer
