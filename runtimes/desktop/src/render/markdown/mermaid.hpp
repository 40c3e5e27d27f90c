#pragma once

// Mermaid diagram source to a drawing, for the subset pages use: flowcharts (graph/flowchart),
// sequence diagrams and pie charts, laid out here. Anything outside the subset is an error, and
// the caller shows the source instead.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "ui/svg_raster.hpp"

class QPainter;

namespace markdown {

// A label as a paragraph of styled runs ("<br>" and a markdown string's line ends are newlines in
// them), laid out and drawn by the toolkit's inline layout like any paragraph, centred on `cx`
// with its first line's box at `top`. Lines break at `wrap` wide; 0 breaks them only where the
// text does.
struct DiagramLabel {
    std::vector<ui::TextRun> runs;
    float wrap = 0;
    float cx = 0, top = 0;
    ui::Color color;
    bool empty() const { return runs.empty(); }
};

// The diagram's shapes as SVG text and its labels, both in the SVG's units.
struct DiagramDrawing {
    std::string svg;
    std::vector<DiagramLabel> labels;
};

std::expected<DiagramDrawing, std::string> mermaid_to_drawing(std::string_view source);

// Draws the labels with the painter set to the diagram's units. Any thread.
void draw_diagram_labels(QPainter& p, const std::vector<DiagramLabel>& labels);

// A Mermaid diagram of 1 to 32,768 bytes (the source unchanged is the key) as a cached picture,
// drawn on opaque white with a cap of 2400 px a side, its labels over its shapes by the toolkit's
// inline layout. A diagram the renderer cannot read gives nothing.
std::optional<ui::SvgRaster> render_mermaid_to_image(std::string_view source);
ui::SvgRasterCache& mermaid_cache();

}  // namespace markdown
