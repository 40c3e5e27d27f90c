#pragma once

// Small pieces the map studios share: theme colours as UI colours, a node's text override, the
// click that hands drill steps to the host, and the stable ranking of counted keys.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_node_states.hpp"
#include "ui/element.hpp"
#include "ui/surface/surface.hpp"

namespace ostrivel_studios {

using ui::rgb;

// The override's text when it is a JSON string.
inline const std::string* override_text(runtime::PageView store, const VopJsonNode& node,
                                        std::string_view key) {
    const auto* value = runtime::PropReader(node, store).override_value(key);
    return value ? value->if_string() : nullptr;
}

// A click of the node `origin` that dispatches its own copy of the steps; `stop` keeps it from
// reaching the rows around the element.
inline ui::MouseHandler drill_click(const renderer::UiCx& cx, std::string origin,
                                    renderer::EventSteps steps, bool stop = false) {
    return [cx, origin = std::move(origin), steps = std::move(steps), stop](const ui::MouseEvent&,
                                                                            ui::EventContext& e) {
        if (stop) e.stop_propagation();
        cx.with_host([&](renderer::NodeHost& h) { h.vop_dispatch_events(origin, steps, {}); });
    };
}

// A click that writes the node's prop overrides, one after the other in the order given.
inline ui::MouseHandler set_props_click(
    const renderer::UiCx& cx, std::string node_id,
    std::vector<std::pair<std::string, core::JsonValue>> writes) {
    return [cx, id = std::move(node_id), writes = std::move(writes)](const ui::MouseEvent&,
                                                                     ui::EventContext&) {
        cx.with_host([&](renderer::NodeHost& h) {
            for (const auto& [key, value] : writes) h.vop_set_node_prop(id, key, value);
        });
    };
}

// The bordered card a life-story studio draws its parts in: a full-width column on the surface
// colour.
inline ui::Element studio_card(const VopTheme& theme) {
    return ui::div()
        .flex_col()
        .w_full()
        .p(14)
        .gap(12)
        .rounded(theme.radius_md)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border));
}

// The counted keys in key order (byte order, as std::map keeps them), then by count, largest
// first; equal counts keep key order.
template <class Value, class CountOf>
std::vector<Value> rank_by_count(const std::map<std::string, Value>& by_key, CountOf count_of) {
    std::vector<Value> out;
    out.reserve(by_key.size());
    for (const auto& [key, value] : by_key) out.push_back(value);
    std::ranges::stable_sort(
        out, [&](const Value& a, const Value& b) { return count_of(a) > count_of(b); });
    return out;
}

}  // namespace ostrivel_studios
