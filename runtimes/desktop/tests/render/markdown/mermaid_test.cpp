/*
 * Feeds Mermaid source to the diagram code and checks what comes out. For geometry, svg_of gives a
 * drawing, shapes turns its SVG and its separate labels into one flat list, and text_shape,
 * groups_of, first and path_ends pick out what a test compares. These helpers return references
 * and pointers into that list, so it has to outlive them. The cache tests render to images instead
 * and share one cache that keeps its entries from test to test, so they mostly compare against
 * counts read beforehand and depend on the order they run in.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QXmlStreamReader>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>

#include "ui/image.hpp"
#include "render/markdown/mermaid.hpp"
#include "render/markdown/mermaid_svg.hpp"

namespace {

// One drawn element of the SVG, with the class of the group it sits in and the text it holds.
struct Shape {
    std::string name;
    std::map<std::string, std::string> attrs;
    std::string text;
    std::string group;
    // Counts the g start tags in document order, which keeps two groups of the same class apart;
    // -1 means outside a group.
    int group_index = -1;
    // Throws when the attribute is absent or doesn't start with a number, so a shape without the
    // expected geometry fails the test by exception.
    double num(const std::string& key) const { return std::stod(attrs.at(key)); }
};

// The area of a rect, circle or polygon holding (x, y), or nothing.
std::optional<double> area_holding(const Shape& s, double x, double y) {
    // A rect without an x attribute has no position to compare, and num("x") would throw on it, so
    // it is passed over.
    if (s.name == "rect" && s.attrs.contains("x")) {
        const double l = s.num("x"), t = s.num("y"), w = s.num("width"), h = s.num("height");
        if (x >= l && x <= l + w && y >= t && y <= t + h) return w * h;
    } else if (s.name == "circle") {
        const double r = s.num("r");
        if (std::hypot(x - s.num("cx"), y - s.num("cy")) <= r) return r * r * std::numbers::pi;
    } else if (s.name == "polygon") {
        std::istringstream in(s.attrs.at("points"));
        // A polygon is judged by its bounding box. A diamond with corners 50,0 100,30 50,60 0,30
        // counts as 100 * 60 = 6000, twice its real area, and a point near a corner of the box
        // counts as inside. That is enough to find the shape around a label.
        double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
        for (std::string p; in >> p;) {
            const auto comma = p.find(',');
            const double px = std::stod(p.substr(0, comma)), py = std::stod(p.substr(comma + 1));
            l = std::min(l, px), r = std::max(r, px), t = std::min(t, py), b = std::max(b, py);
        }
        if (x >= l && x <= r && y >= t && y <= b) return (r - l) * (b - t);
    }
    return std::nullopt;
}

// The drawing's shapes, then its labels as "text" shapes (x: centre, y: top) in the group of the
// smallest shape holding their first line, where they are drawn over.
std::vector<Shape> shapes(const markdown::DiagramDrawing& drawing) {
    std::vector<Shape> out;
    const std::string& svg = drawing.svg;
    QXmlStreamReader xml(QString::fromStdString(svg));
    std::string group;
    int groups = 0, group_index = -1;
    while (!xml.atEnd()) {
        auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            Shape s;
            s.name = xml.name().toString().toStdString();
            for (const auto& a : xml.attributes())
                s.attrs[a.name().toString().toStdString()] = a.value().toString().toStdString();
            // One level of grouping is tracked: a start tag replaces the current group and an end
            // tag clears it. The g element itself isn't added to the list.
            if (s.name == "g") {
                group = s.attrs["class"];
                group_index = groups++;
                continue;
            }
            s.group = group;
            s.group_index = group_index;
            out.push_back(std::move(s));
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("g")) {
            group.clear();
            group_index = -1;
        }
    }
    // atEnd() also turns true on a parse error, so the loop above ends quietly on malformed XML
    // and the error has to be looked for here.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << svg;
    EXPECT_EQ(svg.find("<text"), std::string::npos) << "labels are runs, not SVG text";
    // Labels are appended to the same vector, so the count is fixed first and the search below
    // covers SVG elements only.
    const std::size_t drawn = out.size();
    for (const auto& label : drawing.labels) {
        Shape s{.name = "text"};
        for (const auto& run : label.runs) s.text += run.text;
        s.attrs["x"] = std::to_string(label.cx);
        s.attrs["y"] = std::to_string(label.top);
        double smallest = 1e18;
        for (std::size_t i = 0; i < drawn; ++i) {
            // The probe lies 8 units below the label's top edge, inside the first line rather than
            // on the border of the text.
            auto area = area_holding(out[i], label.cx, label.top + 8);
            // A node inside a subgraph lies within both the cluster's frame and its own shape;
            // taking the smaller area gives the label to the node. A label that no grouped shape
            // holds keeps an empty group and index -1.
            if (area && *area < smallest && out[i].group_index >= 0) {
                smallest = *area;
                s.group = out[i].group;
                s.group_index = out[i].group_index;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Matches the whole text and returns the first hit. A miss records a failure and returns an empty
// shape, so tests also call this just to check that a text exists; reading a number from that
// empty shape then throws. The shape is static so that the returned reference stays valid.
const Shape& text_shape(const std::vector<Shape>& all, std::string_view text) {
    for (const auto& s : all)
        if (s.name == "text" && s.text == text) return s;
    ADD_FAILURE() << "no text " << text;
    static Shape none;
    return none;
}

// The map is keyed by group index, so the groups come out in document order and tests can index
// them. Within a group, the labels follow the SVG elements, as they do in the list.
std::vector<std::vector<const Shape*>> groups_of(const std::vector<Shape>& all,
                                                 std::string_view cls) {
    std::map<int, std::vector<const Shape*>> by;
    for (const auto& s : all)
        if (s.group == cls) by[s.group_index].push_back(&s);
    std::vector<std::vector<const Shape*>> out;
    for (auto& [i, v] : by) out.push_back(v);
    return out;
}

// Returns null when the group has no such element, which tests use to tell, for example, a link
// with an arrowhead from one without.
const Shape* first(const std::vector<const Shape*>& g, std::string_view name) {
    for (const auto* s : g)
        if (s->name == name) return s;
    return nullptr;
}

// The first and last points of an SVG path of absolute M and C commands.
std::pair<std::pair<double, double>, std::pair<double, double>> path_ends(const std::string& d) {
    // Collects the numbers and ignores the command letters: "M10,20 C10,50 30,50 30,80" gives
    // eight numbers and the ends (10,20) and (30,80). A minus sign doesn't start a new number, so
    // the path must put a separator before it. The space added to the string flushes the last
    // number.
    std::vector<double> numbers;
    std::string token;
    for (char c : d + " ") {
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
            token += c;
        } else if (!token.empty()) {
            numbers.push_back(std::stod(token));
            token.clear();
        }
    }
    // With fewer than two points, both ends are returned as (0,0).
    if (numbers.size() < 4) return {};
    return {{numbers[0], numbers[1]}, {numbers[numbers.size() - 2], numbers.back()}};
}

// A refused source records a failure with its error, and the test goes on with an empty drawing
// instead of reading a missing value.
markdown::DiagramDrawing svg_of(std::string_view source) {
    auto drawing = markdown::mermaid_to_drawing(source);
    EXPECT_TRUE(drawing) << source << ": " << (drawing ? "" : drawing.error());
    return drawing.value_or(markdown::DiagramDrawing{});
}

// The diagrams' numbers stay SVG numbers whatever the layout hands them: no "inf" or "nan", and
// no 32-character limit past which the text was a buffer's unwritten bytes.
TEST(MermaidSvg, NumbersAreSvgNumbersForEveryValue) {
    // The comparison is on exact text: a tiny negative must lose its minus sign as well as its
    // digits, and 1e30 must be written out as the 31 digits of the nearest double, without an
    // exponent.
    const struct {
        double value;
        std::string_view text;
    } rows[] = {
        {12.5, "12.5"},
        {3, "3"},
        {-0.001, "0"},
        {std::numeric_limits<double>::infinity(), "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {1e30, "1000000000000000019884624838656"},
    };
    for (const auto& row : rows) EXPECT_EQ(markdown::mermaid::num(row.value), row.text) << row.value;
}

TEST(MermaidFlowchart, RanksDecisionsAndBackEdges) {
    auto all = shapes(svg_of("graph TD; A[Start] --> B{Ok?}; B -->|yes| C; B -->|no| A"));
    const auto &start = text_shape(all, "Start"), &ok = text_shape(all, "Ok?"),
               &c = text_shape(all, "C");
    EXPECT_LT(start.num("y"), ok.num("y"));
    EXPECT_LT(ok.num("y"), c.num("y"));
    text_shape(all, "yes");
    text_shape(all, "no");

    // The decision is a four-cornered polygon around its text.
    auto nodes = groups_of(all, "node");
    ASSERT_EQ(nodes.size(), 3u);
    for (const auto& g : nodes) {
        const auto* text = first(g, "text");
        ASSERT_TRUE(text);
        const auto* polygon = first(g, "polygon");
        // Arrowheads are polygons too, but they sit in edge groups, so within a node group a
        // polygon can only be the node's outline.
        EXPECT_EQ(polygon != nullptr, text->text == "Ok?");
        if (polygon) {
            std::istringstream in(polygon->attrs.at("points"));
            int corners = 0;
            for (std::string p; in >> p;) ++corners;
            EXPECT_EQ(corners, 4);
        }
    }
    // Three edges, each a path with an arrowhead; the one labelled "no" runs upwards to A.
    auto edges = groups_of(all, "edge");
    ASSERT_EQ(edges.size(), 3u);
    int upward = 0;
    for (const auto& g : edges) {
        const auto* path = first(g, "path");
        ASSERT_TRUE(path);
        EXPECT_TRUE(first(g, "polygon"));
        const auto ends = path_ends(path->attrs.at("d"));
        // y grows downwards in SVG, so a path that ends at a smaller y than it starts runs
        // upwards.
        if (ends.second.second < ends.first.second) {
            ++upward;
            const auto* label = first(g, "text");
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text, "no");
        }
    }
    EXPECT_EQ(upward, 1);
}

TEST(MermaidFlowchart, DirectionsLayOutTheRanks) {
    struct Row {
        std::string_view source;
        double dx, dy;  // the sign of B - A and C - B along each axis
    };
    // The last row names no direction and must lay out top to bottom, like TB.
    const Row rows[] = {
        {"graph LR\nA-->B\nB-->C", 1, 0}, {"flowchart RL\nA-->B-->C", -1, 0},
        {"graph BT;A-->B;B-->C", 0, -1},  {"flowchart TB\n  A --> B --> C", 0, 1},
        {"graph\nA-->B-->C", 0, 1},
    };
    for (const auto& row : rows) {
        auto all = shapes(svg_of(row.source));
        const auto &a = text_shape(all, "A"), &b = text_shape(all, "B"), &c = text_shape(all, "C");
        for (auto [p, q] : {std::pair{&a, &b}, std::pair{&b, &c}}) {
            const double dx = q->num("x") - p->num("x"), dy = q->num("y") - p->num("y");
            // Reduces a distance to its sign, with one unit of slack either way: 80 gives 1, -80
            // gives -1 and 0.4 gives 0. Nodes on the same rank axis therefore needn't match to the
            // last digit.
            EXPECT_EQ((dx > 1) - (dx < -1), row.dx) << row.source;
            EXPECT_EQ((dy > 1) - (dy < -1), row.dy) << row.source;
        }
    }
}

TEST(MermaidFlowchart, LinkKindsShapesAndLabels) {
    auto all = shapes(svg_of(
        "flowchart TD\n"
        "  %% a comment\n"
        "  A([Stadium]) -.-> B((Circle)) ==> C>Flag] --- D(\"Round; quoted\")\n"
        "  D -- says --> A\n"
        "  classDef hot fill:#f00\n  class A hot\n  style B fill:#0f0\n  linkStyle 0 stroke:#00f\n"
        "  click A callback\n  subgraph S\n  E:::hot\n  end\n"));
    auto edges = groups_of(all, "edge");
    ASSERT_EQ(edges.size(), 4u);
    std::vector<std::string> kinds;
    for (const auto& g : edges) {
        const auto* path = first(g, "path");
        ASSERT_TRUE(path);
        // The dash pattern is looked at first, then the stroke width, which is compared as text,
        // so "3" must be written exactly so. The arrowhead adds ">" to the kind: "---" gives
        // "solid" and "-->" gives "solid>".
        std::string kind = path->attrs.contains("stroke-dasharray") ? "dotted"
                           : path->attrs.at("stroke-width") == "3"  ? "thick"
                                                                    : "solid";
        kinds.push_back(kind + (first(g, "polygon") ? ">" : ""));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"dotted>", "thick>", "solid", "solid>"}));
    // linkStyle 0 colours the first link and its arrowhead.
    EXPECT_EQ(first(edges[0], "path")->attrs.at("stroke"), "#00f");
    EXPECT_EQ(first(edges[0], "polygon")->attrs.at("fill"), "#00f");
    text_shape(all, "says");
    text_shape(all, "Round; quoted");
    text_shape(all, "E");
    const auto nodes = groups_of(all, "node");
    // The nodes are expected in the order the source first mentions them: A the stadium, B the
    // circle, C the flag, D, then E from the subgraph. The indices below rely on that.
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_TRUE(first(nodes[1], "circle"));
    EXPECT_TRUE(first(nodes[2], "polygon"));
    const auto* stadium = first(nodes[0], "rect");
    ASSERT_TRUE(stadium);
    // A corner radius of half the height turns the short sides into half circles, which is what
    // makes the rect a stadium.
    EXPECT_NEAR(stadium->num("rx"), stadium->num("height") / 2, 0.01);
    // class, classDef and style colour the nodes they name; the subgraph gets a frame.
    EXPECT_EQ(stadium->attrs.at("fill"), "#f00");
    EXPECT_EQ(first(nodes[1], "circle")->attrs.at("fill"), "#0f0");
    EXPECT_EQ(groups_of(all, "cluster").size(), 1u);
}

TEST(MermaidFlowchart, LabelsKeepTheirTextAndBreakLines) {
    auto all = shapes(svg_of("graph TD; A[\"a<b & c\"] --> B[one<br>two<br/>three]"));
    text_shape(all, "a<b & c");
    text_shape(all, "one\ntwo\nthree");
    EXPECT_TRUE(markdown::render_mermaid_to_image("graph TD; A[\"a<b & c\"] --> B"));
}

TEST(MermaidSequence, MessagesRepliesAndNotes) {
    auto all =
        shapes(svg_of("sequenceDiagram\n"
                      "  autonumber\n"
                      "  participant A as Alice\n"
                      "  actor Bob\n"
                      "  A->>Bob: Hello\n"
                      "  loop Every minute\n"
                      "  Bob-->>A: Hi back\n"
                      "  end\n"
                      "  A-xBob: Bye\n"
                      "  Note over A,Bob: done\n"));
    const auto &alice = text_shape(all, "Alice"), &bob = text_shape(all, "Bob");
    EXPECT_LT(alice.num("x"), bob.num("x"));
    auto messages = groups_of(all, "message");
    ASSERT_EQ(messages.size(), 3u);
    std::vector<double> ys;
    int dashed = 0;
    for (const auto& g : messages) {
        const auto* line = first(g, "line");
        ASSERT_TRUE(line);
        ys.push_back(line->num("y1"));
        dashed += line->attrs.contains("stroke-dasharray");
    }
    EXPECT_EQ(dashed, 1);
    // The loop opens between the first two messages and closes between the last two, yet the
    // spacing must stay exactly 40: its frame takes no row of its own.
    EXPECT_DOUBLE_EQ(ys[1] - ys[0], 40);
    EXPECT_DOUBLE_EQ(ys[2] - ys[1], 40);
    // The reply runs from Bob back to Alice.
    const auto* reply = first(messages[1], "line");
    EXPECT_GT(reply->num("x1"), reply->num("x2"));
    auto notes = groups_of(all, "note");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(first(notes[0], "text")->text, "done");
    // A larger y is further down, so the note follows the last message.
    EXPECT_GT(first(notes[0], "rect")->num("y"), ys[2]);
    EXPECT_EQ(groups_of(all, "participant").size(), 4u);  // at the top and at the bottom
}

TEST(MermaidPie, SlicesClockwiseFromTheTop) {
    auto all =
        shapes(svg_of("pie showData\n  title Pets\n  \"Cats\" : 1\n  \"Dogs\" : 1\n"
                      "  \"None\" : 0\n  \"Birds\" : 2\n"));
    text_shape(all, "Pets");
    text_shape(all, "Birds [2]");
    auto slices = groups_of(all, "slice");
    // Four entries but three slices: "None" has the value 0 and gets no slice, though it is not an
    // error.
    ASSERT_EQ(slices.size(), 3u);
    // Each slice "M cx cy L x1 y1 A r r 0 large 1 x2 y2 Z": angles in turns clockwise from the top.
    auto turns = [](double cx, double cy, double x, double y) {
        // With the arguments given as (x - cx, cy - y), the angle is 0 at the top and grows
        // clockwise: a point to the right gives 0.25 and one to the left gives -0.25, which
        // becomes 0.75. Values within 1e-6 of zero snap to 0, so that a rounding error such as
        // -1e-9 at the top isn't turned into almost a full turn.
        double t = std::atan2(x - cx, cy - y) / (2 * std::numbers::pi);
        return t < -1e-6 ? t + 1 : std::abs(t) < 1e-6 ? 0 : t;
    };
    std::vector<std::pair<double, double>> spans;
    std::set<std::string> fills;
    for (const auto& g : slices) {
        const auto* path = first(g, "path");
        ASSERT_TRUE(path);
        fills.insert(path->attrs.at("fill"));
        std::string d = path->attrs.at("d");
        // Blanking the command letters leaves eleven plain numbers for the stream to read in
        // order.
        for (char& ch : d)
            if (std::isalpha(static_cast<unsigned char>(ch))) ch = ' ';
        std::istringstream in(d);
        double cx, cy, x1, y1, rx, ry, rot, large, sweep, x2, y2;
        in >> cx >> cy >> x1 >> y1 >> rx >> ry >> rot >> large >> sweep >> x2 >> y2;
        EXPECT_EQ(sweep, 1);
        double a = turns(cx, cy, x1, y1), b = turns(cx, cy, x2, y2);
        // The last slice ends where the first begins, at the top, which turns reports as 0; as an
        // end it means a full turn.
        if (b < 1e-6) b = 1;
        spans.emplace_back(a, b);
    }
    ASSERT_EQ(spans.size(), 3u);
    // The values 1, 1 and 2 add up to 4, so the slices cover a quarter, a quarter and a half.
    const std::pair<double, double> want[] = {{0, 0.25}, {0.25, 0.5}, {0.5, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(spans[i].first, want[i].first, 1e-3) << i;
        EXPECT_NEAR(spans[i].second, want[i].second, 1e-3) << i;
    }
    EXPECT_EQ(fills.size(), 3u);
}

TEST(Mermaid, OutsideTheSubsetIsAnError) {
    // Covers an unsupported diagram type, broken or unfinished syntax, an unbalanced subgraph or
    // end, bad pie values, and sources with nothing to draw. Both entry points must refuse each
    // one.
    const std::string_view bad[] = {
        "gantt\n  title A\n  section S\n  Task :a1, 2024-01-01, 3d",
        "graph TD; A-->",
        "graph TD; A[unclosed --> B",
        "graph XY; A-->B",
        "graph TD; A & --> C",
        "flowchart TD\n subgraph S\n A --> B",
        "flowchart TD\n A --> B\n end",
        "graph TD",
        "sequenceDiagram\n  A=>B: hi",
        "sequenceDiagram\n  A->>B",
        "sequenceDiagram\n  Note beside A: x",
        "pie\n  \"a\" : 0\n  \"b\" : -1",
        "pie\n  \"a\" : lots",
        "pie\n  a : 1",
        "%% only a comment",
        "   \n",
    };
    for (auto source : bad) {
        EXPECT_FALSE(markdown::mermaid_to_drawing(source)) << source;
        EXPECT_FALSE(markdown::render_mermaid_to_image(source)) << source;
    }
}

// --- the diagram cache --------------------------------------------------------------------

std::string padded(std::string_view diagram, std::size_t bytes) {
    // Fills the source up to an exact size with a trailing comment, which leaves the diagram
    // unchanged. The 15 characters of "graph TD; A-->B" plus the 3 of the comment's start need
    // 32750 x's to reach 32768. bytes must be at least the diagram's length plus 3, or the
    // unsigned subtraction wraps round.
    std::string s(diagram);
    s += "\n%%";
    s.append(bytes - s.size(), 'x');
    return s;
}

TEST(MermaidCache, IntakeKeysAndBackground) {
    auto& cache = markdown::mermaid_cache();
    const auto limit = padded("graph TD; A-->B", 32768);
    ASSERT_EQ(limit.size(), 32768u);
    auto picture = markdown::render_mermaid_to_image(limit);
    ASSERT_TRUE(picture && picture->image);
    EXPECT_TRUE(cache.contains(limit));
    const QImage& img = picture->image->qimage();
    EXPECT_EQ(img.pixelColor(0, 0), QColor(255, 255, 255, 255));
    EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1), QColor(255, 255, 255, 255));
    // Raster: twice the intrinsic size, rounded up.
    EXPECT_EQ(img.width(), int(std::ceil(picture->width * 2)));

    // Read after the source at the limit was stored, so that the two refused sources, one byte too
    // long and empty, can be seen to add no entry.
    const auto size = cache.size();
    EXPECT_FALSE(markdown::render_mermaid_to_image(padded("graph TD; A-->B", 32769)));
    EXPECT_FALSE(markdown::render_mermaid_to_image(""));
    EXPECT_EQ(cache.size(), size);

    // The source is the key unchanged: white space around it makes another entry.
    ASSERT_TRUE(markdown::render_mermaid_to_image("graph LR; A-->B"));
    ASSERT_TRUE(markdown::render_mermaid_to_image("\ngraph LR; A-->B\n"));
    // Needs both sources to be new to the cache and room for two more entries.
    EXPECT_EQ(cache.size(), size + 2);
}

TEST(MermaidCache, WideDiagramsMeetTheCap) {
    std::string chain = "graph LR\n";
    // 39 links make a row of 40 nodes, wide enough that twice the intrinsic width would pass 2400
    // pixels. The width is then held at 2400 and the height shrinks by the same ratio: a 3000 by
    // 60 picture would become 2400 by 48.
    for (int i = 0; i < 39; ++i)
        chain += "N" + std::to_string(i) + " --> N" + std::to_string(i + 1) + "\n";
    auto picture = markdown::render_mermaid_to_image(chain);
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->width, 1200);
    EXPECT_EQ(picture->image->qimage().width(), 2400);
    EXPECT_EQ(picture->image->qimage().height(),
              int(std::ceil(picture->height * 2400 / picture->width)));
}

TEST(MermaidCache, FailuresAreStoredAndTriedOnce) {
    auto& cache = markdown::mermaid_cache();
    // Other tests store entries too, so the count is compared with its value here. It must rise by
    // one, not two: the second call finds the stored failure and doesn't try again.
    const auto before = cache.stores();
    EXPECT_FALSE(markdown::render_mermaid_to_image("gantt\n  title Plan"));
    EXPECT_TRUE(cache.contains("gantt\n  title Plan"));
    EXPECT_FALSE(markdown::render_mermaid_to_image("gantt\n  title Plan"));
    EXPECT_EQ(cache.stores(), before + 1);
}

TEST(MermaidCache, AFullCacheDropsExactlyOneEntry) {
    auto& cache = markdown::mermaid_cache();
    // Fills the cache with empty results under made-up keys, which costs no drawing. The loop
    // watches the size rather than i, because earlier tests have already left entries.
    for (int i = 0; cache.size() < ui::SvgRasterCache::kCapacity; ++i)
        cache.store("graph TD; F" + std::to_string(i), std::nullopt);
    // The literal pins the value of kCapacity, so changing the capacity means changing this test.
    ASSERT_EQ(cache.size(), 768u);
    ASSERT_TRUE(markdown::render_mermaid_to_image("graph TD; New-->Entry"));
    // An unchanged size with the new key present shows that one entry made way for it. The cache
    // stays full afterwards, so tests that expect it to grow have to run before this one.
    EXPECT_EQ(cache.size(), 768u);
    EXPECT_TRUE(cache.contains("graph TD; New-->Entry"));
}

}  // namespace
