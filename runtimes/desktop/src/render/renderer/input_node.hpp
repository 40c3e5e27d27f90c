#pragma once

// The `input` and `textarea` nodes: text fields (live, bound to the native editor the page window
// keeps for the node, or a static display of the value) and the toggle, progress, slider and
// option-chip controls, which write the node's `value` through the host.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

namespace renderer {

// The props an input node is drawn from, read once per render; the views point into the node.
struct InputProps {
    // The first text of `type`, `inputType` and `kind`; "textarea" for a textarea node, else
    // "text".
    std::string_view kind = "text";
    std::optional<std::string_view> label;        // template
    std::optional<std::string_view> placeholder;  // template
    bool search = false;                          // `variant` "app-shell-search"
    std::optional<std::uint64_t> rows;            // a text area's lines
    std::optional<double> min, max, step;         // a progress bar's or slider's range
    bool label_hidden = false;  // only true hides it
    const core::JsonValue* options = nullptr;  // a select's chips
};
InputProps read_input_props(const runtime::PropReader& read);

ui::Element render_input(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject& ctx,
                         const UiCx& cx);

// What the controls are drawn from: the render call, the node's props, the expanded label and the
// current value (may be null).
struct InputControlArgs {
    const RenderInput& call;
    const InputProps& props;
    const std::string& label;
    const core::JsonValue* value;
};

ui::Element render_input_toggle(const InputControlArgs& a);
ui::Element render_input_progress(const InputControlArgs& a);
ui::Element render_input_slider(const InputControlArgs& a);
ui::Element render_input_select(const InputControlArgs& a);

// The filled share of a bar for v between min and max, 0..1; 0 unless min, v and the span are
// finite and the span is positive, so extreme ranges never give a NaN width.
float range_fraction(double min, double max, double v);

}  // namespace renderer
