/*
 * Takes one JSON tree of styled boxes down two roads that can be compared: the toolkit's own
 * layout and an HTML page for a browser. read_probe_input() checks the JSON, then build() makes
 * the elements that toolkit_layout() lays out, while html_of() writes the same object as nested
 * divs. Boxes measured in the browser come back through read_boxes() or read_batch_boxes() without
 * text flags, so mark_text() has to copy those from the toolkit's tree. compare_boxes() walks both
 * trees by child index and lists the differences. Failures travel up as std::unexpected strings.
 */
#include "box_tree.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "css_style.hpp"
#include "ui/layout/layout.hpp"
#include "ui/text/text.hpp"

#include <QStringList>

namespace probe {

namespace {

// The toolkit's default text, written out for the browser too: the same family list, so both
// sides shape with the same primary and fallback fonts.
QString body_css() {
    // A browser starts from content-box sizing and an 8px body margin, so both are overridden here
    // along with the font. Families A and B come out as font-family:'A','B'.
    QStringList quoted;
    for (const QString& f : ui::font_families(ui::TextStyle{})) quoted << "'" + f + "'";
    return "*{box-sizing:border-box}body{margin:0;font-family:" + quoted.join(',') +
           ";font-size:16px;line-height:normal}";
}

// Recursive: each level applies the style, then the text, then the children, and the first error
// ends the whole build. `path` grows by a child index per level, so the second child of the root's
// first child reports as "root.0.1".
std::expected<ui::Element, std::string> build(const QJsonObject& box, const std::string& path) {
    ui::Element el;
    el.style.display = ui::Display::Block;  // as a div
    const QJsonObject style = box.value("style").toObject();
    for (auto it = style.begin(); it != style.end(); ++it) {
        std::string prop = it.key().toStdString();
        // Style values may be JSON numbers, such as flex-grow: 2, which becomes "2". html_of()
        // formats them the same way, so the toolkit and the browser read the same digits.
        std::string value = it.value().isDouble()
                                ? QString::number(it.value().toDouble()).toStdString()
                                : it.value().toString().toStdString();
        if (auto r = apply_css(el.style, prop, value); !r)
            return std::unexpected(path + ": " + r.error());
    }
    // Has to follow the loop above, since it reads the lengths as the last declaration left them.
    note_relative_lengths(el.style);
    if (box.contains("text")) {
        if (!box.value("text").isString()) return std::unexpected(path + ": text must be a string");
        el.run(box.value("text").toString().toStdString());
    }
    const QJsonArray children = box.value("children").toArray();
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (!children[i].isObject()) return std::unexpected(path + ": children must be boxes");
        auto c = build(children[i].toObject(), path + "." + std::to_string(i));
        // Returned as it is: the message already starts with the deeper box's path.
        if (!c) return c;
        el.children.push_back(std::move(*c));
    }
    if (el.has_text() && !el.children.empty())
        return std::unexpected(path + ": a text box has no children");
    return el;
}

// Copies the bounds after layout and works the text flag out bottom-up: a box is marked when it or
// some descendant has text, because a text leaf's size can move or stretch its ancestors.
Box boxes_of(const ui::Element& el) {
    Box b{el.layout.bounds.x,      el.layout.bounds.y, el.layout.bounds.width,
          el.layout.bounds.height, el.has_text(),      {}};
    for (const auto& c : el.children) {
        b.children.push_back(boxes_of(c));
        b.text = b.text || b.children.back().text;
    }
    return b;
}

// Rounds to hundredths, so 10.126 is written as 10.13. The text flag is not written, and
// `children` is left out for a leaf.
QJsonObject to_json(const Box& b) {
    auto r = [](float v) { return std::round(double(v) * 100) / 100; };
    QJsonObject o{{"x", r(b.x)}, {"y", r(b.y)}, {"width", r(b.width)}, {"height", r(b.height)}};
    if (!b.children.empty()) {
        QJsonArray a;
        for (const auto& c : b.children) a.push_back(to_json(c));
        o["children"] = a;
    }
    return o;
}

// The inverse of to_json(). The four numbers are required; a missing `children` reads as an empty
// array. A child that is not an object turns into an empty one and fails on its missing x. `text`
// stays false until mark_text() sets it.
std::expected<Box, std::string> from_json(const QJsonObject& o) {
    Box b;
    for (auto [key, slot] :
         {std::pair{"x", &b.x}, {"y", &b.y}, {"width", &b.width}, {"height", &b.height}}) {
        if (!o.value(key).isDouble())
            return std::unexpected(std::string("box without a number ") + key);
        *slot = float(o.value(key).toDouble());
    }
    for (const auto& c : o.value("children").toArray()) {
        auto child = from_json(c.toObject());
        if (!child) return child;
        b.children.push_back(std::move(*child));
    }
    return b;
}

QString escape_html(const QString& s) {
    return s.toHtmlEscaped();
}

// Walks the style in the same key order as build(), so where a shorthand and a longhand overlap,
// the same one comes last on both sides.
void html_of(const QJsonObject& box, QString& out) {
    QString style;
    const QJsonObject st = box.value("style").toObject();
    for (auto it = st.begin(); it != st.end(); ++it) {
        QString v =
            it.value().isDouble() ? QString::number(it.value().toDouble()) : it.value().toString();
        style += it.key() + ":" + v + ";";
    }
    // The escaping matters for styles too: grid-template-areas holds double quotes, which would
    // otherwise end the attribute.
    out += "<div style=\"" + escape_html(style) + "\">";
    if (box.contains("text")) out += escape_html(box.value("text").toString());
    for (const auto& c : box.value("children").toArray()) html_of(c.toObject(), out);
    out += "</div>";
}

// The tolerance comes from `a` alone, the toolkit's box. A deviation of exactly 1 px (4 px with
// text) still passes. When the child counts differ, this box is reported once and only the
// children both sides have are compared further: with 3 against 2, the first two.
void compare(const Box& a, const Box& b, const std::string& path, std::vector<Difference>& out) {
    float tol = a.text ? 4.f : 1.f;
    bool differs = std::abs(a.x - b.x) > tol || std::abs(a.y - b.y) > tol ||
                   std::abs(a.width - b.width) > tol || std::abs(a.height - b.height) > tol ||
                   a.children.size() != b.children.size();
    if (differs) out.push_back({path, a, b, tol});
    for (std::size_t i = 0; i < std::min(a.children.size(), b.children.size()); ++i)
        compare(a.children[i], b.children[i], path + "." + std::to_string(i), out);
}

}  // namespace

std::expected<ProbeInput, std::string> read_probe_input(const std::string& json) {
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    if (doc.isNull())
        return std::unexpected("input is not JSON: " + err.errorString().toStdString());
    // A top-level array or scalar gives an empty object here, so it is turned down by the viewport
    // check that follows.
    QJsonObject o = doc.object();
    QJsonObject vp = o.value("viewport").toObject();
    if (!vp.value("width").isDouble() || !vp.value("height").isDouble())
        return std::unexpected("input needs viewport.width and viewport.height");
    if (!o.value("root").isObject()) return std::unexpected("input needs a root box");
    return ProbeInput{{float(vp.value("width").toDouble()), float(vp.value("height").toDouble())},
                      o.value("root").toObject()};
}

std::expected<Box, std::string> toolkit_layout(const ProbeInput& input) {
    auto root = build(input.root, "root");
    if (!root) return std::unexpected(root.error());
    // The body: a block as wide as the viewport, holding the root box.
    ui::Element body = ui::div().block().child(std::move(*root));
    ui::layout(body, input.viewport, ui::shared_text_measurer());
    // The root's box is the result; the body only gives it a containing width.
    return boxes_of(body.children.front());
}

std::expected<Box, std::string> read_boxes(const std::string& json) {
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    if (doc.isNull() || !doc.isObject())
        return std::unexpected("boxes are not a JSON object: " + err.errorString().toStdString());
    return from_json(doc.object());
}

std::string write_boxes(const Box& box) {
    return QJsonDocument(to_json(box)).toJson(QJsonDocument::Indented).toStdString();
}

std::string to_html(const ProbeInput& input, const std::string& script) {
    QString out = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>") +
                  body_css() + "</style></head><body>";
    html_of(input.root, out);
    out += QString::fromStdString(script) + "</body></html>\n";
    return out.toStdString();
}

std::string to_batch_html(const std::vector<ProbeInput>& inputs, const std::string& script) {
    QString out = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>") +
                  body_css() + "</style></head><body>";
    for (const auto& input : inputs) {
        // A body of its own for each tree: as wide as its viewport, a new formatting context and
        // the containing block of its absolute boxes.
        out += QString(
                   "<div class=\"kel-tree\" "
                   "style=\"display:flow-root;position:relative;width:%1px;min-height:%2px\">")
                   .arg(double(input.viewport.width))
                   .arg(double(input.viewport.height));
        // Appended after the arg() calls have run on the wrapper alone, so a percent sign in the
        // tree's styles or text is not taken for a place marker.
        html_of(input.root, out);
        out += "</div>";
    }
    out += QString::fromStdString(script) + "</body></html>\n";
    return out.toStdString();
}

std::expected<std::vector<Box>, std::string> read_batch_boxes(const std::string& dom,
                                                              std::size_t expected) {
    static constexpr std::string_view kOpen = "<pre id=\"kel-boxes\">";
    auto start = dom.find(kOpen);
    // A missing opening tag carries npos into `end`, so the one test below covers both tags.
    auto end = start == std::string::npos ? start : dom.find("</pre>", start);
    if (end == std::string::npos) return std::unexpected(std::string("the page printed no boxes"));
    start += kOpen.size();
    QJsonParseError err;
    QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(dom.substr(start, end - start)), &err);
    if (!doc.isArray())
        return std::unexpected("the page's boxes are not a JSON array: " +
                               err.errorString().toStdString());
    const QJsonArray trees = doc.array();
    // Callers match trees to inputs by position, so a short or long array is refused rather than
    // paired wrongly.
    if (std::size_t(trees.size()) != expected)
        return std::unexpected("the page measured " + std::to_string(trees.size()) + " trees of " +
                               std::to_string(expected));
    std::vector<Box> out;
    for (const auto& t : trees) {
        if (!t.isObject()) return std::unexpected(std::string("a measured tree is not a box"));
        auto b = from_json(t.toObject());
        if (!b) return std::unexpected(b.error());
        out.push_back(std::move(*b));
    }
    return out;
}

// Needed before the measured tree's flags mean anything, since from_json() leaves them false.
// Children that `like` does not have keep their flag.
void mark_text(Box& box, const Box& like) {
    box.text = like.text;
    for (std::size_t i = 0; i < std::min(box.children.size(), like.children.size()); ++i)
        mark_text(box.children[i], like.children[i]);
}

std::vector<Difference> compare_boxes(const Box& ours, const Box& theirs) {
    std::vector<Difference> out;
    // The root is "0" here, so its third child is "0.2"; build() starts its error paths with
    // "root" instead.
    compare(ours, theirs, "0", out);
    return out;
}

}  // namespace probe
