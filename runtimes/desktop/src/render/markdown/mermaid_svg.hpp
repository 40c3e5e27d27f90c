#pragma once

// What the three diagram kinds share: statements split from the source, labels read into runs
// and measured by the toolkit's inline layout, and the SVG writing helpers. Internal to the
// markdown module.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal_text.hpp"
#include "render/markdown/mermaid.hpp"
#include "runtime/unicode_text.hpp"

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
// Flowchart node and link labels break into lines this wide, as the diagrams' own renderer does.
inline constexpr float kLabelWrap = 200;

using Label = DiagramLabel;
using Result = std::expected<DiagramDrawing, std::string>;

// Source lines with "%%" comment lines and blank lines dropped, each trimmed.
std::vector<std::string_view> content_lines(std::string_view source);

// A label's runs from its source: surrounding double quotes are dropped; "<br>" (also "<br/>",
// "<br />", any case) breaks the line; <b>, <strong>, <i>, <em>, <code> and <a> style their
// text; a markdown string ("`…`" inside the quotes) reads **bold** and *italic* and keeps its
// line ends. White space runs read as one space, as in HTML.
Label label_text(std::string_view source, float wrap = 0);
// A label of the text as it stands.
Label plain_label(std::string_view text, float wrap = 0);
// The label's text without its styles, lines joined by "\n".
std::string label_plain_text(const Label& label);

struct TextSize {
    double width = 0;
    double height = 0;
};
// One line of plain label text.
double line_height();
TextSize measure(const Label& label);

// The diagrams' numbers: two decimals at most ("12.5", "3").
inline std::string num(double v) {
    return core::fixed(v, 2, core::TrailingZeros::Drop);
}

// The SVG head: size, view box and an opaque white page.
std::string svg_open(double width, double height);
// Places the label centred on cx, its first line's box starting at top.
void text_lines(DiagramDrawing& out, const Label& label, double cx, double top,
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
        Box title;  // where its title's text is drawn; 0 × 0 without a title
    };
    std::vector<Box> nodes;
    std::vector<Route> edges;  // the drawn ones
    std::vector<Frame> clusters;
    double width = 0, height = 0;
};
// Lays the flowchart out; with `out`, also draws it there.
std::expected<FlowLayout, std::string> flowchart_layout(const std::vector<std::string_view>& lines,
                                                        DiagramDrawing* out = nullptr);

Result flowchart_svg(const std::vector<std::string_view>& lines);
Result sequence_svg(const std::vector<std::string_view>& lines);
Result pie_svg(const std::vector<std::string_view>& lines);

}  // namespace markdown::mermaid
