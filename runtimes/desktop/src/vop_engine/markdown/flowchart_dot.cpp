// Flowchart layout by Graphviz's dot: ranks, crossing reduction, splines routed around the nodes,
// subgraphs as clusters. Graphviz keeps global state, so one layout runs at a time; its messages
// are silenced and its return codes read. Graphviz is loaded with the first flowchart rather than
// with the program (most pages draw none); only its headers are compiled in.
//
// This file is built on its own (outside the unity batches): the Graphviz headers define macros
// with common names.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "vop_engine/core/system_library.hpp"
#include "vop_engine/markdown/flowchart_graph.hpp"
#include "vop_engine/markdown/mermaid_svg.hpp"

// After our headers, so its macros cannot rewrite theirs.
#include <gvc.h>

namespace markdown::mermaid::flow {
namespace {

using Error = std::unexpected<std::string>;

// --- Sizes ---------------------------------------------------------------------------------

constexpr double kPadX = 16, kPadY = 10, kArrow = 10, kTitlePad = 6;

// Sets a node's width and height from its measured label, in pixels that the layout treats as
// points. The examples below take a label of 60 by 20, which makes a plain box of 92 by 40.
void size_node(Node& n) {
    auto t = measure(n.label);
    const double box_w = t.width + 2 * kPadX, box_h = t.height + 2 * kPadY;
    switch (n.shape) {
        case Shape::Rect:
        case Shape::Round:
            n.w = box_w, n.h = box_h;
            break;
        case Shape::Subroutine:
            n.w = box_w + 16, n.h = box_h;
            break;
        case Shape::Stadium:
            // Half the height more leaves room for the rounded ends: 92 + 20 = 112.
            n.w = box_w + box_h / 2, n.h = box_h;
            break;
        case Shape::Cylinder:
            n.w = box_w, n.h = box_h + 16;
            break;
        case Shape::Circle:
            // The diameter is the label's diagonal plus padding, so the corners of the text stay
            // inside: about 63.2 + 20 = 83.2.
            n.w = n.h = std::hypot(t.width, t.height) + 2 * kPadY;
            break;
        case Shape::DoubleCircle:
            n.w = n.h = std::hypot(t.width, t.height) + 2 * kPadY + 10;
            break;
        case Shape::Rhombus:
            // A centred text fits a rhombus while its shares of the width and the height add up to
            // at most 1. Doubling both sides gives exactly 1 and the padding adds slack: 60/152 +
            // 20/60 is about 0.73.
            n.w = 2 * t.width + 2 * kPadX, n.h = 2 * t.height + 2 * kPadY;
            break;
        case Shape::Hexagon:
            n.w = t.width + 2 * kPadX + box_h, n.h = box_h;
            break;
        case Shape::Parallelogram:
        case Shape::ParallelogramAlt:
        case Shape::Trapezoid:
        case Shape::TrapezoidAlt:
            // Each slanted side takes 0.6 of the height: 92 + 2 * 24 = 140.
            n.w = box_w + 2 * box_h * 0.6, n.h = box_h;
            break;
        case Shape::Asymmetric:
            n.w = box_w + 12, n.h = box_h;
            break;
    }
    // The floor is for the width alone; a rectangle reaches it when its label is narrower than 8.
    n.w = std::max(n.w, 40.0);
}

// Graphviz's shape for the outline the edges are clipped at.
const char* dot_shape(Shape s) {
    switch (s) {
        case Shape::Circle:
        case Shape::DoubleCircle:
            return "circle";
        case Shape::Rhombus:
            return "diamond";
        case Shape::Hexagon:
            return "hexagon";
        case Shape::Parallelogram:
            return "parallelogram";
        // A bare polygon; lay_out gives it four sides and a negative skew, so that it leans the
        // other way from "parallelogram".
        case Shape::ParallelogramAlt:
            return "polygon";
        case Shape::Trapezoid:
            return "trapezium";
        case Shape::TrapezoidAlt:
            return "invtrapezium";
        case Shape::Cylinder:
            return "cylinder";
        // The remaining shapes have their edges clipped at the bounding rectangle, whatever
        // outline is drawn for them.
        default:
            return "box";
    }
}

// --- Layout through Graphviz ---------------------------------------------------------------

// The functions of Graphviz's graph and layout libraries the layout calls, found in libgvc (which
// brings libcgraph) by its soname, the library the headers describe.
struct Graphviz {
    // Taking each type from the header's declaration keeps the signatures in step with it, and
    // decltype does not evaluate its operand, so no link to the library arises.
    decltype(&agseterrf) seterrf = nullptr;
    decltype(&gvContext) context = nullptr;
    decltype(&gvLayout) layout = nullptr;
    decltype(&gvFreeLayout) free_layout = nullptr;
    decltype(&agopen) open = nullptr;
    decltype(&agclose) close = nullptr;
    decltype(&agsubg) subg = nullptr;
    decltype(&agnode) node = nullptr;
    decltype(&agedge) edge = nullptr;
    decltype(&agsafeset) safeset = nullptr;
    decltype(&agstrdup_html) strdup_html = nullptr;
    decltype(&agstrfree) strfree = nullptr;
    // A data symbol, not a function: the pointer holds the address of the library's own
    // descriptor.
    Agdesc_t* directed = nullptr;
};

// None, with one standard-error line, when the library cannot be loaded whole.
const Graphviz* graphviz() {
    return core::load_system_library<Graphviz>(
        "libgvc.so.6", "flowcharts cannot be laid out", [](Graphviz& gv, auto resolve) {
            // The name strings are the sole tie between a member and its symbol, so a member added
            // to the struct needs its line here too.
            resolve(gv.seterrf, "agseterrf");
            resolve(gv.context, "gvContext");
            resolve(gv.layout, "gvLayout");
            resolve(gv.free_layout, "gvFreeLayout");
            resolve(gv.open, "agopen");
            resolve(gv.close, "agclose");
            resolve(gv.subg, "agsubg");
            resolve(gv.node, "agnode");
            resolve(gv.edge, "agedge");
            resolve(gv.safeset, "agsafeset");
            resolve(gv.strdup_html, "agstrdup_html");
            resolve(gv.strfree, "agstrfree");
            resolve(gv.directed, "Agdirected");
        });
}

// Graphviz takes char* for text it only reads.
char* cs(const std::string& s) {
    return const_cast<char*>(s.c_str());
}
void set(const Graphviz& gv, void* object, const char* key, const std::string& value) {
    // agsafeset declares the attribute when the graph does not have it yet, with "" as the default
    // for other objects of that kind; a plain agset would fail on an undeclared one.
    gv.safeset(object, const_cast<char*>(key), cs(value), const_cast<char*>(""));
}
std::string inches(double px) {
    // Graphviz takes node sizes in inches of 72 points. The tiny addition leans the figure upward:
    // 92 px give about 1.27783 before num formats it.
    return num(px / 72.0 + 0.00005);
}

// A label box of exactly this many points, for Graphviz to make room for: an empty table of
// fixed size (the text itself is drawn afterwards, in the diagram's own font).
void set_room(const Graphviz& gv, Agraph_t* root, void* object, double w, double h) {
    // The table takes whole numbers, so sizes are rounded up and the text is not cramped: 68.2
    // becomes 69.
    std::string html = "<TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"0\" "
                       "FIXEDSIZE=\"TRUE\" WIDTH=\"" +
                       std::to_string(int(std::ceil(w))) + "\" HEIGHT=\"" +
                       std::to_string(int(std::ceil(h))) + "\"><TR><TD></TD></TR></TABLE>";
    // The string must be marked as HTML, or Graphviz would show the markup as literal text. The
    // attribute holds its own reference, so ours is released right after the set.
    char* value = gv.strdup_html(root, cs(html));
    gv.safeset(object, const_cast<char*>("label"), value, const_cast<char*>(""));
    gv.strfree(root, value);
}

// `gvc` stays null when the library did not load or gave no context; lay_out tests that one field.
// `lock` covers each use of the other two.
struct DotContext {
    const Graphviz* gv = nullptr;
    GVC_t* gvc = nullptr;
    std::mutex lock;
};
// Runs its set-up once, on the first call, so a failed load is not tried again. The object is
// deliberately left on the heap: no destructor runs at exit while another thread may still be
// laying out.
DotContext& dot() {
    static DotContext* context = [] {
        auto* c = new DotContext;
        c->gv = graphviz();
        if (c->gv == nullptr) return c;
        // Set before the context is made, so messages from that step are silenced too.
        c->gv->seterrf([](char*) { return 0; });  // outcomes are read from the return codes
        c->gvc = c->gv->context();
        return c;
    }();
    return *context;
}

}  // namespace

// Builds a Graphviz graph from g (clusters, then nodes, then edges), runs dot, and copies
// positions back with y growing downward; the result is the picture's size with margins. Outlines
// and paths are appended to what g holds, so g should come in without any.
std::expected<Point, std::string> lay_out(Graph& g) {
    DotContext& context = dot();
    // Held until the return, because building, reading back and closing the graph use the library
    // as much as the layout does.
    std::lock_guard guard(context.lock);
    // A context exists just when the library loaded, so this test also covers the dereference of
    // `gv` below.
    if (!context.gvc) return Error("the graph layout engine is not available");
    const Graphviz& gv = *context.gv;
    // The root owns the subgraphs, nodes and edges made below; closing it frees them all, so each
    // return from here on must close it.
    Agraph_t* root = gv.open(const_cast<char*>("flowchart"), *gv.directed, nullptr);
    set(gv, root, "rankdir", g.dir == "TD" ? std::string("TB") : g.dir);
    set(gv, root, "nodesep", "0.45");
    set(gv, root, "ranksep", "0.5");
    set(gv, root, "margin", "0");
    set(gv, root, "pad", "0");

    std::vector<Agraph_t*> subs(g.clusters.size(), nullptr);
    for (std::size_t c = 0; c < g.clusters.size(); ++c) {
        const Cluster& cluster = g.clusters[c];
        // A parent must stand before its children in g.clusters, since its entry in `subs` is read
        // here.
        Agraph_t* parent = cluster.parent < 0 ? root : subs[std::size_t(cluster.parent)];
        // dot frames a subgraph only when its name begins with "cluster"; ltail and lhead below
        // refer to the same names.
        std::string name = "cluster_" + std::to_string(c);
        subs[c] = gv.subg(parent, cs(name), 1);
        set(gv, subs[c], "margin", "12");
        set(gv, subs[c], "labelloc", "t");
        if (!cluster.title.empty()) {
            auto t = measure(cluster.title);
            set_room(gv, root, subs[c], t.width + 2 * kTitlePad, t.height + kTitlePad);
        }
    }

    // Ids of subgraphs used as link ends stand for the subgraph: the edge goes to one member
    // and is clipped at the frame.
    std::map<std::size_t, std::size_t> proxy_cluster;  // node index -> cluster
    // An index entry under a cluster's id whose node was not declared is just a reference to the
    // subgraph. It gets no Graphviz node of its own.
    for (std::size_t c = 0; c < g.clusters.size(); ++c)
        if (auto it = g.index.find(g.clusters[c].id);
            it != g.index.end() && !g.nodes[it->second].declared)
            proxy_cluster[it->second] = c;
    // Finds the first node lying in the cluster at any depth by climbing the parent chain: with
    // cluster 2 inside cluster 0, a node of cluster 2 is a member of both. Proxies are skipped, as
    // an edge cannot end on them.
    auto member_of = [&](std::size_t cluster) -> std::optional<std::size_t> {
        for (std::size_t v = 0; v < g.nodes.size(); ++v) {
            if (proxy_cluster.contains(v)) continue;
            for (int c = g.nodes[v].cluster; c >= 0; c = g.clusters[std::size_t(c)].parent)
                if (std::size_t(c) == cluster) return v;
        }
        return std::nullopt;
    };

    // An entry left null marks a proxy, and the read-back loop passes over it.
    std::vector<Agnode_t*> nodes(g.nodes.size(), nullptr);
    for (std::size_t v = 0; v < g.nodes.size(); ++v) {
        if (proxy_cluster.contains(v)) continue;
        Node& n = g.nodes[v];
        // Must come before the width and height are set: with a fixed size and an empty label,
        // Graphviz has no other measure of the node.
        size_node(n);
        std::string name = "n" + std::to_string(v);
        Agraph_t* home = n.cluster < 0 ? root : subs[std::size_t(n.cluster)];
        // Creating the node in its innermost subgraph also enters it in the enclosing ones up to
        // the root.
        nodes[v] = gv.node(home, cs(name), 1);
        set(gv, nodes[v], "shape", dot_shape(n.shape));
        if (n.shape == Shape::ParallelogramAlt) {
            set(gv, nodes[v], "sides", "4");
            set(gv, nodes[v], "skew", "-0.6");
        }
        set(gv, nodes[v], "fixedsize", "true");
        set(gv, nodes[v], "width", inches(n.w));
        set(gv, nodes[v], "height", inches(n.h));
        set(gv, nodes[v], "label", "");
    }
    std::vector<Agedge_t*> edges(g.edges.size(), nullptr);
    // Noted while the edges are made, because dot ignores ltail and lhead unless the root has
    // "compound" set before the layout.
    bool compound = false;
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
        Edge& e = g.edges[i];
        std::optional<std::size_t> from = e.from, to = e.to;
        std::string tail_cluster, head_cluster;
        // For a link from subgraph 0, the edge starts at that subgraph's first member and
        // `tail_cluster` becomes "cluster_0", the frame it is cut at.
        if (auto it = proxy_cluster.find(e.from); it != proxy_cluster.end()) {
            from = member_of(it->second);
            tail_cluster = "cluster_" + std::to_string(it->second);
        }
        if (auto it = proxy_cluster.find(e.to); it != proxy_cluster.end()) {
            to = member_of(it->second);
            head_cluster = "cluster_" + std::to_string(it->second);
        }
        if (!from || !to) continue;  // a subgraph without members
        // A name of its own keeps parallel links between the same two nodes apart; asking for an
        // existing name would return the edge already made.
        std::string name = "e" + std::to_string(i);
        edges[i] = gv.edge(root, nodes[*from], nodes[*to], cs(name), 1);
        // Any mark at an end reserves the room of a normal arrowhead there. The scale is 1 for
        // ordinary strokes and 1.3 for thick ones.
        const bool head = e.head != Mark::None, tail = e.tail != Mark::None;
        set(gv, edges[i], "dir", head && tail ? "both" : head ? "forward" : tail ? "back" : "none");
        set(gv, edges[i], "arrowhead", "normal");
        set(gv, edges[i], "arrowtail", "normal");
        set(gv, edges[i], "arrowsize", num((e.stroke == Stroke::Thick ? kArrow + 3 : kArrow) / 10));
        // The least number of ranks between the ends: a length of 3 puts them at least three ranks
        // apart.
        if (e.length > 1) set(gv, edges[i], "minlen", std::to_string(e.length));
        // An invisible link still takes part in the ranking, so it can be used to steer the
        // placing.
        if (e.stroke == Stroke::Invisible) set(gv, edges[i], "style", "invis");
        // Equal names mean a link from a subgraph to itself, where there is no frame to cut at.
        if (!tail_cluster.empty() && tail_cluster != head_cluster) {
            set(gv, edges[i], "ltail", tail_cluster);
            compound = true;
        }
        if (!head_cluster.empty() && tail_cluster != head_cluster) {
            set(gv, edges[i], "lhead", head_cluster);
            compound = true;
        }
        if (!e.label.empty()) {
            auto t = measure(e.label);
            set_room(gv, root, edges[i], t.width + 8, t.height + 4);
        }
    }
    if (compound) set(gv, root, "compound", "true");

    // On failure g keeps the new node sizes but gets no positions.
    if (gv.layout(context.gvc, root, "dot") != 0) {
        gv.close(root);
        return Error("the flowchart could not be laid out");
    }
    const boxf bb = GD_bb(root);
    // Graphviz's y grows upward, the picture's downward. In a bounding box from (0, 0) to (200,
    // 100), the point (50, 80) lands at (50, 20) plus the margin on both axes.
    auto at = [&](pointf p) { return Point{p.x - bb.LL.x + kMargin, bb.UR.y - p.y + kMargin}; };
    for (std::size_t v = 0; v < g.nodes.size(); ++v) {
        if (!nodes[v]) continue;
        Node& n = g.nodes[v];
        const Point c = at(ND_coord(nodes[v]));
        n.x = c.x, n.y = c.y;
        // Sizes come back in inches; taking them over makes the drawn node agree with the outline
        // the edges were clipped at.
        n.w = ND_width(nodes[v]) * 72, n.h = ND_height(nodes[v]) * 72;
        // This record is a polygon only for polygon-based shapes, so it is read just for those
        // listed below.
        const auto* poly = static_cast<const polygon_t*>(ND_shape_info(nodes[v]));
        const bool drawn_from_outline = n.shape == Shape::Rhombus || n.shape == Shape::Hexagon ||
                                        n.shape == Shape::Parallelogram ||
                                        n.shape == Shape::ParallelogramAlt ||
                                        n.shape == Shape::Trapezoid ||
                                        n.shape == Shape::TrapezoidAlt;
        if (drawn_from_outline && poly && poly->vertices && poly->sides >= 3) {
            for (int k = 0; k < poly->sides; ++k) {
                const pointf p = poly->vertices[k];
                // Vertices are relative to the node's centre, with y upward, so they are added to
                // the converted centre and do not go through `at`.
                n.outline.push_back({n.x + p.x, n.y - p.y});
            }
        }
    }
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
        if (!edges[i]) continue;
        Edge& e = g.edges[i];
        if (const splines* spl = ED_spl(edges[i]); spl && spl->size > 0) {
            // A piece is a chain of cubic curves with 3n + 1 points. Later pieces skip their first
            // point, where the previous one ended, to keep that count: two pieces of 4 points make
            // a path of 7.
            const bezier& b = spl->list[0];
            for (int k = 0; k < b.size; ++k) e.path.push_back(at(b.list[k]));
            // Later pieces (rare) continue the same path.
            for (int piece = 1; piece < spl->size; ++piece)
                for (int k = 1; k < spl->list[piece].size; ++k)
                    e.path.push_back(at(spl->list[piece].list[k]));
            // With an arrowhead the curve stops short of the node and the tip is stored apart: the
            // tail's with the first piece, the head's with the last.
            const bezier& last = spl->list[spl->size - 1];
            if (b.sflag) e.tail_tip = at(b.sp);
            if (last.eflag) e.head_tip = at(last.ep);
        }
        if (const textlabel_t* label = ED_label(edges[i])) e.label_at = at(label->pos);
    }
    for (std::size_t c = 0; c < g.clusters.size(); ++c) {
        Cluster& cluster = g.clusters[c];
        const boxf frame = GD_bb(subs[c]);
        // The corners are picked in Graphviz's upward y, so the top left has the larger y; after
        // the flip both differences come out positive.
        const Point tl = at({frame.LL.x, frame.UR.y}), br = at({frame.UR.x, frame.LL.y});
        cluster.x = tl.x, cluster.y = tl.y, cluster.w = br.x - tl.x, cluster.h = br.y - tl.y;
        if (const textlabel_t* label = GD_label(subs[c])) cluster.title_at = at(label->pos);
    }
    // The layout data hang on the graph, so they are freed before it closes, and both steps wait
    // until everything has been read.
    gv.free_layout(context.gvc, root);
    gv.close(root);
    // `bb` is a copy, so it remains valid after the graph is closed.
    return Point{bb.UR.x - bb.LL.x + 2 * kMargin, bb.UR.y - bb.LL.y + 2 * kMargin};
}

}  // namespace markdown::mermaid::flow
