#pragma once

// Mermaid diagram source to a drawing, for the subset pages use: flowcharts (graph/flowchart),
// sequence diagrams and pie charts, laid out here. Anything outside the subset is an error, and
// the caller shows the source instead.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "ui/svg/svg_raster.hpp"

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

// What a diagram says in its place when its layout does not end within the budget, or when it is
// beyond the limits within which it does; also the error mermaid_to_drawing gives for it.
inline constexpr std::string_view kDiagramTooLarge = "This diagram is too large to draw";

// How long a flowchart's layout may run (2 s unless set; tests shorten it).
std::chrono::milliseconds diagram_layout_budget();
void set_diagram_layout_budget(std::chrono::milliseconds budget);

// Draws the labels with the painter set to the diagram's units. Any thread.
void draw_diagram_labels(QPainter& p, const std::vector<DiagramLabel>& labels);

// A Mermaid diagram of 1 to 32,768 bytes (the source unchanged is the key) as a cached picture,
// drawn on opaque white with a cap of 2400 px a side, its labels over its shapes by the toolkit's
// inline layout. A diagram the renderer cannot read gives nothing.
std::optional<ui::SvgRaster> render_mermaid_to_image(std::string_view source);
ui::SvgRasterCache& mermaid_cache();

// A diagram as a page shows it: its picture is made off the UI thread.
struct DiagramPicture {
    enum class State { Drawing, Drawn, Unreadable, TooLarge };
    State state = State::Drawing;
    std::optional<ui::SvgRaster> picture;  // when drawn
};
// Never waits. A diagram not made yet is queued for the background executor (two are made at a
// time, so pictures never take every worker) and is Drawing until then; once it is made, every
// window is asked to rebuild and the answer comes from render_mermaid_to_image's cache.
DiagramPicture mermaid_picture(std::string_view source);
// Waits until no diagram is queued or being made, or `until` has passed; true when none is left.
// For a picture of a page taken once, with its diagrams drawn.
bool finish_diagrams(std::chrono::steady_clock::time_point until);
// How many diagrams were ever queued to be made: a picture taken once compares it around a
// render, since a quick diagram may be made before anyone asks whether one is in progress.
std::size_t diagrams_asked();

}  // namespace markdown
