// Ontology graph: the graph's nodes and edges written as SVG, rasterised and shown as a picture,
// with a row of pills under it that selects a node.

#include <string>
#include <unordered_map>

#include "core/decimal_text.hpp"
#include "core/xml_text.hpp"
#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_chrome.hpp"
#include "ui/image.hpp"
#include "ui/svg/svg_raster.hpp"

namespace renderer {
namespace {

// Both caps count array entries, including ones that are later skipped. The 65th node gets no
// circle and no pill, and an edge that names it is dropped because its position is never recorded.
constexpr std::size_t kMaxNodes = 64;
constexpr std::size_t kMaxEdges = 128;

struct SvgColours {
    std::string_view background, edge, label;
};

SvgColours svg_colours(bool dark) {
    if (dark) return {"#0f141d", "#475569", "#f1f5f9"};
    return {"#f8fafc", "#94a3b8", "#0f172a"};
}

// A missing domain, or one that is not a string, is treated like an unknown one and gets the final
// green, which is also the colour of highlighted edges.
std::string_view domain_colour(const core::JsonObject& n) {
    const auto* d = n.find("domain");
    const std::string_view domain = d && d->is_string() ? std::string_view(d->as_string()) : "";
    if (domain == "hox") return "#0ea5e9";
    if (domain == "did") return "#f59e0b";
    if (domain == "vop") return "#8b5cf6";
    return "#10b981";
}

// Through the locale-free writer: the program runs under the user's locale, where printf may
// write a decimal comma, which SVG does not read.
std::string one_decimal(double v) {
    return core::fixed(v, 1);
}

// The view points into the object's own string, so the object must outlive it. A missing member, a
// member of another type and an empty string all look the same to the caller.
std::string_view str_member(const core::JsonObject& o, std::string_view key) {
    const auto* v = o.find(key);
    return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

const core::JsonArray* array_member(const core::JsonObject& o, std::string_view key) {
    const auto* v = o.find(key);
    return v ? v->if_array() : nullptr;
}

// The label of a graph node: its name, else its id.
std::string_view node_label(const core::JsonObject& n) {
    // A name that is present but empty still wins, leaving the label blank; the id is used only
    // when name is missing or not a string.
    if (const auto* name = n.find("name"); name && name->is_string()) return name->as_string();
    return str_member(n, "id");
}

// The selected graph node: the store's override, the view's prop, then the graph's own.
std::string selection(const VopJsonNode& node, runtime::PageView store,
                      const core::JsonObject& graph) {
    // Whatever string the reader yields wins, even an empty one, which then leaves nothing
    // selected although the graph names a node.
    if (auto s = runtime::PropReader(node, store).raw_text("selected")) return std::string(*s);
    return std::string(str_member(graph, "selected"));
}

// Node names and edge labels are texts of the page, so "$t(...)" among them reads in the page's
// language.
core::JsonObject with_resolved_labels(core::JsonObject graph, runtime::PageView store,
                                      const core::JsonObject& scope) {
    // Only display texts are replaced, in this function's own copy of the graph. Ids and the from
    // and to members stay untouched, so edges still find their nodes and a stored selection holds
    // in every language.
    for (auto [list, key] : {std::pair{"nodes", "name"}, {"edges", "label"}}) {
        auto* items = graph.find(list);
        auto* array = items ? items->if_array() : nullptr;
        if (!array) continue;
        for (auto& item : *array) {
            auto* object = item.if_object();
            auto* text = object ? object->find(key) : nullptr;
            if (text && text->is_string())
                *text = core::JsonValue(store.resolve_str(text->as_string(), scope));
        }
    }
    // A node without a name is not given one here, so node_label still falls back to its id.
    return graph;
}

}  // namespace

// SVG paints in document order, so the body is written as background, then edges, then nodes; this
// keeps lines from crossing over the circles. Node coordinates are used directly as units of the
// 860 by 460 view box, without scaling or clamping.
std::string build_ontology_svg(const core::JsonObject& graph, std::string_view selected,
                               bool dark) {
    const auto colours = svg_colours(dark);
    const auto* nodes = array_member(graph, "nodes");
    const auto* edges = array_member(graph, "edges");
    const std::size_t node_count = nodes ? std::min(nodes->size(), kMaxNodes) : 0;
    const std::size_t edge_count = edges ? std::min(edges->size(), kMaxEdges) : 0;

    // Only nodes with an id and both coordinates can be reached by edges.
    std::unordered_map<std::string_view, std::pair<double, double>> positions;
    // The keys are views into the graph's strings, so the graph must not change while the map is
    // in use. When two nodes share an id, edges go to the later one, though both are still drawn.
    for (std::size_t i = 0; i < node_count; ++i) {
        const auto* n = (*nodes)[i].if_object();
        if (!n) continue;
        const auto* id = n->find("id");
        const auto* x = n->find("x");
        const auto* y = n->find("y");
        if (id && id->is_string() && x && x->is_number() && y && y->is_number())
            positions.insert_or_assign(id->as_string(), std::pair{x->as_f64(), y->as_f64()});
    }

    std::string body = "<rect x=\"0\" y=\"0\" width=\"860\" height=\"460\" rx=\"14\" fill=\"";
    body += colours.background;
    body += "\"/>";
    for (std::size_t i = 0; i < edge_count; ++i) {
        const auto* e = (*edges)[i].if_object();
        if (!e) continue;
        const auto* from = e->find("from");
        const auto* to = e->find("to");
        if (!from || !from->is_string() || !to || !to->is_string()) continue;
        auto a = positions.find(from->as_string());
        auto b = positions.find(to->as_string());
        // An edge with either end unknown is left out together with its label, as there is no
        // point to draw it to.
        if (a == positions.end() || b == positions.end()) continue;
        const auto [x1, y1] = a->second;
        const auto [x2, y2] = b->second;
        // Only a non-empty selection highlights anything.
        const bool lit =
            !selected.empty() && (from->as_string() == selected || to->as_string() == selected);
        body += "<line x1=\"" + one_decimal(x1) + "\" y1=\"" + one_decimal(y1) + "\" x2=\"" +
                one_decimal(x2) + "\" y2=\"" + one_decimal(y2) + "\" stroke=\"";
        body += lit ? std::string_view("#10b981") : colours.edge;
        body += "\" stroke-width=\"";
        body += lit ? "2.4" : "1.4";
        body += "\" stroke-opacity=\"0.82\"/>";
        // The label sits at the middle of the line, raised by 5 to clear the stroke: ends at (100,
        // 200) and (300, 100) put it at (200, 145). An edge without a label still writes an empty
        // text element.
        body += "<text x=\"" + one_decimal((x1 + x2) * 0.5) + "\" y=\"" +
                one_decimal((y1 + y2) * 0.5 - 5) + "\" text-anchor=\"middle\" fill=\"";
        body += colours.edge;
        body += "\" font-family=\"sans-serif\" font-size=\"9.5\">";
        // Labels come from page data, so a "<" or "&" in one would break the markup if it were not
        // escaped. The colours and numbers around it are produced here and need no escaping.
        body += core::escape_xml(str_member(*e, "label"));
        body += "</text>";
    }
    // Unlike the position pass, this loop skips nothing: an entry that is no object, or lacks a
    // coordinate, is still drawn. The missing coordinate becomes 430 or 230, the middle of the
    // picture.
    for (std::size_t i = 0; i < node_count; ++i) {
        const auto* n = (*nodes)[i].if_object();
        // Stands in for an entry that is no object; obj may refer to it, so it has to live as long
        // as the loop body.
        const core::JsonObject none;
        const auto& obj = n ? *n : none;
        const auto* xv = obj.find("x");
        const auto* yv = obj.find("y");
        const double x = xv && xv->is_number() ? xv->as_f64() : 430;
        const double y = yv && yv->is_number() ? yv->as_f64() : 230;
        const auto colour = domain_colour(obj);
        // A node without an id is never the selection, even when nothing is selected.
        const bool picked = !selected.empty() && str_member(obj, "id") == selected;
        const int r = picked ? 18 : 13;
        // The halo is written before the disc so that the disc covers its centre, leaving only a
        // faint ring from radius 18 to 25.
        if (picked) {
            body += "<circle cx=\"" + one_decimal(x) + "\" cy=\"" + one_decimal(y) +
                    "\" r=\"25\" fill=\"";
            body += colour;
            body += "\" fill-opacity=\"0.22\"/>";
        }
        body += "<circle cx=\"" + one_decimal(x) + "\" cy=\"" + one_decimal(y) + "\" r=\"" +
                std::to_string(r) + "\" fill=\"";
        body += colour;
        body += "\" stroke=\"#ffffff\" stroke-width=\"2\"/>";
        // The label moves down with the radius: for y at 230 its baseline is 257 on a plain node
        // and 262 on the picked one.
        body += "<text x=\"" + one_decimal(x) + "\" y=\"" + one_decimal(y + r + 14) +
                "\" text-anchor=\"middle\" fill=\"";
        body += colours.label;
        body += "\" font-family=\"sans-serif\" font-size=\"11.5\" font-weight=\"600\">";
        body += core::escape_xml(node_label(obj));
        body += "</text>";
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"860\" height=\"460\" viewBox=\"0 0 "
           "860 460\">" +
           body + "</svg>";
}

ui::Element render_ontology_graph(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject&,
                                  const UiCx& cx) {
    using widget::rgb;
    // The picture and the pills both read this one resolved copy, so their labels agree.
    const auto graph = with_resolved_labels(
        runtime::PropReader(node, store).json("graph")->as_object(), store, scope);
    const std::string selected = selection(node, store, graph);

    // The empty box has the same height as the picture, so if rasterising fails the pills stay
    // where they were.
    auto picture = ui::div().w_full().h(420).shrink(0);
    // Light or dark follows the page chrome, not the theme passed in. Contain fits the whole
    // drawing into the box without stretching it.
    if (auto raster =
            ui::render_svg_raw(build_ontology_svg(graph, selected, store.page_chrome().dark())))
        picture = ui::img(raster->image, ui::ImageFit::Contain).w_full().h(420).shrink(0);

    auto pills = ui::div().flex_row().flex_wrap().gap(6);
    pills.style.padding.top = ui::Length::px(8);
    // A node without a string id is drawn above but gets no pill, since a click would have no id
    // to store. The click writes the "selected" prop, which selection() consults before the
    // graph's own member.
    if (const auto* nodes = array_member(graph, "nodes"))
        for (std::size_t i = 0; i < std::min(nodes->size(), kMaxNodes); ++i) {
            const auto* n = (*nodes)[i].if_object();
            const auto* id = n ? n->find("id") : nullptr;
            if (!id || !id->is_string()) continue;
            const std::string& graph_id = id->as_string();
            // Uses the same test as the picture, so the filled pill and the enlarged circle mark
            // the same node.
            const bool picked = !selected.empty() && graph_id == selected;
            pills.child(ui::div()
                            .with_id("onto-pill-" + node.id + "-" + graph_id)
                            .cursor_pointer()
                            .px(9)
                            .py(3)
                            .rounded(999)
                            .border(1, rgb(theme.border))
                            .text_size(11)
                            .bg(rgb(picked ? theme.accent : theme.surface_muted))
                            .text_color(rgb(picked ? theme.on_accent : theme.text))
                            .on_click(widget::set_prop_on_click(cx, node.id, "selected",
                                                                core::JsonValue(graph_id)))
                            .child(ui::text(node_label(*n))));
        }
    return ui::div()
        .flex_col()
        .w_full()
        .p(12)
        .rounded(theme.radius_lg)
        .bg(rgb(theme.surface))
        .border(1, rgb(theme.border))
        .child(std::move(picture))
        .child(std::move(pills));
}

}  // namespace renderer
