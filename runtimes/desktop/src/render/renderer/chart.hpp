#pragma once

// The `chart` node: a framed card with a legend and a variant badge over grouped vertical bars
// with a value axis, or, for pie and doughnut charts, one proportional strip of the first series.
// Everything is laid out from boxes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/element.hpp"

namespace renderer {

namespace chart {

// What a `chart` node's props say, read once per render.
struct ChartProps {
    std::string_view variant = "bar";
    std::optional<float> height;  // a CSS pixel length as text, held to 120..360
    const core::JsonArray* labels = nullptr;
    const core::JsonArray* datasets = nullptr;
};
ChartProps read_chart_props(const runtime::PropReader& read);

// One dataset ready to draw: its numeric values in order (other elements skipped).
struct Series {
    std::string name;
    std::vector<double> values;
    std::uint32_t colour = 0;  // 0xRRGGBB
    bool operator==(const Series&) const = default;
};

std::vector<Series> chart_series(const ChartProps& props, runtime::PageView store,
                                 const core::JsonObject& scope, const core::JsonObject& ctx);

}  // namespace chart

ui::Element render_chart(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject& ctx);

}  // namespace renderer
