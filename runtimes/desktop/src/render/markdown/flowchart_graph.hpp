#pragma once

// A flowchart as read from its statements, and its layout by the graph layout engine. Internal to
// the markdown module: the reading and drawing live in mermaid_flowchart.cpp, the layout in
// flowchart_dot.cpp (compiled on its own, since the engine's headers define macros with common
// names).

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "render/markdown/mermaid_svg.hpp"

namespace markdown::mermaid::flow {

enum class Shape {
    Rect,
    Round,
    Stadium,
    Subroutine,
    Cylinder,
    Circle,
    DoubleCircle,
    Asymmetric,
    Rhombus,
    Hexagon,
    Parallelogram,
    ParallelogramAlt,
    Trapezoid,
    TrapezoidAlt
};
enum class Stroke { Solid, Dotted, Thick, Invisible };
enum class Mark { None, Arrow, Circle, Cross };

// Style values from classDef, class, style and linkStyle; empty means the diagram's default.
struct Paint {
    std::string fill, stroke, stroke_width, color, dash;
    void over(const Paint& p) {
        for (auto [to, from] : {std::pair{&fill, &p.fill}, {&stroke, &p.stroke},
                                {&stroke_width, &p.stroke_width}, {&color, &p.color},
                                {&dash, &p.dash}})
            if (!from->empty()) *to = *from;
    }
};

struct Point {
    double x = 0, y = 0;
};

struct Box {
    double x = 0, y = 0, w = 0, h = 0;  // top-left and size
};

struct Node {
    std::string id;
    Label label;
    Shape shape = Shape::Rect;
    bool declared = false;  // given a shape or label somewhere
    std::vector<std::string> classes;
    Paint style;
    int cluster = -1;
    // Layout: centre and size; the outline Graphviz clipped the edges at, for polygon shapes; the
    // rank it was placed on.
    double w = 0, h = 0, x = 0, y = 0;
    int rank = 0;
    std::vector<Point> outline;
};

struct Edge {
    std::size_t from = 0, to = 0;
    Stroke stroke = Stroke::Solid;
    Mark head = Mark::Arrow, tail = Mark::None;
    int length = 1;
    Label label;
    Paint style;
    // Layout: the cubic Bézier points (3k + 1), the marker tips, the label's centre.
    std::vector<Point> path;
    std::optional<Point> head_tip, tail_tip;
    Point label_at;
};

struct Cluster {
    std::string id;
    Label title;
    int parent = -1;
    double x = 0, y = 0, w = 0, h = 0;  // top-left and size
    Box title_box;                      // where the title's text is drawn
};

struct Graph {
    std::string dir = "TD";
    std::vector<Node> nodes;  // in order of first appearance
    std::map<std::string, std::size_t, std::less<>> index;
    std::vector<Edge> edges;  // in declaration order
    std::vector<Cluster> clusters;
    std::map<std::string, Paint, std::less<>> class_defs;
    std::vector<std::pair<std::string, std::string>> class_uses;  // node id, class
    std::vector<std::pair<std::string, Paint>> node_styles;
    std::vector<std::pair<std::optional<std::size_t>, Paint>> link_styles;  // none: default
};

// Lays the graph out: sizes and places the nodes, routes the edges, frames the subgraphs and
// places their titles clear of the edges; gives the size of the whole picture. The engine keeps
// global state and cannot be stopped mid-call, so each layout runs in a child process of its own,
// killed when diagram_layout_budget() has passed: the error is then kDiagramTooLarge.
std::expected<Point, std::string> lay_out(Graph& g);

}  // namespace markdown::mermaid::flow
