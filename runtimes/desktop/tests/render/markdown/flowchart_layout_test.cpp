// Flowcharts laid out by the graph layout engine, checked on a corpus of the syntax's forms: every
// node is placed, no edge runs through a node it does not end at or through a subgraph's title,
// every subgraph frame holds its members (and its nested frames) and its title, and the directions
// and link lengths come out as written.

#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/process_maps.hpp"
#include "render/markdown/mermaid.hpp"
#include "render/markdown/mermaid_svg.hpp"

namespace {

using markdown::mermaid::FlowLayout;

std::expected<FlowLayout, std::string> layout_of(std::string_view source) {
    auto lines = markdown::mermaid::content_lines(source);
    return markdown::mermaid::flowchart_layout(lines);
}

struct Pt {
    double x, y;
};

// Points along each cubic piece of the route.
std::vector<Pt> samples(const FlowLayout::Route& r) {
    std::vector<Pt> out;
    for (std::size_t k = 0; k + 3 < r.points.size(); k += 3) {
        const auto [x0, y0] = r.points[k];
        const auto [x1, y1] = r.points[k + 1];
        const auto [x2, y2] = r.points[k + 2];
        const auto [x3, y3] = r.points[k + 3];
        for (int i = 0; i <= 32; ++i) {
            const double t = i / 32.0, u = 1 - t;
            out.push_back({u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
                           u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3});
        }
    }
    return out;
}

bool inside(const FlowLayout::Box& b, Pt p, double inset) {
    return p.x > b.x + inset && p.x < b.x + b.w - inset && p.y > b.y + inset &&
           p.y < b.y + b.h - inset;
}

// Whether the straight step from a to b passes through the box, its edges included.
bool step_meets(Pt a, Pt b, const FlowLayout::Box& box) {
    double t0 = 0, t1 = 1;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double low[2] = {box.x - a.x, box.y - a.y}, high[2] = {low[0] + box.w, low[1] + box.h};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0) {
            if (low[axis] > 0 || high[axis] < 0) return false;
            continue;
        }
        double enter = low[axis] / d[axis], leave = high[axis] / d[axis];
        if (enter > leave) std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
        if (t0 > t1) return false;
    }
    return true;
}

bool holds(const FlowLayout::Frame& f, double x, double y, double w, double h) {
    return x >= f.x - 0.5 && y >= f.y - 0.5 && x + w <= f.x + f.w + 0.5 && y + h <= f.y + f.h + 0.5;
}

// The checks every chart of the corpus passes; `nodes` and `frames` are the counts written.
void check_chart(std::string_view source, std::size_t nodes, std::size_t frames) {
    SCOPED_TRACE(std::string(source));
    auto laid = layout_of(source);
    ASSERT_TRUE(laid) << laid.error();
    ASSERT_EQ(laid->nodes.size(), nodes);
    ASSERT_EQ(laid->clusters.size(), frames);
    std::set<std::string> ids;
    for (const auto& n : laid->nodes) {
        ids.insert(n.id);
        EXPECT_GT(n.w, 0) << n.id;
        EXPECT_GT(n.h, 0) << n.id;
        EXPECT_GE(n.x, 0) << n.id;
        EXPECT_GE(n.y, 0) << n.id;
        EXPECT_LE(n.x + n.w, laid->width + 0.5) << n.id;
        EXPECT_LE(n.y + n.h, laid->height + 0.5) << n.id;
    }
    EXPECT_EQ(ids.size(), nodes) << "every node drawn once";
    for (const auto& e : laid->edges) {
        ASSERT_GE(e.points.size(), 4u) << e.from << "->" << e.to;
        const auto along = samples(e);
        for (const auto& n : laid->nodes) {
            if (n.id == e.from || n.id == e.to) continue;
            for (const auto& p : along)
                if (inside(n, p, 2)) {
                    ADD_FAILURE() << e.from << "->" << e.to << " crosses " << n.id << " at "
                                  << p.x << "," << p.y;
                    break;
                }
        }
    }
    for (const auto& n : laid->nodes)
        for (int c = n.cluster; c >= 0; c = laid->clusters[std::size_t(c)].parent)
            EXPECT_TRUE(holds(laid->clusters[std::size_t(c)], n.x, n.y, n.w, n.h))
                << laid->clusters[std::size_t(c)].id << " holds " << n.id;
    for (const auto& f : laid->clusters) {
        if (f.title.w <= 0) continue;
        EXPECT_TRUE(holds(f, f.title.x, f.title.y, f.title.w, f.title.h)) << f.id << " title";
        for (const auto& e : laid->edges) {
            const auto along = samples(e);
            for (std::size_t k = 1; k < along.size(); ++k)
                if (step_meets(along[k - 1], along[k], f.title)) {
                    ADD_FAILURE() << e.from << "->" << e.to << " crosses the title of " << f.id
                                  << " at " << along[k].x << "," << along[k].y;
                    break;
                }
        }
    }
    for (const auto& f : laid->clusters) {
        if (f.parent >= 0) {
            EXPECT_TRUE(holds(laid->clusters[std::size_t(f.parent)], f.x, f.y, f.w, f.h))
                << f.id << " in its parent";
        }
    }
}

struct Chart {
    const char* source;
    std::size_t nodes, frames;
};

// The documented forms: shapes, link kinds and lengths, labels both ways, chains with "&",
// comments, styles and classes, subgraphs (nested, titled, linked to), all four directions.
const Chart kCorpus[] = {
    {"graph TD\n A --> B", 2, 0},
    {"flowchart LR\n A --> B --> C", 3, 0},
    {"flowchart RL\n A --> B\n B --> C", 3, 0},
    {"flowchart BT\n A --> B --> C", 3, 0},
    {"flowchart TB\n A --> B\n B --> C\n A --> C", 3, 0},
    {"flowchart TD\n A[Rect] --> B(Round) --> C([Stadium]) --> D[[Subroutine]]\n"
     " D --> E[(Database)] --> F((Circle)) --> G>Flag]\n G --> H{Decide} --> I{{Hexagon}}\n"
     " I --> J[/Lean right/] --> K[\\Lean left\\] --> L[/Trapezoid\\] --> M[\\Inverted/]\n"
     " M --> N(((Double)))",
     14, 0},
    {"flowchart LR\n A --- B\n B -.- C\n C === D\n D -.-> E\n E ==> F\n F --o G\n G --x H\n"
     " H <--> I\n I o--o J\n J x--x K",
     11, 0},
    {"flowchart TD\n A -- yes --> B\n A -->|no| C\n B -. maybe .-> D\n C == sure ==> D\n"
     " D -- plain --- E",
     5, 0},
    {"flowchart TD\n A --> B & C & D\n B & C & D --> E", 5, 0},
    {"flowchart LR\n A & B --> C & D", 4, 0},
    {"flowchart TD\n A ---> B\n A --> C --> D --> B\n A ----> E", 5, 0},
    {"flowchart TD\n A ~~~ B\n A --> C\n B --> C", 3, 0},
    {"flowchart TD\n %% a comment\n A[\"Quoted (parens) & more\"] --> B[\"Line one<br>line two\"]",
     2, 0},
    {"flowchart TD\n A --> A\n A --> B\n B --> A", 2, 0},
    {"flowchart TD\n subgraph one [First]\n A --> B\n end\n subgraph two\n C --> D\n end\n"
     " B --> C",
     4, 2},
    {"flowchart LR\n subgraph outer [Outer]\n subgraph inner [Inner]\n A --> B\n end\n C\n end\n"
     " B --> C\n D --> A",
     4, 2},
    {"flowchart TD\n subgraph S1 [One]\n A\n end\n subgraph S2 [Two]\n B\n end\n S1 --> S2\n"
     " C --> S1",
     3, 2},
    {"flowchart TD\n subgraph Plain title words\n A --> B\n end\n C --> A", 3, 1},
    {"flowchart LR\n subgraph S [Dir]\n direction TB\n A --> B\n end\n B --> C", 3, 1},
    {"flowchart TD\n A:::hot --> B\n classDef hot fill:#f96,stroke:#333,stroke-width:4px\n"
     " classDef cool fill:#9cf\n class B cool\n style A color:#fff\n linkStyle 0 stroke:#f00",
     2, 0},
    {"flowchart TD\n classDef default fill:#eee\n A --> B --> C\n linkStyle default stroke:#999",
     3, 0},
    {"flowchart TD\n A[Start] --> B{Is it?}\n B -->|Yes| C[OK]\n C --> D[Rethink]\n D --> B\n"
     " B ---->|No| E[End]",
     5, 0},
    {"graph LR; A-->B; B-->C; C-->A; A-->D", 4, 0},
    {"flowchart TD\n A --> B\n B --> C\n C --> D\n A --> D\n A --> C\n B --> D", 4, 0},
    {"flowchart TD\n A --> B\n click A callback \"Tooltip\"\n click B href \"https://x.y\"", 2, 0},
    {"flowchart LR\n A((In)) --> B[Work] --> C((Out))\n B --> D[Log]\n D -.-> B", 4, 0},
    {"flowchart TD\n A1 --> B1 & B2 & B3 & B4\n B1 & B2 --> C1\n B3 & B4 --> C2\n C1 & C2 --> D", 8,
     0},
    {"flowchart TD\n subgraph a\n a1 --> a2\n end\n subgraph b\n b1 --> b2\n end\n"
     " subgraph c\n c1 --> c2\n end\n a2 --> b1\n b2 --> c1\n c2 --> a1",
     6, 3},
    {"flowchart LR\n A -->|one| B\n A -->|two| B\n B -->|back| A", 2, 0},
    {"flowchart TD\n id1(Start)-->id2(Stop)\n style id1 fill:#f9f,stroke:#333,stroke-width:4px\n"
     " style id2 fill:#bbf,stroke:#f66,stroke-width:2px,color:#fff,stroke-dasharray: 5 5",
     2, 0},
    {"flowchart TD\n A[Hard edge] -->|Link text| B(Round edge)\n B --> C{Decision}\n"
     " C -->|One| D[Result one]\n C -->|Two| E[Result two]",
     5, 0},
    {"flowchart RL\n subgraph S [Side]\n X --> Y\n end\n Z --> X\n Y --> W", 4, 1},
    // Edges entering a titled subgraph from every side, to a member and to the subgraph itself.
    {"flowchart TD\n A --> B\n subgraph S [Stage one]\n B --> C\n end", 3, 1},
    {"flowchart TD\n A & D --> B\n subgraph S [A much longer stage title]\n B --> C\n end", 4, 1},
    {"flowchart TD\n A --> S\n subgraph S [Stage]\n B --> C\n end\n C --> A", 3, 1},
    {"flowchart BT\n A --> B\n subgraph S [Stage one]\n B --> C\n end\n C --> D", 4, 1},
    {"flowchart LR\n A --> B\n subgraph S [Stage one]\n B --> C\n end\n C --> D", 4, 1},
    {"flowchart RL\n A --> B & C\n subgraph S [Stage one title]\n B --> D\n C --> D\n end", 4,
     1},
    {"flowchart TD\n A --> B\n subgraph outer [Outer title]\n subgraph inner [Inner title]\n"
     " B --> C\n end\n D\n end\n A --> D", 4, 2},
    {"flowchart BT\n subgraph top [Top]\n subgraph mid [Mid]\n subgraph low [Low]\n q\n end\n r\n"
     " end\n s\n end\n q --> r --> s --> t",
     4, 3},
};

TEST(FlowchartLayout, TheCorpusLaysOutCleanly) {
    static_assert(std::size(kCorpus) >= 30);
    for (const auto& chart : kCorpus) check_chart(chart.source, chart.nodes, chart.frames);
}

// An edge that skips a rank goes around the node between, not through it (it used to read as a
// chain), and the skipping link is as long as the ranks it spans.
// The program links no Graphviz: the first layout loads it, and its dot plugin with it.
TEST(FlowchartLayout, TheLayoutEngineIsLoadedByTheFirstChart) {
    auto laid = layout_of("flowchart LR\n  A --> B");
    ASSERT_TRUE(laid) << laid.error();
    EXPECT_EQ(laid->nodes.size(), 2u);
    EXPECT_TRUE(test_support::maps_file(::getpid(), "libgvc.so"));
    EXPECT_TRUE(test_support::maps_file(::getpid(), "libgvplugin_dot_layout.so"));
}

TEST(FlowchartLayout, AnEdgeSkippingARankGoesAroundTheMiddleNode) {
    auto laid = layout_of("flowchart TD\n A --> B\n B --> C\n A --> C");
    ASSERT_TRUE(laid);
    std::map<std::string, FlowLayout::Box> at;
    for (const auto& n : laid->nodes) at[n.id] = n;
    EXPECT_LT(at["A"].y, at["B"].y);
    EXPECT_LT(at["B"].y, at["C"].y);
    int skipping = 0;
    for (const auto& e : laid->edges) {
        if (e.from != "A" || e.to != "C") continue;
        ++skipping;
        for (const auto& p : samples(e)) {
            EXPECT_FALSE(inside(at["B"], p, 0));
        }
    }
    EXPECT_EQ(skipping, 1);
}

TEST(FlowchartLayout, DirectionsAndLinkLengths) {
    struct Row {
        const char* source;
        double dx, dy;  // the sign of B - A along each axis
    } rows[] = {{"flowchart TD\n A --> B", 0, 1},
                {"flowchart BT\n A --> B", 0, -1},
                {"flowchart LR\n A --> B", 1, 0},
                {"flowchart RL\n A --> B", -1, 0}};
    for (const auto& row : rows) {
        auto laid = layout_of(row.source);
        ASSERT_TRUE(laid) << row.source;
        const auto &a = laid->nodes[0], &b = laid->nodes[1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        EXPECT_EQ((dx > 1) - (dx < -1), row.dx) << row.source;
        EXPECT_EQ((dy > 1) - (dy < -1), row.dy) << row.source;
    }
    // "---->" spans three ranks: its end sits below a three-step chain's end.
    auto laid = layout_of("flowchart TD\n A --> B --> C --> D\n A ----> E");
    ASSERT_TRUE(laid);
    std::map<std::string, double> y;
    for (const auto& n : laid->nodes) y[n.id] = n.y;
    EXPECT_NEAR(y["E"], y["D"], 1);
}

// Subgraph frames are drawn with their titles; classes and styles colour what they name.
TEST(FlowchartLayout, FramesTitlesAndStylesAreDrawn) {
    auto drawing = markdown::mermaid_to_drawing(
        "flowchart TD\n subgraph s1 [Stage one]\n A --> B\n end\n B --> C:::hot\n"
        " classDef hot fill:#ff9966,stroke:#333333\n style A fill:#99ccff\n"
        " linkStyle 1 stroke:#ff0000\n A -.-> C");
    ASSERT_TRUE(drawing) << drawing.error();
    QXmlStreamReader xml(QString::fromStdString(drawing->svg));
    std::string group;
    std::vector<std::map<std::string, std::string>> frame_rects, edge_paths, node_rects;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        std::map<std::string, std::string> a;
        for (const auto& attr : xml.attributes())
            a[attr.name().toString().toStdString()] = attr.value().toString().toStdString();
        const std::string name = xml.name().toString().toStdString();
        if (name == "g") {
            group = a["class"];
            continue;
        }
        if (group == "cluster" && name == "rect") frame_rects.push_back(a);
        if (group == "edge" && name == "path" && a.contains("fill") && a["fill"] == "none")
            edge_paths.push_back(a);
        if (group == "node" && name == "rect") node_rects.push_back(a);
    }
    ASSERT_FALSE(xml.hasError());
    // Each label sits in the node box it names, or else in the frame it titles.
    auto holds = [](const std::map<std::string, std::string>& r, double x, double y) {
        const double l = std::stod(r.at("x")), t = std::stod(r.at("y"));
        return x >= l && y >= t && x <= l + std::stod(r.at("width")) &&
               y <= t + std::stod(r.at("height"));
    };
    std::map<std::string, std::string> fill_of_label;
    std::vector<std::string> texts_in_frames;
    for (const auto& label : drawing->labels) {
        std::string text;
        for (const auto& run : label.runs) text += run.text;
        const double x = label.cx, y = label.top + 8;
        auto node = std::ranges::find_if(node_rects, [&](const auto& r) { return holds(r, x, y); });
        if (node != node_rects.end())
            fill_of_label[text] = node->at("fill");
        else if (!frame_rects.empty() && holds(frame_rects[0], x, y))
            texts_in_frames.push_back(text);
    }
    ASSERT_EQ(frame_rects.size(), 1u);
    EXPECT_EQ(texts_in_frames, std::vector<std::string>{"Stage one"});
    EXPECT_EQ(fill_of_label["A"], "#99ccff");
    EXPECT_EQ(fill_of_label["C"], "#ff9966");
    EXPECT_EQ(fill_of_label["B"], "#f3f5fa");
    ASSERT_EQ(edge_paths.size(), 3u);
    EXPECT_EQ(edge_paths[1]["stroke"], "#ff0000");
    EXPECT_EQ(edge_paths[2]["stroke-dasharray"], "3 4");
}

// A chart past the node or link bound is refused as too large to draw; one at both bounds is drawn.
TEST(FlowchartLayout, AChartBeyondTheBoundsIsRefused) {
    auto chart = [](int nodes, int links) {
        std::string s = "flowchart TD\n";
        for (int i = 0; i < nodes; ++i) s += "n" + std::to_string(i) + "\n";
        for (int i = 0; i < links; ++i)
            s += "n" + std::to_string(i) + " --> n" + std::to_string(i + 1) + "\n";
        return s;
    };
    struct Case {
        int nodes, links;
        bool drawn;
    } cases[] = {{301, 0, false}, {300, 151, false}, {300, 150, true}};
    for (const Case& c : cases) {
        auto drawing = markdown::mermaid_to_drawing(chart(c.nodes, c.links));
        EXPECT_EQ(bool(drawing), c.drawn) << c.nodes << " nodes, " << c.links << " links";
        if (!c.drawn && !drawing) {
            EXPECT_EQ(drawing.error(), markdown::kDiagramTooLarge);
        }
    }
}

// `nodes` nodes and three times as many links between pseudo-random pairs: the charts whose layout
// costs most for their size.
std::string tangled_chart(int nodes) {
    std::string s = "flowchart TD\n";
    std::uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return std::to_string((seed >> 8) % unsigned(nodes));
    };
    for (int e = 0; e < 3 * nodes; ++e) s += "n" + next() + " --> n" + next() + "\n";
    return s;
}

// A layout that outlasts its budget is ended there: the chart is too large to draw, and the answer
// comes when the budget is spent, not when the engine would have finished.
TEST(FlowchartLayout, ALayoutPastItsBudgetIsEndedThere) {
    const auto kept = markdown::diagram_layout_budget();
    markdown::set_diagram_layout_budget(std::chrono::milliseconds(20));
    const auto started = std::chrono::steady_clock::now();
    auto drawing = markdown::mermaid_to_drawing(tangled_chart(50));
    const auto took = std::chrono::steady_clock::now() - started;
    markdown::set_diagram_layout_budget(kept);
    ASSERT_FALSE(drawing);
    EXPECT_EQ(drawing.error(), markdown::kDiagramTooLarge);
    EXPECT_LT(took, std::chrono::milliseconds(250));
    // Within its budget the same chart is drawn.
    EXPECT_TRUE(markdown::mermaid_to_drawing(tangled_chart(50)));
}

// Style values go into SVG attributes: anything but colour and length characters is dropped.
TEST(FlowchartLayout, StyleValuesCannotBreakOutOfTheirAttribute) {
    auto drawing = markdown::mermaid_to_drawing(
        "flowchart TD\n A --> B\n style A fill:\"/><script>x</script>,stroke:#123456");
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->svg.find("script"), std::string::npos);
    EXPECT_NE(drawing->svg.find("#123456"), std::string::npos);
}

}  // namespace
