#pragma once

// What the three diagram kinds share: statements split from the source, label lines, text
// measured in the font the SVG names, and the SVG writing helpers. Internal to the markdown module.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vop_engine/runtime/unicode_text.hpp"

namespace markdown::mermaid {

// Diagram lines are read with Unicode white space trimmed at both ends.
inline std::string_view trim(std::string_view s) { return runtime::trim_unicode_whitespace(s); }

inline constexpr std::string_view kFontFamily = "DejaVu Sans";
inline constexpr double kFontSize = 14;
inline constexpr std::string_view kInk = "#1f2937";
inline constexpr std::string_view kLine = "#4b5563";
inline constexpr std::string_view kBoxFill = "#f3f5fa";
inline constexpr std::string_view kBoxStroke = "#8390a8";
inline constexpr double kMargin = 16;

using Result = std::expected<std::string, std::string>;

// Source lines with "%%" comment lines and blank lines dropped, each trimmed.
std::vector<std::string_view> content_lines(std::string_view source);

// A label's lines: "<br>" (also "<br/>", "<br />", any case) breaks the line; surrounding double
// quotes are dropped.
std::vector<std::string> label_lines(std::string_view label);

struct TextSize {
    double width = 0;
    double height = 0;
};
double line_height();
double ascent();
TextSize measure(const std::vector<std::string>& lines);

std::string num(double v);

// The SVG head: size, view box, the font, and an opaque white page.
std::string svg_open(double width, double height);
// Text lines centred on cx, the first line's box starting at top.
void text_lines(std::string& svg, const std::vector<std::string>& lines, double cx, double top,
                std::string_view fill = kInk);

// A flowchart as laid out, in the SVG's units (y down): boxes by their top-left corner.
struct FlowLayout {
    struct Box {
        std::string id;
        double x = 0, y = 0, w = 0, h = 0;
        int cluster = -1;  // the innermost subgraph holding it
    };
    struct Route {
        std::string from, to;
        std::vector<std::pair<double, double>> points;  // cubic Bézier points, 3k + 1
    };
    struct Frame {
        std::string id;
        double x = 0, y = 0, w = 0, h = 0;
        int parent = -1;
    };
    std::vector<Box> nodes;
    std::vector<Route> edges;  // the drawn ones
    std::vector<Frame> clusters;
    double width = 0, height = 0;
};
// Lays the flowchart out; with `svg`, also draws it there.
std::expected<FlowLayout, std::string> flowchart_layout(const std::vector<std::string_view>& lines,
                                                        std::string* svg = nullptr);

Result flowchart_svg(const std::vector<std::string_view>& lines);
Result sequence_svg(const std::vector<std::string_view>& lines);
Result pie_svg(const std::vector<std::string_view>& lines);

}  // namespace markdown::mermaid
