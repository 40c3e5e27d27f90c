// Flowchart layout by Graphviz's dot: ranks, crossing reduction, splines routed around the nodes,
// subgraphs as clusters, their titles where no edge runs. Graphviz keeps global state, so one
// layout runs at a time; its messages are silenced and its return codes read. Graphviz is loaded
// with the first flowchart rather than with the program (most pages draw none); only its headers
// are compiled in.
//
// This file is built on its own (outside the unity batches): the Graphviz headers define macros
// with common names.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "core/system_library.hpp"
#include "render/markdown/flowchart_graph.hpp"
#include "render/markdown/mermaid_svg.hpp"

// After our headers, so its macros cannot rewrite theirs.
#include <gvc.h>

namespace markdown::mermaid::flow {
namespace {

using Error = std::unexpected<std::string>;

// --- Sizes ---------------------------------------------------------------------------------

constexpr double kPadX = 16, kPadY = 10, kArrow = 10, kTitlePad = 6;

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
            n.w = box_w + box_h / 2, n.h = box_h;
            break;
        case Shape::Cylinder:
            n.w = box_w, n.h = box_h + 16;
            break;
        case Shape::Circle:
            n.w = n.h = std::hypot(t.width, t.height) + 2 * kPadY;
            break;
        case Shape::DoubleCircle:
            n.w = n.h = std::hypot(t.width, t.height) + 2 * kPadY + 10;
            break;
        case Shape::Rhombus:
            n.w = 2 * t.width + 2 * kPadX, n.h = 2 * t.height + 2 * kPadY;
            break;
        case Shape::Hexagon:
            n.w = t.width + 2 * kPadX + box_h, n.h = box_h;
            break;
        case Shape::Parallelogram:
        case Shape::ParallelogramAlt:
        case Shape::Trapezoid:
        case Shape::TrapezoidAlt:
            n.w = box_w + 2 * box_h * 0.6, n.h = box_h;
            break;
        case Shape::Asymmetric:
            n.w = box_w + 12, n.h = box_h;
            break;
    }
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
        case Shape::ParallelogramAlt:
            return "polygon";
        case Shape::Trapezoid:
            return "trapezium";
        case Shape::TrapezoidAlt:
            return "invtrapezium";
        case Shape::Cylinder:
            return "cylinder";
        default:
            return "box";
    }
}

// --- Layout through Graphviz ---------------------------------------------------------------

// The functions of Graphviz's graph and layout libraries the layout calls, found in libgvc (which
// brings libcgraph) by its soname, the library the headers describe.
struct Graphviz {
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
    Agdesc_t* directed = nullptr;
};

// None, with one standard-error line, when the library cannot be loaded whole.
const Graphviz* graphviz() {
    return core::load_system_library<Graphviz>(
        "libgvc.so.6", "flowcharts cannot be laid out", [](Graphviz& gv, auto resolve) {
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
    gv.safeset(object, const_cast<char*>(key), cs(value), const_cast<char*>(""));
}
std::string inches(double px) {
    return num(px / 72.0 + 0.00005);
}

// A label box of exactly this many points, for Graphviz to make room for: an empty table of
// fixed size (the text itself is drawn afterwards, in the diagram's own font).
void set_room(const Graphviz& gv, Agraph_t* root, void* object, double w, double h) {
    std::string html = "<TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"0\" "
                       "FIXEDSIZE=\"TRUE\" WIDTH=\"" +
                       std::to_string(int(std::ceil(w))) + "\" HEIGHT=\"" +
                       std::to_string(int(std::ceil(h))) + "\"><TR><TD></TD></TR></TABLE>";
    char* value = gv.strdup_html(root, cs(html));
    gv.safeset(object, const_cast<char*>("label"), value, const_cast<char*>(""));
    gv.strfree(root, value);
}

struct DotContext {
    const Graphviz* gv = nullptr;
    GVC_t* gvc = nullptr;
};

// The label sizes the layout makes room for, measured before it starts: the engine runs in a
// child process that only lays out, and text is measured by the toolkit in this one.
struct Measured {
    std::vector<Point> nodes;        // each node's box
    std::vector<Point> titles;       // each subgraph's title text
    std::vector<Point> edge_labels;  // each edge's label text
};

std::expected<Point, std::string> run_dot(DotContext& context, const Measured& sizes, Graph& g,
                                          bool title_nodes);

DotContext& dot() {
    static DotContext* context = [] {
        auto* c = new DotContext;
        c->gv = graphviz();
        if (c->gv == nullptr) return c;
        c->gv->seterrf([](char*) { return 0; });  // outcomes are read from the return codes
        c->gvc = c->gv->context();
        // One small layout here loads the engine's layout plugin in this process, so a child never
        // opens a library itself (after a fork of a threaded process only the forking thread
        // lives, and a loader lock another thread held would never be let go).
        Graph one;
        one.nodes.push_back(Node{.id = "a"});
        one.edges.push_back(Edge{});
        run_dot(*c, Measured{{{40, 30}}, {}, {{0, 0}}}, one, false);
        return c;
    }();
    return *context;
}

// The box a title's text of size `t` is drawn in, centred on `at`.
Box title_box(Point t, Point at) {
    return {at.x - t.x / 2, at.y - t.y / 2 + 2, t.x, t.y};
}

// Whether the segment from a to b passes through the box (Liang-Barsky clipping).
bool segment_meets(Point a, Point b, const Box& box) {
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - box.x, box.x + box.w - a.x, a.y - box.y, box.y + box.h - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    return true;
}

// Whether any drawn edge runs through the box, its curves followed in short straight steps.
bool edges_meet(const Graph& g, const Box& box) {
    for (const Edge& e : g.edges) {
        if (e.stroke == Stroke::Invisible) continue;
        for (std::size_t k = 0; k + 3 < e.path.size(); k += 3) {
            const Point p0 = e.path[k], p1 = e.path[k + 1], p2 = e.path[k + 2], p3 = e.path[k + 3];
            Point last = p0;
            for (int i = 1; i <= 24; ++i) {
                const double t = i / 24.0, u = 1 - t;
                const Point at{u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x +
                                   t * t * t * p3.x,
                               u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y +
                                   t * t * t * p3.y};
                if (segment_meets(last, at, box)) return true;
                last = at;
            }
        }
    }
    return false;
}

// One run of dot over the graph. A subgraph's title is Graphviz's cluster label, for which its
// layout makes room along the frame's top; with `title_nodes` it is instead an invisible node on
// a rank of its own above the frame's members, so the router, which keeps every edge out of
// nodes, leads the edges that enter the frame around it.
std::expected<Point, std::string> run_dot(DotContext& context, const Measured& sizes, Graph& g,
                                          bool title_nodes) {
    const Graphviz& gv = *context.gv;
    Agraph_t* root = gv.open(const_cast<char*>("flowchart"), *gv.directed, nullptr);
    set(gv, root, "rankdir", g.dir == "TD" ? std::string("TB") : g.dir);
    set(gv, root, "nodesep", "0.45");
    set(gv, root, "ranksep", "0.5");
    set(gv, root, "margin", "0");
    set(gv, root, "pad", "0");

    std::vector<Agraph_t*> subs(g.clusters.size(), nullptr);
    for (std::size_t c = 0; c < g.clusters.size(); ++c) {
        const Cluster& cluster = g.clusters[c];
        Agraph_t* parent = cluster.parent < 0 ? root : subs[std::size_t(cluster.parent)];
        std::string name = "cluster_" + std::to_string(c);
        subs[c] = gv.subg(parent, cs(name), 1);
        set(gv, subs[c], "margin", "12");
        set(gv, subs[c], "labelloc", "t");
        if (!cluster.title.empty() && !title_nodes) {
            const Point t = sizes.titles[c];
            set_room(gv, root, subs[c], t.x + 2 * kTitlePad, t.y + kTitlePad);
        }
    }

    // Ids of subgraphs used as link ends stand for the subgraph: the edge goes to one member
    // and is clipped at the frame.
    std::map<std::size_t, std::size_t> proxy_cluster;  // node index -> cluster
    for (std::size_t c = 0; c < g.clusters.size(); ++c)
        if (auto it = g.index.find(g.clusters[c].id);
            it != g.index.end() && !g.nodes[it->second].declared)
            proxy_cluster[it->second] = c;
    auto within = [&](std::size_t v, std::size_t cluster) {
        for (int c = g.nodes[v].cluster; c >= 0; c = g.clusters[std::size_t(c)].parent)
            if (std::size_t(c) == cluster) return true;
        return false;
    };
    auto member_of = [&](std::size_t cluster) -> std::optional<std::size_t> {
        for (std::size_t v = 0; v < g.nodes.size(); ++v)
            if (!proxy_cluster.contains(v) && within(v, cluster)) return v;
        return std::nullopt;
    };

    std::vector<Agnode_t*> nodes(g.nodes.size(), nullptr);
    for (std::size_t v = 0; v < g.nodes.size(); ++v) {
        if (proxy_cluster.contains(v)) continue;
        Node& n = g.nodes[v];
        n.w = sizes.nodes[v].x, n.h = sizes.nodes[v].y;
        std::string name = "n" + std::to_string(v);
        Agraph_t* home = n.cluster < 0 ? root : subs[std::size_t(n.cluster)];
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
    // A title node takes the rank before the members that came first in the layout without it
    // (after the last ones for a chart drawn bottom to top), so it sits at the frame's top;
    // tied to those members alone, it sends no edge across the ranks below.
    std::vector<Agnode_t*> titles(g.clusters.size(), nullptr);
    const bool upward = g.dir == "BT";
    for (std::size_t c = 0; c < g.clusters.size(); ++c) {
        if (!title_nodes || g.clusters[c].title.empty()) continue;
        std::optional<int> top;
        for (std::size_t v = 0; v < g.nodes.size(); ++v)
            if (nodes[v] && within(v, c))
                top = !top ? g.nodes[v].rank
                           : upward ? std::max(*top, g.nodes[v].rank)
                                    : std::min(*top, g.nodes[v].rank);
        const Point t = sizes.titles[c];
        std::string name = "t" + std::to_string(c);
        titles[c] = gv.node(subs[c], cs(name), 1);
        set(gv, titles[c], "shape", "box");
        set(gv, titles[c], "style", "invis");
        set(gv, titles[c], "fixedsize", "true");
        set(gv, titles[c], "width", inches(t.x + 2 * kTitlePad));
        set(gv, titles[c], "height", inches(t.y + kTitlePad));
        set(gv, titles[c], "label", "");
        for (std::size_t v = 0; v < g.nodes.size(); ++v) {
            if (!nodes[v] || !within(v, c) || g.nodes[v].rank != *top) continue;
            std::string edge = name + "_" + std::to_string(v);
            Agedge_t* e = upward ? gv.edge(subs[c], nodes[v], titles[c], cs(edge), 1)
                                 : gv.edge(subs[c], titles[c], nodes[v], cs(edge), 1);
            set(gv, e, "style", "invis");
        }
    }
    std::vector<Agedge_t*> edges(g.edges.size(), nullptr);
    bool compound = false;
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
        Edge& e = g.edges[i];
        std::optional<std::size_t> from = e.from, to = e.to;
        std::string tail_cluster, head_cluster;
        if (auto it = proxy_cluster.find(e.from); it != proxy_cluster.end()) {
            from = member_of(it->second);
            tail_cluster = "cluster_" + std::to_string(it->second);
        }
        if (auto it = proxy_cluster.find(e.to); it != proxy_cluster.end()) {
            to = member_of(it->second);
            head_cluster = "cluster_" + std::to_string(it->second);
        }
        if (!from || !to) continue;  // a subgraph without members
        std::string name = "e" + std::to_string(i);
        edges[i] = gv.edge(root, nodes[*from], nodes[*to], cs(name), 1);
        const bool head = e.head != Mark::None, tail = e.tail != Mark::None;
        set(gv, edges[i], "dir", head && tail ? "both" : head ? "forward" : tail ? "back" : "none");
        set(gv, edges[i], "arrowhead", "normal");
        set(gv, edges[i], "arrowtail", "normal");
        set(gv, edges[i], "arrowsize", num((e.stroke == Stroke::Thick ? kArrow + 3 : kArrow) / 10));
        if (e.length > 1) set(gv, edges[i], "minlen", std::to_string(e.length));
        if (e.stroke == Stroke::Invisible) set(gv, edges[i], "style", "invis");
        if (!tail_cluster.empty() && tail_cluster != head_cluster) {
            set(gv, edges[i], "ltail", tail_cluster);
            compound = true;
        }
        if (!head_cluster.empty() && tail_cluster != head_cluster) {
            set(gv, edges[i], "lhead", head_cluster);
            compound = true;
        }
        if (!e.label.empty()) {
            const Point t = sizes.edge_labels[i];
            set_room(gv, root, edges[i], t.x + 8, t.y + 4);
        }
    }
    if (compound) set(gv, root, "compound", "true");

    if (gv.layout(context.gvc, root, "dot") != 0) {
        gv.close(root);
        return Error("the flowchart could not be laid out");
    }
    const boxf bb = GD_bb(root);
    auto at = [&](pointf p) { return Point{p.x - bb.LL.x + kMargin, bb.UR.y - p.y + kMargin}; };
    for (std::size_t v = 0; v < g.nodes.size(); ++v) {
        if (!nodes[v]) continue;
        Node& n = g.nodes[v];
        const Point c = at(ND_coord(nodes[v]));
        n.x = c.x, n.y = c.y;
        n.w = ND_width(nodes[v]) * 72, n.h = ND_height(nodes[v]) * 72;
        n.rank = ND_rank(nodes[v]);
        n.outline.clear();
        const auto* poly = static_cast<const polygon_t*>(ND_shape_info(nodes[v]));
        const bool drawn_from_outline = n.shape == Shape::Rhombus || n.shape == Shape::Hexagon ||
                                        n.shape == Shape::Parallelogram ||
                                        n.shape == Shape::ParallelogramAlt ||
                                        n.shape == Shape::Trapezoid ||
                                        n.shape == Shape::TrapezoidAlt;
        if (drawn_from_outline && poly && poly->vertices && poly->sides >= 3) {
            for (int k = 0; k < poly->sides; ++k) {
                const pointf p = poly->vertices[k];
                n.outline.push_back({n.x + p.x, n.y - p.y});
            }
        }
    }
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
        Edge& e = g.edges[i];
        e.path.clear();
        e.head_tip.reset();
        e.tail_tip.reset();
        if (!edges[i]) continue;
        if (const splines* spl = ED_spl(edges[i]); spl && spl->size > 0) {
            const bezier& b = spl->list[0];
            for (int k = 0; k < b.size; ++k) e.path.push_back(at(b.list[k]));
            // Later pieces (rare) continue the same path.
            for (int piece = 1; piece < spl->size; ++piece)
                for (int k = 1; k < spl->list[piece].size; ++k)
                    e.path.push_back(at(spl->list[piece].list[k]));
            const bezier& last = spl->list[spl->size - 1];
            if (b.sflag) e.tail_tip = at(b.sp);
            if (last.eflag) e.head_tip = at(last.ep);
        }
        if (const textlabel_t* label = ED_label(edges[i])) e.label_at = at(label->pos);
    }
    for (std::size_t c = 0; c < g.clusters.size(); ++c) {
        Cluster& cluster = g.clusters[c];
        const boxf frame = GD_bb(subs[c]);
        const Point tl = at({frame.LL.x, frame.UR.y}), br = at({frame.UR.x, frame.LL.y});
        cluster.x = tl.x, cluster.y = tl.y, cluster.w = br.x - tl.x, cluster.h = br.y - tl.y;
        if (titles[c])
            cluster.title_box = title_box(sizes.titles[c], at(ND_coord(titles[c])));
        else if (const textlabel_t* label = GD_label(subs[c]))
            cluster.title_box = title_box(sizes.titles[c], at(label->pos));
    }
    gv.free_layout(context.gvc, root);
    gv.close(root);
    return Point{bb.UR.x - bb.LL.x + 2 * kMargin, bb.UR.y - bb.LL.y + 2 * kMargin};
}

// --- The layout in a child process -----------------------------------------------------------
//
// One dot call cannot be interrupted and its cost grows much faster than the chart, so it runs in
// a child process forked for it, which is killed once the budget is spent. The child has a copy
// of the graph and of the engine's state, lays out, and writes back what the layout gave as
// numbers in a fixed order.

std::atomic<long long> g_budget_ms{2000};

std::chrono::milliseconds layout_budget() {
    return std::chrono::milliseconds(g_budget_ms.load());
}

void put_layout(std::vector<double>& out, const Graph& g, Point size) {
    auto put = [&](Point p) { out.insert(out.end(), {p.x, p.y}); };
    put(size);
    for (const Node& n : g.nodes) {
        out.insert(out.end(), {n.x, n.y, n.w, n.h, double(n.rank), double(n.outline.size())});
        for (Point p : n.outline) put(p);
    }
    for (const Edge& e : g.edges) {
        out.push_back(double(e.path.size()));
        for (Point p : e.path) put(p);
        for (const auto& tip : {e.head_tip, e.tail_tip}) {
            out.push_back(tip ? 1 : 0);
            if (tip) put(*tip);
        }
        put(e.label_at);
    }
    for (const Cluster& c : g.clusters)
        out.insert(out.end(), {c.x, c.y, c.w, c.h, c.title_box.x, c.title_box.y, c.title_box.w,
                               c.title_box.h});
}

// Reads what put_layout wrote into `g`; false when the numbers do not fit the graph.
bool take_layout(const std::vector<double>& in, Graph& g, Point& size) {
    std::size_t at = 0;
    bool ok = true;
    auto next = [&]() -> double {
        if (at >= in.size()) {
            ok = false;
            return 0;
        }
        return in[at++];
    };
    // A count the child wrote: never more than the numbers left could hold.
    auto count = [&]() -> std::size_t {
        const double n = next();
        if (!(n >= 0 && n <= double(in.size() - std::min(at, in.size())))) ok = false;
        return ok ? std::size_t(n) : 0;
    };
    auto point = [&]() { return Point{next(), next()}; };
    size = point();
    for (Node& n : g.nodes) {
        n.x = next(), n.y = next(), n.w = next(), n.h = next();
        n.rank = int(next());
        n.outline.resize(count());
        for (Point& p : n.outline) p = point();
    }
    for (Edge& e : g.edges) {
        e.path.resize(count());
        for (Point& p : e.path) p = point();
        for (auto* tip : {&e.head_tip, &e.tail_tip}) {
            tip->reset();
            if (next() != 0) *tip = point();
        }
        e.label_at = point();
    }
    for (Cluster& c : g.clusters) {
        c.x = next(), c.y = next(), c.w = next(), c.h = next();
        c.title_box = {next(), next(), next(), next()};
    }
    return ok && at == in.size();
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n, size -= std::size_t(n);
    }
    return true;
}

using Laying = std::function<std::expected<Point, std::string>(Graph&)>;

// Runs `lay` over a copy of `g` in a child process and brings its layout back into `g`, or gives
// kDiagramTooLarge when it has not finished within `budget`.
std::expected<Point, std::string> in_child(Graph& g, std::chrono::milliseconds budget,
                                           const Laying& lay) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    const Error failed("the flowchart could not be laid out");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return failed;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return failed;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(fds[0]);
        std::vector<double> out;
        auto size = lay(g);
        out.push_back(size ? 1 : 0);
        if (size) put_layout(out, g, *size);
        const bool written = write_all(fds[1], reinterpret_cast<const char*>(out.data()),
                                       out.size() * sizeof(double));
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::string bytes;
    bool in_time = true;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            in_time = false;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // the deadline is read again above
        char chunk[65536];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, std::size_t(n));
    }
    if (!in_time) ::kill(pid, SIGKILL);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!in_time) return Error(std::string(kDiagramTooLarge));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() % sizeof(double) != 0 ||
        bytes.empty())
        return failed;
    std::vector<double> in(bytes.size() / sizeof(double));
    std::memcpy(in.data(), bytes.data(), bytes.size());
    if (in.front() == 0) return failed;
    in.erase(in.begin());
    Point size;
    if (!take_layout(in, g, size)) return failed;
    return size;
}

}  // namespace

std::expected<Point, std::string> lay_out(Graph& g) {
    DotContext& context = dot();
    if (!context.gvc) return Error("the graph layout engine is not available");
    Measured sizes;
    for (const Node& n : g.nodes) {
        Node sized = n;
        size_node(sized);
        sizes.nodes.push_back({sized.w, sized.h});
    }
    for (const Cluster& c : g.clusters) {
        const auto t = measure(c.title);
        sizes.titles.push_back({t.width, t.height});
    }
    for (const Edge& e : g.edges) {
        const auto t = measure(e.label);
        sizes.edge_labels.push_back({t.width, t.height});
    }
    return in_child(g, layout_budget(), [&](Graph& laid) -> std::expected<Point, std::string> {
        // Graphviz's cluster labels first; when an edge runs through one, the chart is laid out
        // once more with every title as a node of its own, which no edge crosses, so the frames of
        // one chart keep one look and a second pass cannot move an edge onto another label.
        auto size = run_dot(context, sizes, laid, false);
        if (!size) return size;
        const bool crossed = std::ranges::any_of(laid.clusters, [&](const Cluster& c) {
            return !c.title.empty() && edges_meet(laid, c.title_box);
        });
        return crossed ? run_dot(context, sizes, laid, true) : size;
    });
}

}  // namespace markdown::mermaid::flow

namespace markdown {

std::chrono::milliseconds diagram_layout_budget() {
    return mermaid::flow::layout_budget();
}
void set_diagram_layout_budget(std::chrono::milliseconds budget) {
    mermaid::flow::g_budget_ms = budget.count();
}

}  // namespace markdown
