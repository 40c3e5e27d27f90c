// Flowcharts: statements read into nodes, edges, subgraphs and styles, laid out by the graph
// layout engine (flowchart_dot.cpp), then drawn as SVG in the diagram's own look.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "render/markdown/flowchart_graph.hpp"
#include "render/markdown/mermaid_svg.hpp"
#include "runtime/unicode_text.hpp"

// The flowchart's own namespace keeps its names apart from the other diagrams' in a unity batch.
namespace markdown::mermaid::flow {
namespace {

using Error = std::unexpected<std::string>;

// The layout's cost grows with the links far faster than with the nodes: the worst charts of 150
// links took 0.4 s where 200 took 2.4 s, against a budget of 2 s (bench/flowchart_bench.cpp).
constexpr std::size_t kMaxNodes = 300, kMaxEdges = 150;

bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (static_cast<unsigned char>(c) >= 0x80);
}

// Statements end at a line end or a ";" outside brackets and quotes.
std::vector<std::string_view> statements(const std::vector<std::string_view>& lines) {
    std::vector<std::string_view> out;
    for (auto line : lines) {
        int depth = 0;
        bool quoted = false, piped = false;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= line.size(); ++i) {
            char c = i < line.size() ? line[i] : ';';
            if (quoted) {
                if (c == '"') quoted = false;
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

// A style value goes into an SVG attribute: only colour, length and dash characters pass.
std::string safe_value(std::string_view v) {
    v = trim(v);
    if (v.empty() || v.size() > 64) return {};
    for (char c : v)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '#' || c == '.' || c == ',' || c == '%' || c == '(' || c == ')' || c == ' ' ||
              c == '-'))
            return {};
    return std::string(v);
}

// "fill:#f9f,stroke:#333,stroke-width:4px"; commas inside parentheses belong to the value.
Paint read_paint(std::string_view text) {
    Paint p;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (c != ',' || depth > 0) continue;
        auto item = text.substr(start, i - start);
        start = i + 1;
        auto colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        auto key = trim(item.substr(0, colon));
        auto value = safe_value(item.substr(colon + 1));
        if (key == "fill") p.fill = value;
        if (key == "stroke") p.stroke = value;
        if (key == "stroke-width") p.stroke_width = value;
        if (key == "color") p.color = value;
        if (key == "stroke-dasharray") p.dash = value;
    }
    return p;
}

std::vector<std::string_view> split_list(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        auto comma = s.find(',');
        auto item = trim(s.substr(0, comma));
        if (!item.empty()) out.push_back(item);
        if (comma == std::string_view::npos) return out;
        s.remove_prefix(comma + 1);
    }
}

class Reader {
public:
    Reader(std::string_view text, Graph& g, int cluster) : s_(text), g_(g), cluster_(cluster) {}

    // Node groups joined by links: "A & B --> C -.-> D".
    std::expected<void, std::string> chain() {
        auto from = group();
        if (!from) return Error(from.error());
        while (true) {
            skip_space();
            if (i_ >= s_.size()) return {};
            auto edge = link();
            if (!edge) return Error(edge.error());
            skip_space();
            auto to = group();
            if (!to) return Error(to.error());
            for (auto f : *from)
                for (auto t : *to) {
                    Edge e = *edge;
                    e.from = f;
                    e.to = t;
                    g_.edges.push_back(std::move(e));
                }
            from = std::move(to);
        }
    }

private:
    void skip_space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool take(std::string_view t) {
        if (s_.substr(i_).starts_with(t)) {
            i_ += t.size();
            return true;
        }
        return false;
    }
    std::string where() const { return " at \"" + std::string(s_.substr(i_, 20)) + "\""; }

    // Text up to the first of the closings; a quoted text runs to its closing quote first.
    // Returns the text and which closing ended it.
    std::expected<std::pair<std::string_view, std::size_t>, std::string> text_until(
        std::initializer_list<std::string_view> closings) {
        skip_space();
        const std::size_t start = i_;
        std::size_t from = i_;
        if (i_ < s_.size() && s_[i_] == '"') {
            auto q = s_.find('"', i_ + 1);
            if (q == std::string_view::npos) return Error("unclosed quote" + where());
            from = q + 1;
        }
        std::size_t best = std::string_view::npos, which = 0, k = 0;
        for (auto close : closings) {
            auto at = s_.find(close, from);
            if (at < best) best = at, which = k;
            ++k;
        }
        if (best == std::string_view::npos)
            return Error("expected \"" + std::string(*closings.begin()) + "\"" + where());
        i_ = best + (closings.begin() + which)->size();
        return std::pair{s_.substr(start, best - start), which};
    }

    std::expected<std::vector<std::size_t>, std::string> group() {
        std::vector<std::size_t> out;
        while (true) {
            auto n = node();
            if (!n) return Error(n.error());
            out.push_back(*n);
            skip_space();
            if (!take("&")) return out;
            skip_space();
        }
    }

    std::expected<std::size_t, std::string> node() {
        std::size_t start = i_;
        while (i_ < s_.size() &&
               (is_id_char(s_[i_]) ||
                (s_[i_] == '-' && i_ > start && i_ + 1 < s_.size() && is_id_char(s_[i_ + 1]))))
            ++i_;
        if (i_ == start) return Error("expected a node" + where());
        std::string id(s_.substr(start, i_ - start));
        std::optional<Shape> shape;
        std::string_view text;
        // The shape follows from the opening and, for the slanted ones, from the closing found.
        struct Opening {
            std::string_view open, close, other_close;
            Shape shape, other_shape;
        };
        static constexpr Opening kOpenings[] = {
            {"(((", ")))", "", Shape::DoubleCircle, Shape::DoubleCircle},
            {"((", "))", "", Shape::Circle, Shape::Circle},
            {"([", "])", "", Shape::Stadium, Shape::Stadium},
            {"[[", "]]", "", Shape::Subroutine, Shape::Subroutine},
            {"[(", ")]", "", Shape::Cylinder, Shape::Cylinder},
            {"[/", "/]", "\\]", Shape::Parallelogram, Shape::Trapezoid},
            {"[\\", "\\]", "/]", Shape::ParallelogramAlt, Shape::TrapezoidAlt},
            {"{{", "}}", "", Shape::Hexagon, Shape::Hexagon},
            {"(", ")", "", Shape::Round, Shape::Round},
            {"[", "]", "", Shape::Rect, Shape::Rect},
            {"{", "}", "", Shape::Rhombus, Shape::Rhombus},
            {">", "]", "", Shape::Asymmetric, Shape::Asymmetric},
        };
        for (const auto& o : kOpenings) {
            if (!take(o.open)) continue;
            auto t = o.other_close.empty() ? text_until({o.close})
                                           : text_until({o.close, o.other_close});
            if (!t) return Error(t.error());
            text = t->first;
            shape = t->second == 0 ? o.shape : o.other_shape;
            break;
        }
        auto [it, fresh] = g_.index.try_emplace(id, g_.nodes.size());
        if (fresh) {
            Node fresh_node;
            fresh_node.id = id;
            fresh_node.label = plain_label(id, kLabelWrap);
            g_.nodes.push_back(std::move(fresh_node));
        }
        Node& n = g_.nodes[it->second];
        if (n.cluster < 0) n.cluster = cluster_;
        if (shape) {
            n.shape = *shape;
            n.label = label_text(text, kLabelWrap);
            n.declared = true;
        }
        if (take(":::")) {
            const std::size_t from = i_;
            while (i_ < s_.size() && (is_id_char(s_[i_]) || s_[i_] == '-')) ++i_;
            if (i_ > from) n.classes.emplace_back(s_.substr(from, i_ - from));
        }
        return it->second;
    }

    std::size_t count(char c) {
        std::size_t n = 0;
        while (i_ < s_.size() && s_[i_] == c) ++i_, ++n;
        return n;
    }
    bool at_boundary(std::size_t at) const {
        return at >= s_.size() || s_[at] == ' ' || s_[at] == '\t' || s_[at] == '|';
    }
    // An end marker right here: ">" an arrow; "o" or "x" before a space a circle or a cross.
    Mark end_mark() {
        if (take(">")) return Mark::Arrow;
        if (i_ < s_.size() && (s_[i_] == 'o' || s_[i_] == 'x') && at_boundary(i_ + 1))
            return s_[i_++] == 'o' ? Mark::Circle : Mark::Cross;
        return Mark::None;
    }

    // The closing half of a link after its label: "-->", "---", "==>", ".->" and the like.
    std::expected<void, std::string> closing(Edge& e, char body) {
        if (body == '.') {
            count('.');
            if (!take("-")) return Error("expected a link" + where());
        } else {
            e.length = std::max<int>(1, int(count(body)) - 1);
        }
        e.head = end_mark();
        return {};
    }

    // One link with its optional label: "-->", "---", "-.->", "==>", "~~~", longer forms,
    // circle and cross ends ("--o", "x--x"), arrows both ways ("<-->"), "-->|t|" and "-- t -->"
    // (likewise "== t ==>", "-. t .->").
    std::expected<Edge, std::string> link() {
        Edge e;
        if (i_ + 1 < s_.size() && (s_[i_ + 1] == '-' || s_[i_ + 1] == '=' || s_[i_ + 1] == '.')) {
            if (s_[i_] == '<') e.tail = Mark::Arrow, ++i_;
            else if (s_[i_] == 'o') e.tail = Mark::Circle, ++i_;
            else if (s_[i_] == 'x') e.tail = Mark::Cross, ++i_;
        }
        std::optional<std::string_view> inline_label;
        if (take("~~~")) {
            count('~');
            e.stroke = Stroke::Invisible;
            e.head = Mark::None;
        } else if (take("-.")) {
            e.stroke = Stroke::Dotted;
            const std::size_t dots = 1 + count('.');
            if (take("-")) {
                e.length = int(dots);
                e.head = end_mark();
            } else {
                auto t = text_until({".-"});
                if (!t) return Error(t.error());
                inline_label = t->first;
                i_ -= 2;  // back onto the closing ".-"
                if (auto ok = closing(e, '.'); !ok) return Error(ok.error());
            }
        } else if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '=')) {
            const char body = s_[i_];
            if (body == '=') e.stroke = Stroke::Thick;
            const std::size_t run = count(body);
            if (run < 2) return Error("expected a link" + where());
            e.head = end_mark();
            if (e.head != Mark::None) {
                e.length = int(run) - 1;
            } else if (run >= 3) {
                e.length = int(run) - 2;
            } else {
                const std::string pair(2, body);
                auto t = text_until({pair});
                if (!t) return Error("unclosed link label" + where());
                inline_label = t->first;
                i_ -= 2;
                const std::size_t closing_run = count(body);
                e.head = end_mark();
                if (e.head == Mark::None && closing_run < 3)
                    return Error("unclosed link label" + where());
                e.length = std::max<int>(1, int(closing_run) - (e.head == Mark::None ? 2 : 1));
            }
        } else {
            return Error("expected a link" + where());
        }
        skip_space();
        if (!inline_label && take("|")) {
            auto t = text_until({"|"});
            if (!t) return Error(t.error());
            inline_label = t->first;
        }
        if (inline_label) e.label = label_text(*inline_label, kLabelWrap);
        return e;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    Graph& g_;
    int cluster_;
};

std::string_view first_word(std::string_view s) {
    return s.substr(0, s.find_first_of(" \t"));
}
std::string_view after_word(std::string_view s) {
    auto space = s.find_first_of(" \t");
    return space == std::string_view::npos ? std::string_view{} : trim(s.substr(space));
}

// "subgraph id [Title]", "subgraph id[\"Title\"]", "subgraph Title words", "subgraph \"Title\"".
Cluster read_subgraph(std::string_view rest, std::size_t number) {
    Cluster c;
    if (auto open = rest.find('['); open != std::string_view::npos && rest.ends_with(']')) {
        c.id = std::string(trim(rest.substr(0, open)));
        c.title = label_text(rest.substr(open + 1, rest.size() - open - 2));
    } else {
        c.title = label_text(rest);
        c.id = std::string(trim(rest));
    }
    if (c.id.empty()) c.id = "subgraph-" + std::to_string(number);
    return c;
}

std::expected<void, std::string> read_statements(Graph& g,
                                                 const std::vector<std::string_view>& all) {
    std::vector<int> open;  // the subgraphs being read, innermost last
    for (std::size_t i = 1; i < all.size(); ++i) {
        const auto s = all[i];
        const auto word = first_word(s);
        const auto rest = after_word(s);
        if (word == "subgraph") {
            Cluster c = read_subgraph(rest, g.clusters.size());
            c.parent = open.empty() ? -1 : open.back();
            open.push_back(int(g.clusters.size()));
            g.clusters.push_back(std::move(c));
        } else if (word == "end" && rest.empty()) {
            if (open.empty()) return Error("\"end\" without a subgraph");
            open.pop_back();
        } else if (word == "classDef") {
            const Paint p = read_paint(after_word(rest));
            for (auto name : split_list(first_word(rest))) g.class_defs[std::string(name)] = p;
        } else if (word == "class") {
            const auto name = std::string(trim(after_word(rest)));
            for (auto id : split_list(first_word(rest))) g.class_uses.emplace_back(id, name);
        } else if (word == "style") {
            g.node_styles.emplace_back(first_word(rest), read_paint(after_word(rest)));
        } else if (word == "linkStyle") {
            const Paint p = read_paint(after_word(rest));
            for (auto n : split_list(first_word(rest))) {
                if (n == "default") {
                    g.link_styles.emplace_back(std::nullopt, p);
                    continue;
                }
                std::size_t index = 0;
                auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), index);
                if (ec == std::errc() && end == n.data() + n.size())
                    g.link_styles.emplace_back(index, p);
            }
        } else if (word == "click" || word == "direction") {
            // Callbacks do nothing in a picture; a subgraph's own direction is not kept.
        } else if (auto ok = Reader(s, g, open.empty() ? -1 : open.back()).chain(); !ok) {
            return Error(ok.error());
        }
    }
    if (!open.empty()) return Error("a subgraph has no \"end\"");
    return {};
}

void apply_styles(Graph& g) {
    for (const auto& [id, name] : g.class_uses)
        if (auto it = g.index.find(id); it != g.index.end())
            g.nodes[it->second].classes.push_back(name);
    const auto defaults = g.class_defs.find("default");
    for (auto& n : g.nodes) {
        if (defaults != g.class_defs.end()) n.style.over(defaults->second);
        for (const auto& name : n.classes)
            if (auto it = g.class_defs.find(name); it != g.class_defs.end())
                n.style.over(it->second);
    }
    for (const auto& [id, p] : g.node_styles)
        if (auto it = g.index.find(id); it != g.index.end()) g.nodes[it->second].style.over(p);
    for (const auto& [index, p] : g.link_styles) {
        if (!index) {
            for (auto& e : g.edges) e.style.over(p);
        } else if (*index < g.edges.size()) {
            g.edges[*index].style.over(p);
        }
    }
}

// --- Drawing -------------------------------------------------------------------------------

std::string or_default(const std::string& v, std::string_view fallback) {
    return v.empty() ? std::string(fallback) : v;
}

void points(std::string& svg, const std::vector<Point>& pts) {
    svg += "points=\"";
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i) svg += ' ';
        svg += num(pts[i].x) + "," + num(pts[i].y);
    }
    svg += "\"";
}

void draw_node(DiagramDrawing& out, const Node& n) {
    std::string& svg = out.svg;
    std::string style = "fill=\"" + or_default(n.style.fill, kBoxFill) + "\" stroke=\"" +
                        or_default(n.style.stroke, kBoxStroke) + "\" stroke-width=\"" +
                        or_default(n.style.stroke_width, "1.5") + "\"";
    if (!n.style.dash.empty()) style += " stroke-dasharray=\"" + n.style.dash + "\"";
    const double l = n.x - n.w / 2, t = n.y - n.h / 2, r = n.x + n.w / 2, b = n.y + n.h / 2;
    svg += "<g class=\"node\">";
    auto rect = [&](double x, double y, double w, double h, double rx) {
        svg += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
               "\" height=\"" + num(h) + "\" rx=\"" + num(rx) + "\" " + style + "/>";
    };
    auto polygon = [&](const std::vector<Point>& pts) {
        svg += "<polygon ";
        points(svg, pts);
        svg += " " + style + "/>";
    };
    auto circle = [&](double radius) {
        svg += "<circle cx=\"" + num(n.x) + "\" cy=\"" + num(n.y) + "\" r=\"" + num(radius) +
               "\" " + style + "/>";
    };
    auto line = [&](double x1, double y1, double x2, double y2) {
        svg += "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
               num(y2) + "\" " + style + "/>";
    };
    switch (n.shape) {
        case Shape::Rect:
            rect(l, t, n.w, n.h, 3);
            break;
        case Shape::Round:
            rect(l, t, n.w, n.h, 10);
            break;
        case Shape::Stadium:
            rect(l, t, n.w, n.h, n.h / 2);
            break;
        case Shape::Subroutine:
            rect(l, t, n.w, n.h, 0);
            line(l + 8, t, l + 8, b);
            line(r - 8, t, r - 8, b);
            break;
        case Shape::Cylinder: {
            const double ry = 8;
            svg += "<path d=\"M" + num(l) + " " + num(t + ry) + " A" + num(n.w / 2) + " " +
                   num(ry) + " 0 0 1 " + num(r) + " " + num(t + ry) + " L" + num(r) + " " +
                   num(b - ry) + " A" + num(n.w / 2) + " " + num(ry) + " 0 0 1 " + num(l) + " " +
                   num(b - ry) + " Z\" " + style + "/>";
            svg += "<path d=\"M" + num(l) + " " + num(t + ry) + " A" + num(n.w / 2) + " " +
                   num(ry) + " 0 0 0 " + num(r) + " " + num(t + ry) + "\" " + style +
                   " fill-opacity=\"0\"/>";
            break;
        }
        case Shape::Circle:
            circle(n.w / 2);
            break;
        case Shape::DoubleCircle:
            circle(n.w / 2);
            circle(n.w / 2 - 5);
            break;
        case Shape::Asymmetric:
            polygon({{l, t}, {r, t}, {r, b}, {l, b}, {l + 12, n.y}});
            break;
        case Shape::Rhombus:
            polygon(n.outline.empty()
                        ? std::vector<Point>{{n.x, t}, {r, n.y}, {n.x, b}, {l, n.y}}
                        : n.outline);
            break;
        case Shape::Hexagon:
        case Shape::Parallelogram:
        case Shape::ParallelogramAlt:
        case Shape::Trapezoid:
        case Shape::TrapezoidAlt:
            if (n.outline.empty())
                rect(l, t, n.w, n.h, 0);
            else
                polygon(n.outline);
            break;
    }
    text_lines(out, n.label, n.x, n.y - measure(n.label).height / 2,
               n.style.color.empty() ? kInk : std::string_view(n.style.color));
    svg += "</g>";
}

std::string stroke_attrs(const Edge& e) {
    std::string width = or_default(e.style.stroke_width, e.stroke == Stroke::Thick ? "3" : "1.5");
    std::string s = "stroke=\"" + or_default(e.style.stroke, kLine) + "\" stroke-width=\"" +
                    width + "\" fill=\"none\"";
    if (!e.style.dash.empty())
        s += " stroke-dasharray=\"" + e.style.dash + "\"";
    else if (e.stroke == Stroke::Dotted)
        s += " stroke-dasharray=\"3 4\"";
    return s;
}

// The end marker between the end of the line and its tip.
void marker(std::string& svg, const Edge& e, Mark mark, Point from, Point tip) {
    const std::string colour = or_default(e.style.stroke, kLine);
    const double dx = tip.x - from.x, dy = tip.y - from.y, len = std::hypot(dx, dy);
    if (len <= 0) return;
    const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
    switch (mark) {
        case Mark::Arrow: {
            const double half = len / 2;
            svg += "<polygon points=\"" + num(tip.x) + "," + num(tip.y) + " " +
                   num(from.x + nx * half) + "," + num(from.y + ny * half) + " " +
                   num(from.x - nx * half) + "," + num(from.y - ny * half) + "\" fill=\"" +
                   colour + "\"/>";
            break;
        }
        case Mark::Circle:
            svg += "<circle cx=\"" + num(from.x + dx / 2) + "\" cy=\"" + num(from.y + dy / 2) +
                   "\" r=\"" + num(len / 2 - 0.75) + "\" fill=\"#ffffff\" stroke=\"" + colour +
                   "\" stroke-width=\"1.5\"/>";
            break;
        case Mark::Cross: {
            const Point c{from.x + dx / 2, from.y + dy / 2};
            const double k = len / 2.6;
            svg += "<path d=\"M" + num(c.x - k) + " " + num(c.y - k) + " L" + num(c.x + k) + " " +
                   num(c.y + k) + " M" + num(c.x - k) + " " + num(c.y + k) + " L" + num(c.x + k) +
                   " " + num(c.y - k) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>";
            break;
        }
        case Mark::None:
            break;
    }
}

void edge_label(DiagramDrawing& out, const Label& label, Point at) {
    if (label.empty()) return;
    std::string& svg = out.svg;
    auto t = measure(label);
    svg += "<rect x=\"" + num(at.x - t.width / 2 - 4) + "\" y=\"" + num(at.y - t.height / 2 - 2) +
           "\" width=\"" + num(t.width + 8) + "\" height=\"" + num(t.height + 4) +
           "\" rx=\"3\" fill=\"#ffffff\" fill-opacity=\"0.9\"/>";
    text_lines(out, label, at.x, at.y - t.height / 2, kLine);
}

void draw_edge(DiagramDrawing& out, const Edge& e) {
    std::string& svg = out.svg;
    if (e.stroke == Stroke::Invisible || e.path.size() < 2) return;
    svg += "<g class=\"edge\"><path d=\"M" + num(e.path[0].x) + " " + num(e.path[0].y);
    for (std::size_t k = 1; k + 2 < e.path.size(); k += 3)
        svg += " C" + num(e.path[k].x) + " " + num(e.path[k].y) + " " + num(e.path[k + 1].x) +
               " " + num(e.path[k + 1].y) + " " + num(e.path[k + 2].x) + " " +
               num(e.path[k + 2].y);
    svg += "\" " + stroke_attrs(e) + "/>";
    if (e.head_tip) marker(svg, e, e.head, e.path.back(), *e.head_tip);
    if (e.tail_tip) marker(svg, e, e.tail, e.path.front(), *e.tail_tip);
    edge_label(out, e.label, e.label_at);
    svg += "</g>";
}

void draw_cluster(DiagramDrawing& out, const Cluster& c) {
    out.svg += "<g class=\"cluster\"><rect x=\"" + num(c.x) + "\" y=\"" + num(c.y) + "\" width=\"" +
           num(c.w) + "\" height=\"" + num(c.h) +
           "\" rx=\"4\" fill=\"#fbfbe9\" stroke=\"#b8b86a\" stroke-width=\"1\"/>";
    if (!c.title.empty())
        text_lines(out, c.title, c.title_box.x + c.title_box.w / 2, c.title_box.y, kInk);
    out.svg += "</g>";
}

std::expected<Graph, std::string> read_flowchart(const std::vector<std::string_view>& lines) {
    auto all = statements(lines);
    Graph g;
    // The header: "graph" or "flowchart" with an optional direction.
    auto head = all.front();
    if (auto space = head.find_first_of(" \t"); space != std::string_view::npos) {
        g.dir = std::string(trim(head.substr(space)));
        static constexpr std::string_view kDirections[] = {"TD", "TB", "BT", "LR", "RL"};
        if (std::ranges::find(kDirections, g.dir) == std::end(kDirections))
            return Error("unknown direction: " + g.dir);
    }
    if (auto ok = read_statements(g, all); !ok) return Error(ok.error());
    if (g.nodes.empty()) return Error("the flowchart has no nodes");
    if (g.nodes.size() > kMaxNodes || g.edges.size() > kMaxEdges)
        return Error(std::string(kDiagramTooLarge));
    apply_styles(g);
    return g;
}

}  // namespace
}  // namespace markdown::mermaid::flow

namespace markdown::mermaid {

std::expected<FlowLayout, std::string> flowchart_layout(const std::vector<std::string_view>& lines,
                                                        DiagramDrawing* drawing) {
    using namespace flow;
    auto g = read_flowchart(lines);
    if (!g) return std::unexpected(g.error());
    auto size = lay_out(*g);
    if (!size) return std::unexpected(size.error());

    FlowLayout out;
    out.width = size->x;
    out.height = size->y;
    std::set<std::size_t> proxies;
    for (const auto& c : g->clusters)
        if (auto it = g->index.find(c.id); it != g->index.end() && !g->nodes[it->second].declared)
            proxies.insert(it->second);
    for (std::size_t v = 0; v < g->nodes.size(); ++v) {
        const Node& n = g->nodes[v];
        if (proxies.contains(v)) continue;
        out.nodes.push_back({n.id, n.x - n.w / 2, n.y - n.h / 2, n.w, n.h, n.cluster});
    }
    for (const auto& e : g->edges) {
        if (e.stroke == Stroke::Invisible || e.path.empty()) continue;
        FlowLayout::Route r{g->nodes[e.from].id, g->nodes[e.to].id, {}};
        for (auto p : e.path) r.points.emplace_back(p.x, p.y);
        out.edges.push_back(std::move(r));
    }
    for (const auto& c : g->clusters)
        out.clusters.push_back({c.id, c.x, c.y, c.w, c.h, c.parent,
                                {c.id, c.title_box.x, c.title_box.y, c.title_box.w,
                                 c.title_box.h, -1}});

    if (drawing) {
        drawing->svg = svg_open(size->x, size->y);
        for (const auto& c : g->clusters) draw_cluster(*drawing, c);
        for (const auto& e : g->edges) draw_edge(*drawing, e);
        for (std::size_t v = 0; v < g->nodes.size(); ++v)
            if (!proxies.contains(v)) draw_node(*drawing, g->nodes[v]);
        drawing->svg += "</svg>";
    }
    return out;
}

Result flowchart_svg(const std::vector<std::string_view>& lines) {
    DiagramDrawing drawing;
    if (auto laid = flowchart_layout(lines, &drawing); !laid) return std::unexpected(laid.error());
    return drawing;
}

}  // namespace markdown::mermaid
