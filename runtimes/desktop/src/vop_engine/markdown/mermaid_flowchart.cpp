// Flowcharts: statements read into nodes and edges, nodes ranked by their longest path from the
// sources (back edges reversed), ordered in a rank by their neighbours in the rank before, and
// drawn as boxes with straight edges clipped at the boxes.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "vop_engine/markdown/mermaid_svg.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace markdown::mermaid {
namespace {

// size_node and draw_node need a case for each shape; outline_factor treats those it doesn't name
// as a plain box.
enum class Shape { Rect, Round, Stadium, Circle, Rhombus, Asymmetric };
enum class Stroke { Solid, Dotted, Thick };

// Filled in stages: Reader sets the id, label and shape, size_node the size, assign_ranks the rank
// and place_nodes the centre. Each stage reads what the earlier ones wrote.
struct Node {
    std::string id;
    std::vector<std::string> label;
    Shape shape = Shape::Rect;
    // Layout
    int rank = 0;
    double w = 0, h = 0, x = 0, y = 0;  // size and centre
};

// The ends are positions in Graph::nodes rather than pointers, so they hold while that vector
// grows during reading.
struct Edge {
    std::size_t from = 0, to = 0;
    Stroke stroke = Stroke::Solid;
    bool arrow = true;
    std::vector<std::string> label;
};

struct Graph {
    std::vector<Node> nodes;  // in order of first appearance
    // Maps an id to its position in `nodes`. Nodes are only appended, so a stored position stays
    // valid.
    std::map<std::string, std::size_t, std::less<>> index;
    std::vector<Edge> edges;  // in declaration order
};

using Error = std::unexpected<std::string>;

// Bytes from 0x80 up belong to multi-byte UTF-8 characters, so ids in other scripts work without
// decoding. The cast matters because char may be signed.
bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (static_cast<unsigned char>(c) >= 0x80);
}

// Statements end at a line end or a ";" outside brackets and quotes.
std::vector<std::string_view> statements(const std::vector<std::string_view>& lines) {
    std::vector<std::string_view> out;
    for (auto line : lines) {
        // A closing bracket counts only when one is open: the "]" that ends a ">text]" shape has
        // no counted opening and must not take the depth below zero.
        int depth = 0;
        bool quoted = false, piped = false;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= line.size(); ++i) {
            // An imagined ";" one past the end closes the last statement of the line, even if a
            // bracket or pipe is still open. "A[x;y]; B" gives "A[x;y]" and "B".
            char c = i < line.size() ? line[i] : ';';
            if (quoted) {
                if (c == '"') quoted = false;
                // Inside quotes real characters are skipped, but the imagined ";" falls through,
                // so a line with an unclosed quote still yields its text and Reader can report the
                // error.
                if (i < line.size()) continue;
            }
            if (c == '"')
                quoted = true;
            else if (c == '|' && depth == 0)
                piped = !piped;
            else if (c == '[' || c == '(' || c == '{')
                ++depth;
            else if ((c == ']' || c == ')' || c == '}') && depth > 0)
                --depth;
            else if (c == ';' && (i == line.size() || (depth == 0 && !piped))) {
                auto s = runtime::trim_unicode_whitespace(line.substr(start, i - start));
                if (!s.empty()) out.push_back(s);
                start = i + 1;
            }
        }
    }
    return out;
}

// Parses one statement with a cursor that moves forward through it, adding nodes and edges to a
// graph shared by the readers of all statements. An error can leave the graph partly filled, so
// the caller must give it up then.
class Reader {
public:
    Reader(std::string_view text, Graph& g) : s_(text), g_(g) {}

    // A lone node is a full statement. "A --> B --> C" adds the edges A to B and B to C, as each
    // target becomes the next source.
    std::expected<void, std::string> chain() {
        auto from = node();
        if (!from) return Error(from.error());
        while (true) {
            skip_space();
            if (i_ >= s_.size()) return {};
            auto edge = link();
            if (!edge) return Error(edge.error());
            skip_space();
            auto to = node();
            if (!to) return Error(to.error());
            edge->from = *from;
            edge->to = *to;
            g_.edges.push_back(std::move(*edge));
            from = to;
        }
    }

private:
    void skip_space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    // Moves the cursor only on a match, so alternatives can be tried one after another.
    bool take(std::string_view t) {
        if (s_.substr(i_).starts_with(t)) {
            i_ += t.size();
            return true;
        }
        return false;
    }
    std::string where() const { return " at \"" + std::string(s_.substr(i_, 20)) + "\""; }

    // Text up to `close`; a quoted text runs to its closing quote first.
    std::expected<std::string_view, std::string> text_until(std::string_view close) {
        skip_space();
        std::size_t start = i_;
        // Quotes let a label contain its own closing mark, as in ["a]b"]. The returned view still
        // has the quotes; label_lines takes them off.
        if (i_ < s_.size() && s_[i_] == '"') {
            auto q = s_.find('"', i_ + 1);
            if (q == std::string_view::npos) return Error("unclosed quote" + where());
            i_ = q + 1;
            skip_space();
            auto text = s_.substr(start, i_ - start);
            if (!take(close)) return Error("expected \"" + std::string(close) + "\"" + where());
            return text;
        }
        auto end = s_.find(close, i_);
        if (end == std::string_view::npos)
            return Error("expected \"" + std::string(close) + "\"" + where());
        i_ = end + close.size();
        return s_.substr(start, end - start);
    }

    std::expected<std::size_t, std::string> node() {
        std::size_t start = i_;
        // A "-" belongs to the id only between id characters: "my-node" is one id, while in
        // "A-->B" the id stops at A because another "-" follows.
        while (i_ < s_.size() &&
               (is_id_char(s_[i_]) ||
                (s_[i_] == '-' && i_ > start && i_ + 1 < s_.size() && is_id_char(s_[i_ + 1]))))
            ++i_;
        if (i_ == start) return Error("expected a node" + where());
        std::string id(s_.substr(start, i_ - start));
        std::optional<Shape> shape;
        std::string_view text;
        struct Opening {
            std::string_view open, close;
            Shape shape;
        };
        // The first match wins, so "((" and "([" must come before "(", which would otherwise take
        // their first character and leave the second in the label.
        static constexpr Opening kOpenings[] = {
            {"((", "))", Shape::Circle}, {"([", "])", Shape::Stadium},
            {"(", ")", Shape::Round},    {"[", "]", Shape::Rect},
            {"{", "}", Shape::Rhombus},  {">", "]", Shape::Asymmetric},
        };
        for (const auto& o : kOpenings) {
            if (!take(o.open)) continue;
            auto t = text_until(o.close);
            if (!t) return Error(t.error());
            text = *t;
            shape = o.shape;
            break;
        }
        // A class name after ":::" is read past and dropped, so that the link behind it can be
        // parsed.
        if (take(":::")) {
            while (i_ < s_.size() && (is_id_char(s_[i_]) || s_[i_] == '-')) ++i_;
        }
        // The first mention creates the node with its id as the label; later mentions find the
        // same one.
        auto [it, fresh] = g_.index.try_emplace(id, g_.nodes.size());
        if (fresh) g_.nodes.push_back(Node{.id = id, .label = {id}});
        // Only a mention with brackets changes the look: after "A[Start] --> B", a plain "A --> C"
        // keeps the label "Start", while a later "A(Go)" replaces both label and shape.
        if (shape) {
            auto& n = g_.nodes[it->second];
            n.shape = *shape;
            n.label = label_lines(text);
        }
        return it->second;
    }

    // One link with its optional label: "-->", "---", "-.->", "==>", longer forms, "-->|t|" and
    // "-- t -->" (likewise "== t ==>", "-. t .->").
    std::expected<Edge, std::string> link() {
        Edge e;
        auto rest = s_.substr(i_);
        // Length of the run of `c` in `rest` beginning at `from`.
        auto count = [&](char c, std::size_t from) {
            std::size_t n = 0;
            while (from + n < rest.size() && rest[from + n] == c) ++n;
            return n;
        };
        std::optional<std::string_view> inline_label;
        if (rest.starts_with("-.")) {
            e.stroke = Stroke::Dotted;
            // Counts the first "-" and all dots after it, so "-.->" has n = 2 here and 4 once its
            // "->" is added, and "-..->" is just a longer link.
            std::size_t n = 1 + count('.', 1);
            if (rest.substr(n).starts_with("->")) {
                n += 2;
            } else if (rest.substr(n).starts_with("-")) {
                n += 1;
                e.arrow = false;
            } else {
                i_ += n;
                auto t = text_until(".->");
                if (!t) return Error(t.error());
                inline_label = *t;
                // text_until has already moved the cursor past the label and its closing arrow, so
                // the shared step below must add nothing.
                n = 0;
            }
            i_ += n;
        } else if (rest.starts_with("==")) {
            e.stroke = Stroke::Thick;
            // Two "=" followed by ">" are an arrow, three or more without it a plain line. Exactly
            // two without ">" open a label that runs to "==>".
            std::size_t n = count('=', 0);
            if (rest.substr(n).starts_with(">")) {
                i_ += n + 1;
            } else if (n >= 3) {
                i_ += n;
                e.arrow = false;
            } else {
                i_ += n;
                auto t = text_until("==>");
                if (!t) return Error(t.error());
                inline_label = *t;
            }
        } else if (rest.starts_with("--")) {
            // The same reading as for "=": "-->" is an arrow, "---" a plain line, and a bare "--"
            // opens a label.
            std::size_t n = count('-', 0);
            if (rest.substr(n).starts_with(">")) {
                i_ += n + 1;
            } else if (n >= 3) {
                i_ += n;
                e.arrow = false;
            } else {
                i_ += n;
                auto arrow_at = s_.find("-->", i_), line_at = s_.find("---", i_);
                if (arrow_at == std::string_view::npos && line_at == std::string_view::npos)
                    return Error("unclosed link label" + where());
                // The closing mark that comes first decides, so in "A -- t --- B --> C" the first
                // link has no arrow. A mark that isn't found is npos, the largest value, and loses
                // the comparison.
                e.arrow = arrow_at <= line_at;
                auto t = text_until(e.arrow ? "-->" : "---");
                if (!t) return Error(t.error());
                inline_label = *t;
            }
        } else {
            return Error("expected a link" + where());
        }
        skip_space();
        // The piped form is tried only when the link carried no label inside it.
        if (!inline_label && take("|")) {
            auto t = text_until("|");
            if (!t) return Error(t.error());
            inline_label = *t;
        }
        if (inline_label) e.label = label_lines(*inline_label);
        return e;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    Graph& g_;
};

// The whole first word must match, so "endpoint --> A" is still read as a chain. Skipping
// "subgraph" and "end" drops only the group: the statements between them are read as usual.
bool ignored_statement(std::string_view s) {
    auto word = s.substr(0, s.find_first_of(" \t"));
    static constexpr std::string_view kIgnored[] = {
        "subgraph", "end", "classDef", "class", "style", "linkStyle", "click", "direction"};
    return std::ranges::find(kIgnored, word) != std::end(kIgnored);
}

// --- Ranking -------------------------------------------------------------------------------

// The edges with back edges (found depth-first in declaration order) reversed; self-loops left out.
std::vector<std::pair<std::size_t, std::size_t>> acyclic_edges(const Graph& g) {
    const std::size_t n = g.nodes.size();
    std::vector<std::vector<std::size_t>> out(n);
    // Holds edge numbers rather than target nodes, so parallel edges between the same two nodes
    // are marked one by one.
    for (std::size_t e = 0; e < g.edges.size(); ++e) out[g.edges[e].from].push_back(e);
    std::vector<int> state(n, 0);  // 0 unseen, 1 on the path, 2 done
    std::vector<bool> back(g.edges.size(), false);
    for (std::size_t root = 0; root < n; ++root) {
        if (state[root]) continue;
        // The path is kept as pairs of a node and its next outgoing edge to try. An explicit stack
        // lets a long chain of nodes go deep without deep recursion.
        std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
        state[root] = 1;
        while (!stack.empty()) {
            // These references point into the stack and dangle after a push or pop, so the state
            // is set before pop_back and `next` is advanced before emplace_back.
            auto& [v, next] = stack.back();
            if (next == out[v].size()) {
                state[v] = 2;
                stack.pop_back();
                continue;
            }
            auto e = out[v][next++];
            auto to = g.edges[e].to;
            // A target still on the path closes a cycle: with A to B, B to C and C to A, the last
            // edge is marked and later turned into A to C. A target already done closes none and
            // is left alone.
            if (state[to] == 1) {
                back[e] = true;
            } else if (state[to] == 0) {
                state[to] = 1;
                stack.emplace_back(to, 0);
            }
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> dag;
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        const auto& edge = g.edges[e];
        // Reversing a self-loop would leave it a loop, and its node would then wait for itself in
        // assign_ranks and never be ranked.
        if (edge.from == edge.to) continue;
        dag.emplace_back(back[e] ? std::pair{edge.to, edge.from} : std::pair{edge.from, edge.to});
    }
    return dag;
}

// Takes nodes whose incoming edges are all handled and pushes their successors down. A node's rank
// is final once its count reaches zero, so the order of `ready` doesn't matter. With A to B, B to
// C and A to C, C is offered 1 and 2 and keeps 2. The edges must have no cycle, or its nodes would
// never become ready.
void assign_ranks(Graph& g, const std::vector<std::pair<std::size_t, std::size_t>>& dag) {
    const std::size_t n = g.nodes.size();
    std::vector<std::vector<std::size_t>> succ(n);
    std::vector<int> indegree(n, 0);
    for (auto [a, b] : dag) {
        succ[a].push_back(b);
        ++indegree[b];
    }
    std::vector<std::size_t> ready;
    for (std::size_t v = 0; v < n; ++v)
        if (indegree[v] == 0) ready.push_back(v);
    while (!ready.empty()) {
        auto v = ready.back();
        ready.pop_back();
        for (auto w : succ[v]) {
            g.nodes[w].rank = std::max(g.nodes[w].rank, g.nodes[v].rank + 1);
            if (--indegree[w] == 0) ready.push_back(w);
        }
    }
}

// Nodes of each rank in drawing order: the first rank by appearance, later ranks by the mean
// position of their neighbours in the rank before, ties by appearance.
std::vector<std::vector<std::size_t>> order_ranks(
    const Graph& g, const std::vector<std::pair<std::size_t, std::size_t>>& dag) {
    int max_rank = 0;
    for (const auto& node : g.nodes) max_rank = std::max(max_rank, node.rank);
    // No rank is empty: a node gets rank r only from a predecessor at r - 1, so each step down to
    // the deepest rank is occupied.
    std::vector<std::vector<std::size_t>> ranks(std::size_t(max_rank) + 1);
    for (std::size_t v = 0; v < g.nodes.size(); ++v)
        ranks[std::size_t(g.nodes[v].rank)].push_back(v);
    std::vector<std::vector<std::size_t>> preds(g.nodes.size());
    for (auto [a, b] : dag) preds[b].push_back(a);
    std::vector<double> position(g.nodes.size(), 0);
    for (std::size_t i = 0; i < ranks[0].size(); ++i) position[ranks[0][i]] = double(i);
    for (std::size_t r = 1; r < ranks.size(); ++r) {
        std::vector<std::pair<double, std::size_t>> keyed;
        for (auto v : ranks[r]) {
            double sum = 0, sum_any = 0;
            int count = 0, count_any = 0;
            for (auto a : preds[v]) {
                sum_any += position[a];
                ++count_any;
                // Edges that skip ranks don't pull on the order while a neighbour in the rank just
                // before exists. Neighbours at positions 0 and 1 give the key 0.5, which places
                // the node between nodes with keys 0 and 1.
                if (g.nodes[a].rank == int(r) - 1) {
                    sum += position[a];
                    ++count;
                }
            }
            double key = count       ? sum / count
                         : count_any ? sum_any / count_any
                                     : std::numeric_limits<double>::infinity();
            keyed.emplace_back(key, v);
        }
        // Stability is what makes ties fall back to order of appearance, since `keyed` was filled
        // in that order.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            ranks[r][i] = keyed[i].second;
            // The next rank averages these new positions, so ranks must be handled from the top
            // down.
            position[keyed[i].second] = double(i);
        }
    }
    return ranks;
}

// --- Geometry ------------------------------------------------------------------------------

constexpr double kPadX = 16, kPadY = 10, kNodeGap = 36, kRankGap = 56, kArrow = 10;

void size_node(Node& n) {
    auto t = measure(n.label);
    switch (n.shape) {
        case Shape::Rect:
        case Shape::Round:
            n.w = t.width + 2 * kPadX;
            n.h = t.height + 2 * kPadY;
            break;
        case Shape::Stadium:
            n.h = t.height + 2 * kPadY;
            // The extra half height leaves a quarter of the height at each end for the rounding.
            n.w = t.width + 2 * kPadX + n.h / 2;
            break;
        case Shape::Circle:
            // The diagonal of the text box is the smallest diameter that holds its corners; the
            // padding comes on top.
            n.w = n.h = std::hypot(t.width, t.height) + 2 * kPadY;
            break;
        case Shape::Rhombus:
            // A rhombus twice as wide and high as the text just touches the text's four corners,
            // so the padding is the only spare room.
            n.w = 2 * t.width + 2 * kPadX;
            n.h = 2 * t.height + 2 * kPadY;
            break;
        case Shape::Asymmetric:
            // The extra 12 is the depth of the notch that draw_node cuts into the left side.
            n.w = t.width + 2 * kPadX + 12;
            n.h = t.height + 2 * kPadY;
            break;
    }
    n.w = std::max(n.w, 40.0);
}

struct Point {
    double x = 0, y = 0;
};

// How far along (dx, dy) from the node's centre its outline lies, as a multiple of (dx, dy).
double outline_factor(const Node& n, double dx, double dy) {
    // For a box 100 by 40 and the direction (100, 100), the sides are met at 0.5 and 0.2. The
    // smaller one comes first, so the line leaves at (20, 20) from the centre, on the bottom edge.
    const double hw = n.w / 2, hh = n.h / 2;
    const double ax = std::abs(dx), ay = std::abs(dy);
    // With no direction there is nothing to scale, and the shape formulas would divide by zero.
    if (ax + ay == 0) return 0;
    switch (n.shape) {
        case Shape::Circle:
            return hw / std::hypot(dx, dy);
        case Shape::Rhombus:
            // On the outline |x| / hw + |y| / hh equals 1; this is that equation solved for the
            // factor.
            return 1 / (ax / hw + ay / hh);
        default:
            // A line parallel to a pair of sides never meets them, so 1e9 leaves the choice to the
            // other pair. Rounded corners and the notch are not followed: those shapes count as
            // full boxes.
            return std::min(ax > 0 ? hw / ax : 1e9, ay > 0 ? hh / ay : 1e9);
    }
}

struct Extent {
    double width = 0, height = 0;
};

Extent place_nodes(Graph& g, const std::vector<std::vector<std::size_t>>& ranks,
                   std::string_view dir, double label_room) {
    // The main axis runs from rank to rank and the cross axis along a rank. Everything below is
    // worked out on these two, and turned into x and y only when a centre is stored.
    const bool vertical = dir == "TD" || dir == "TB" || dir == "BT";
    const bool reversed = dir == "BT" || dir == "RL";
    auto main_size = [&](const Node& n) { return vertical ? n.h : n.w; };
    auto cross_size = [&](const Node& n) { return vertical ? n.w : n.h; };
    const double gap = std::max(kRankGap, label_room);
    std::vector<double> rank_start, rank_thick, rank_cross;
    double main_total = 0, cross_max = 0;
    for (const auto& rank : ranks) {
        double thick = 0, cross = 0;
        for (auto v : rank) {
            thick = std::max(thick, main_size(g.nodes[v]));
            cross += cross_size(g.nodes[v]);
        }
        // The size is unsigned, so subtracting 1 from an empty rank would wrap to a huge number.
        cross += kNodeGap * double(rank.size() > 0 ? rank.size() - 1 : 0);
        if (!rank_start.empty()) main_total += gap;
        rank_start.push_back(main_total);
        rank_thick.push_back(thick);
        rank_cross.push_back(cross);
        main_total += thick;
        cross_max = std::max(cross_max, cross);
    }
    for (std::size_t r = 0; r < ranks.size(); ++r) {
        // Centres the rank in the widest one: a rank 100 across in a drawing of 300 starts at 100.
        double along = (cross_max - rank_cross[r]) / 2;
        for (auto v : ranks[r]) {
            auto& n = g.nodes[v];
            double main = rank_start[r] + rank_thick[r] / 2;
            // Mirrors the ranks inside the same total: with 200 in all, a rank centred at 20 moves
            // to 180. The cross order stays as it was.
            if (reversed) main = main_total - main;
            double cross = along + cross_size(n) / 2;
            along += cross_size(n) + kNodeGap;
            n.x = kMargin + (vertical ? cross : main);
            n.y = kMargin + (vertical ? main : cross);
        }
    }
    // Without margins, though the centres already include the one at the top left; the caller adds
    // both to the canvas.
    return vertical ? Extent{cross_max, main_total} : Extent{main_total, cross_max};
}

// --- Drawing -------------------------------------------------------------------------------

void draw_node(std::string& svg, const Node& n) {
    const std::string style = "fill=\"" + std::string(kBoxFill) + "\" stroke=\"" +
                              std::string(kBoxStroke) + "\" stroke-width=\"1.5\"";
    const double l = n.x - n.w / 2, t = n.y - n.h / 2, r = n.x + n.w / 2, b = n.y + n.h / 2;
    svg += "<g class=\"node\">";
    auto rect = [&](double rx) {
        svg += "<rect x=\"" + num(l) + "\" y=\"" + num(t) + "\" width=\"" + num(n.w) +
               "\" height=\"" + num(n.h) + "\" rx=\"" + num(rx) + "\" " + style + "/>";
    };
    auto polygon = [&](std::initializer_list<Point> pts) {
        svg += "<polygon points=\"";
        bool first = true;
        for (auto p : pts) {
            if (!first) svg += ' ';
            first = false;
            svg += num(p.x) + "," + num(p.y);
        }
        svg += "\" " + style + "/>";
    };
    switch (n.shape) {
        case Shape::Rect:
            rect(3);
            break;
        case Shape::Round:
            rect(10);
            break;
        case Shape::Stadium:
            // A corner radius of half the height turns the short ends into half circles.
            rect(n.h / 2);
            break;
        case Shape::Circle:
            svg += "<circle cx=\"" + num(n.x) + "\" cy=\"" + num(n.y) + "\" r=\"" + num(n.w / 2) +
                   "\" " + style + "/>";
            break;
        case Shape::Rhombus:
            polygon({{n.x, t}, {r, n.y}, {n.x, b}, {l, n.y}});
            break;
        case Shape::Asymmetric:
            // The fifth point lies 12 inside the left side, halfway down, and makes the notch.
            polygon({{l, t}, {r, t}, {r, b}, {l, b}, {l + 12, n.y}});
            break;
    }
    text_lines(svg, n.label, n.x, n.y - measure(n.label).height / 2);
    svg += "</g>";
}

std::string stroke_attrs(const Edge& e) {
    std::string s = "stroke=\"" + std::string(kLine) + "\" stroke-width=\"" +
                    (e.stroke == Stroke::Thick ? "3" : "1.5") + "\" fill=\"none\"";
    if (e.stroke == Stroke::Dotted) s += " stroke-dasharray=\"3 4\"";
    return s;
}

// (ux, uy) must have length 1 and point the way the edge travels. The triangle is as wide as it is
// long: tip (100, 50), direction (1, 0) and size 10 give the corners (90, 55) and (90, 45).
void arrowhead(std::string& svg, Point tip, double ux, double uy, double size) {
    const Point base{tip.x - ux * size, tip.y - uy * size};
    const double nx = -uy, ny = ux, half = size / 2;
    svg += "<polygon points=\"" + num(tip.x) + "," + num(tip.y) + " " + num(base.x + nx * half) +
           "," + num(base.y + ny * half) + " " + num(base.x - nx * half) + "," +
           num(base.y - ny * half) + "\" fill=\"" + std::string(kLine) + "\"/>";
}

void edge_label(std::string& svg, const std::vector<std::string>& label, Point at) {
    // An edge without a label has no lines, while one with an empty label, as in "-->||", has a
    // single empty line. Neither should leave a blank patch on the edge.
    if (label.empty() || (label.size() == 1 && label[0].empty())) return;
    auto t = measure(label);
    svg += "<rect x=\"" + num(at.x - t.width / 2 - 4) + "\" y=\"" + num(at.y - t.height / 2 - 2) +
           "\" width=\"" + num(t.width + 8) + "\" height=\"" + num(t.height + 4) +
           "\" rx=\"3\" fill=\"#ffffff\" fill-opacity=\"0.9\"/>";
    text_lines(svg, label, at.x, at.y - t.height / 2, kLine);
}

// `offset` shifts the edge sideways along its normal, which depends on the direction from `from`
// to `to`. A self-loop ignores it.
void draw_edge(std::string& svg, const Graph& g, const Edge& e, double offset) {
    const Node& a = g.nodes[e.from];
    const Node& b = g.nodes[e.to];
    svg += "<g class=\"edge\">";
    const double size = e.stroke == Stroke::Thick ? kArrow + 3 : kArrow;
    if (e.from == e.to) {
        // A loop on the node's right side.
        const double x = a.x + a.w / 2, y = a.y;
        svg += "<path d=\"M" + num(x) + " " + num(y - 8) + " C" + num(x + 34) + " " + num(y - 26) +
               " " + num(x + 34) + " " + num(y + 26) + " " + num(x + (e.arrow ? size : 0)) + " " +
               num(y + 8 + (e.arrow ? 1 : 0)) + "\" " + stroke_attrs(e) + "/>";
        if (e.arrow) arrowhead(svg, {x, y + 8}, -1, 0, size);
        edge_label(svg, e.label, {x + 34 + measure(e.label).width / 2, y});
        svg += "</g>";
        return;
    }
    double dx = b.x - a.x, dy = b.y - a.y;
    // Above zero for two different nodes, since place_nodes keeps a gap between ranks and between
    // neighbours in a rank. Self-loops, where it would be zero, have returned by now.
    const double len = std::hypot(dx, dy);
    const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
    const Point from{a.x + nx * offset, a.y + ny * offset};
    const Point to{b.x + nx * offset, b.y + ny * offset};
    // Both factors are measured on the line between the centres and then applied to the shifted
    // points. The arrival is seen from b, hence the reversed direction.
    const double leave = outline_factor(a, dx, dy), arrive = outline_factor(b, -dx, -dy);
    const Point start{from.x + dx * leave, from.y + dy * leave};
    const Point tip{to.x - dx * arrive, to.y - dy * arrive};
    // The line stops inside the arrowhead, 8 short of the tip for size 10, so its blunt end
    // doesn't show beside the point.
    const Point end = e.arrow ? Point{tip.x - ux * size * 0.8, tip.y - uy * size * 0.8} : tip;
    svg += "<line x1=\"" + num(start.x) + "\" y1=\"" + num(start.y) + "\" x2=\"" + num(end.x) +
           "\" y2=\"" + num(end.y) + "\" " + stroke_attrs(e) + "/>";
    if (e.arrow) arrowhead(svg, tip, ux, uy, size);
    edge_label(svg, e.label, {(start.x + tip.x) / 2, (start.y + tip.y) / 2});
    svg += "</g>";
}

}  // namespace

// Reads all statements into a graph, then lays it out and draws it. The order of the steps
// matters: nodes are sized before they are placed, cycles are broken before ranking, and ranks are
// ordered before placing. `lines` must begin with the header line, as mermaid_to_svg ensures,
// because the first statement is taken as the header without a check.
Result flowchart_svg(const std::vector<std::string_view>& lines) {
    auto all = statements(lines);
    // The header: "graph" or "flowchart" with an optional direction.
    auto head = all.front();
    auto space = head.find_first_of(" \t");
    std::string_view dir = "TD";
    if (space != std::string_view::npos) {
        dir = runtime::trim_unicode_whitespace(head.substr(space));
        static constexpr std::string_view kDirections[] = {"TD", "TB", "BT", "LR", "RL"};
        if (std::ranges::find(kDirections, dir) == std::end(kDirections))
            return std::unexpected("unknown direction: " + std::string(dir));
    }
    Graph g;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (ignored_statement(all[i])) continue;
        // The first statement that can't be read fails the whole diagram, and the half-filled
        // graph goes with it.
        if (auto ok = Reader(all[i], g).chain(); !ok) return std::unexpected(ok.error());
    }
    if (g.nodes.empty()) return std::unexpected("the flowchart has no nodes");

    for (auto& n : g.nodes) size_node(n);
    const bool vertical = dir == "TD" || dir == "TB" || dir == "BT";
    double label_room = 0;
    bool loops = false;
    for (const auto& e : g.edges) {
        loops |= e.from == e.to;
        auto t = measure(e.label);
        // Labels sit midway between ranks, so the gap must hold them along the main axis: their
        // height when ranks run down, their width when they run across. A label 40 high asks for
        // 68 and widens the usual 56; an edge without a label asks for 28 and changes nothing.
        label_room = std::max(label_room, (vertical ? t.height : t.width) + 28);
    }
    auto dag = acyclic_edges(g);
    assign_ranks(g, dag);
    auto ranks = order_ranks(g, dag);
    auto extent = place_nodes(g, ranks, dir, label_room);

    // A self-loop bulges to the right of its node and may carry a label there, so any loop widens
    // the canvas.
    const double width = extent.width + 2 * kMargin + (loops ? 60 : 0);
    const double height = extent.height + 2 * kMargin;
    std::string svg = svg_open(width, height);
    // Edges between the same two nodes are drawn side by side.
    std::map<std::pair<std::size_t, std::size_t>, std::pair<int, int>> pairs;  // count, drawn
    // minmax gives A to B and B to A the same key, so opposite edges are counted together.
    for (const auto& e : g.edges) ++pairs[std::minmax(e.from, e.to)].first;
    for (const auto& e : g.edges) {
        auto& [count, drawn] = pairs[std::minmax(e.from, e.to)];
        // Spreads the edges evenly about the centre line, 14 apart: one edge gets 0, two get -7
        // and 7, three get -14, 0 and 14.
        double offset = (double(drawn++) - double(count - 1) / 2) * 14;
        // For A to B and back the offsets are -7 and 7, but the normals are opposite too, so
        // without the change of sign both edges would lie on one line.
        if (e.from > e.to) offset = -offset;  // the normal flips with the direction
        draw_edge(svg, g, e, offset);
    }
    // Nodes come after the edges, so their filled shapes cover any line that runs beneath them.
    for (const auto& n : g.nodes) draw_node(svg, n);
    svg += "</svg>";
    return svg;
}

}  // namespace markdown::mermaid
