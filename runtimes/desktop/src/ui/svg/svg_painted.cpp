#include "ui/svg/svg_painted.hpp"

#include <QColor>
#include <QColorSpace>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QRawFont>
#include <QRegularExpression>
#include <QTransform>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <vector>

#include "ui/svg/svg_text_path.hpp"

// The reading and drawing live in a namespace of their own: their short names stay apart from
// the toolkit's in a unity build.
namespace ui::svg_painting {

namespace {

constexpr QStringView kSvgNamespace = u"http://www.w3.org/2000/svg";
// Deeper documents are left to the full renderer: each level with an opacity below one draws
// into a layer of the whole target.
constexpr int kMaxDepth = 32;
constexpr int kMaxLayers = 4;
// How far, in pixels, a flattened curve of a stroke may stray from the curve.
constexpr double kFlatness = 0.05;
// Numbers and the scale of an element's transforms (against the document's units) beyond these
// are left to the full renderer: flattening curves to a twentieth of a pixel costs with the scale.
constexpr double kMaxNumber = 1e5;
constexpr double kMaxScale = 1e3;
// Qt's dasher draws a line whole past this many dashes; such lines are left to the full renderer.
constexpr double kMaxDashes = 5000;
// Text is shaped at this size and its outlines scaled down, so no size's hinting or rounding moves a
// letter: the full renderer places and draws unhinted outlines at fractional positions.
constexpr int kTextShapingPixels = 256;

struct Paint {
    enum class Kind { None, Colour, Gradient } kind = Kind::None;
    QColor colour;
    QString gradient;  // the id of a linear or radial gradient
};

// What children inherit.
struct Style {
    Paint fill{Paint::Kind::Colour, Qt::black, {}};
    Paint stroke;
    double fill_opacity = 1;
    double stroke_opacity = 1;
    double stroke_width = 1;
    double miter_limit = 4;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::SvgMiterJoin;
    Qt::FillRule fill_rule = Qt::WindingFill;
    std::vector<double> dashes;  // none for a solid line
};

struct Gradient {
    bool bounding_box_units = true;
    bool radial = false;
    QPointF from{0, 0};  // linear: the ends of the gradient vector
    QPointF to{1, 0};
    QPointF centre{0.5, 0.5};  // radial: the end circle and the focal point
    QPointF focal{0.5, 0.5};
    double radius = 0.5;
    QGradientStops stops;
};

struct Item {
    QTransform transform;
    double opacity = 1;
    QString clip;                       // the id of a clip path, in the item's own user space
    std::optional<QPainterPath> shape;  // none for a group
    Style style;
    std::vector<Item> children;
};

// The union of a clip path's shapes, each with its own rule.
using ClipShapes = std::vector<QPainterPath>;

// Compiled before first use, so threads drawing pictures at once only read it.
QRegularExpression compiled(const QString& pattern) {
    QRegularExpression expression(pattern);
    expression.optimize();
    return expression;
}

std::optional<double> number(QStringView text) {
    text = text.trimmed();
    if (text.endsWith(u"px")) text.chop(2);
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(std::abs(v) <= kMaxNumber)) return std::nullopt;
    return v;
}

// A number or a percentage, as a fraction where it is one.
std::optional<double> fraction_or_number(QStringView text) {
    text = text.trimmed();
    if (text.endsWith(u'%')) {
        auto v = number(text.chopped(1));
        return v ? std::optional(*v / 100) : std::nullopt;
    }
    return number(text);
}

std::optional<std::vector<double>> number_list(QStringView text) {
    static const QRegularExpression separators = compiled(QStringLiteral("[\\s,]+"));
    std::vector<double> out;
    for (QStringView part : text.split(separators, Qt::SkipEmptyParts)) {
        auto v = number(part);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

std::optional<double> unit_interval(QStringView text) {
    auto v = fraction_or_number(text);
    if (!v) return std::nullopt;
    return std::clamp(*v, 0.0, 1.0);
}

std::optional<QColor> colour(QStringView text) {
    text = text.trimmed();
    // Qt reads a nine-character hex colour as alpha first, unlike CSS: only #rgb and #rrggbb.
    if (text.startsWith(u'#') && text.size() != 4 && text.size() != 7) return std::nullopt;
    if (!text.startsWith(u'#')) {
        for (QChar c : text)
            if (!c.isLetter()) return std::nullopt;
    }
    QColor c = QColor::fromString(text);
    if (!c.isValid()) return std::nullopt;
    return c;
}

// The id of a reference to an element of the document, "url(#id)".
std::optional<QString> url_id(QStringView value) {
    value = value.trimmed();
    if (!value.startsWith(u"url(#") || !value.endsWith(u')')) return std::nullopt;
    const QStringView id = value.sliced(5, value.size() - 6).trimmed();
    if (id.isEmpty()) return std::nullopt;
    return id.toString();
}

std::optional<Paint> paint(QStringView text) {
    text = text.trimmed();
    if (text == u"none") return Paint{};
    if (text.startsWith(u"url(")) {
        auto id = url_id(text);
        if (!id) return std::nullopt;
        return Paint{Paint::Kind::Gradient, {}, *id};
    }
    auto c = colour(text);
    if (!c) return std::nullopt;
    return Paint{Paint::Kind::Colour, *c, {}};
}

std::optional<QTransform> transform_list(QStringView text) {
    static const QRegularExpression one = compiled(
        QStringLiteral("\\G[\\s,]*(matrix|translate|scale|rotate|skewX|skewY)\\s*\\(([^)]*)\\)"));
    QTransform result;
    qsizetype at = 0;
    const QString owned = text.toString();
    while (true) {
        const auto match = one.match(owned, at);
        if (!match.hasMatch()) break;
        at = match.capturedEnd();
        auto args = number_list(match.capturedView(2));
        if (!args) return std::nullopt;
        const auto& a = *args;
        const QStringView name = match.capturedView(1);
        QTransform t;
        const auto n = a.size();
        constexpr double kDegrees = std::numbers::pi / 180;
        if (name == u"matrix" && n == 6) {
            t = QTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
        } else if (name == u"translate" && (n == 1 || n == 2)) {
            t.translate(a[0], n == 2 ? a[1] : 0);
        } else if (name == u"scale" && (n == 1 || n == 2)) {
            t.scale(a[0], n == 2 ? a[1] : a[0]);
        } else if (name == u"rotate" && (n == 1 || n == 3)) {
            if (n == 3) t.translate(a[1], a[2]);
            t.rotate(a[0]);
            if (n == 3) t.translate(-a[1], -a[2]);
        } else if (name == u"skewX" && n == 1) {
            t = QTransform(1, 0, std::tan(a[0] * kDegrees), 1, 0, 0);
        } else if (name == u"skewY" && n == 1) {
            t = QTransform(1, std::tan(a[0] * kDegrees), 0, 1, 0, 0);
        } else {
            return std::nullopt;
        }
        // The list applies right to left: the last transform is nearest the shape.
        result = t * result;
    }
    if (!owned.sliced(at).trimmed().isEmpty()) return std::nullopt;
    return result;
}

// Applies a presentation attribute to `style` (or the item's own transform and opacity); false
// for any other name and for a value this does not draw.
bool presentation(QStringView name, QStringView value, Style& style, Item& item) {
    auto set = [](auto parsed, auto& into) {
        if (!parsed) return false;
        into = *parsed;
        return true;
    };
    if (name == u"fill") return set(paint(value), style.fill);
    if (name == u"stroke") return set(paint(value), style.stroke);
    if (name == u"fill-opacity") return set(unit_interval(value), style.fill_opacity);
    if (name == u"stroke-opacity") return set(unit_interval(value), style.stroke_opacity);
    if (name == u"opacity") return set(unit_interval(value), item.opacity);
    if (name == u"stroke-width") {
        auto v = number(value);
        return v && *v >= 0 && set(v, style.stroke_width);
    }
    if (name == u"stroke-miterlimit") {
        auto v = number(value);
        return v && *v >= 1 && set(v, style.miter_limit);
    }
    if (name == u"transform") return set(transform_list(value), item.transform);
    const QStringView v = value.trimmed();
    if (name == u"stroke-linecap") {
        if (v == u"butt") style.cap = Qt::FlatCap;
        else if (v == u"round") style.cap = Qt::RoundCap;
        else if (v == u"square") style.cap = Qt::SquareCap;
        else return false;
        return true;
    }
    if (name == u"stroke-linejoin") {
        if (v == u"miter") style.join = Qt::SvgMiterJoin;
        else if (v == u"round") style.join = Qt::RoundJoin;
        else if (v == u"bevel") style.join = Qt::BevelJoin;
        else return false;
        return true;
    }
    if (name == u"fill-rule") {
        if (v == u"nonzero") style.fill_rule = Qt::WindingFill;
        else if (v == u"evenodd") style.fill_rule = Qt::OddEvenFill;
        else return false;
        return true;
    }
    if (name == u"stroke-dasharray") {
        if (v == u"none") {
            style.dashes.clear();
            return true;
        }
        auto dashes = v.contains(u'%') ? std::nullopt : number_list(v);
        if (!dashes || dashes->empty() || std::ranges::any_of(*dashes, [](double d) { return d < 0; }))
            return false;
        // A pattern of nothing draws the line solid; an odd one repeats to make it even.
        if (std::ranges::all_of(*dashes, [](double d) { return d == 0; })) dashes->clear();
        if (dashes->size() % 2 == 1) dashes->insert(dashes->end(), dashes->begin(), dashes->end());
        style.dashes = std::move(*dashes);
        return true;
    }
    // Qt's dasher starts a shifted pattern of odd length off the full renderer's.
    if (name == u"stroke-dashoffset") return number(v) == 0.0;
    return false;
}

// The text of a <text> element as drawn: line breaks removed, tabs made spaces, the ends trimmed
// and runs of spaces made one.
QString collapsed_text(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (QChar c : raw) {
        if (c == u'\n' || c == u'\r') continue;
        if (c == u'\t') c = u' ';
        if (c == u' ' && (out.isEmpty() || out.endsWith(u' '))) continue;
        out.append(c);
    }
    if (out.endsWith(u' ')) out.chop(1);
    return out;
}

// The font a <text> element names, at the shaping size; none for a family list, weight or style
// this does not read.
std::optional<QFont> text_font(QStringView families, QStringView weight, QStringView style) {
    QFont font;
    QStringList names;
    for (QStringView part : families.split(u',')) {
        QString name = part.trimmed().toString();
        if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\'') &&
            name.back() == name.front())
            name = name.sliced(1, name.size() - 2);
        if (name.isEmpty()) return std::nullopt;
        names.push_back(name);
    }
    if (names.isEmpty()) return std::nullopt;
    font.setFamilies(names);
    const QString& generic = names.back();
    if (generic == u"sans-serif") font.setStyleHint(QFont::SansSerif);
    else if (generic == u"serif") font.setStyleHint(QFont::Serif);
    else if (generic == u"monospace") font.setStyleHint(QFont::Monospace);
    font.setPixelSize(kTextShapingPixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QStringView w = weight.trimmed();
    if (w.isEmpty() || w == u"normal") {
        font.setWeight(QFont::Normal);
    } else if (w == u"bold") {
        font.setWeight(QFont::Bold);
    } else {
        bool ok = false;
        const int n = w.toInt(&ok);
        if (!ok || n < 1 || n > 1000) return std::nullopt;
        font.setWeight(QFont::Weight(n));
    }
    const QStringView s = style.trimmed();
    if (s == u"italic") font.setStyle(QFont::StyleItalic);
    else if (s == u"oblique") font.setStyle(QFont::StyleOblique);
    else if (!s.isEmpty() && s != u"normal") return std::nullopt;
    return font;
}

struct Geometry {
    std::map<QString, double> numbers;
    QString path_data;
    QString points;
};

std::optional<QPainterPath> points_path(QStringView text, bool closed) {
    auto values = number_list(text);
    if (!values || values->size() < 2 || values->size() % 2 != 0) return std::nullopt;
    QPainterPath path;
    path.moveTo((*values)[0], (*values)[1]);
    for (std::size_t i = 2; i < values->size(); i += 2) path.lineTo((*values)[i], (*values)[i + 1]);
    if (closed) path.closeSubpath();
    return path;
}

// The shape of a leaf element from its geometry attributes. An empty path for a shape that draws
// nothing (a zero radius or side); none for one this cannot draw.
std::optional<QPainterPath> shape_of(QStringView tag, const Geometry& g) {
    auto at = [&](const char16_t* name, double otherwise) {
        auto it = g.numbers.find(QString::fromUtf16(name));
        return it == g.numbers.end() ? otherwise : it->second;
    };
    auto has = [&](const char16_t* name) { return g.numbers.contains(QString::fromUtf16(name)); };
    QPainterPath path;
    if (tag == u"path") {
        if (g.path_data.trimmed().isEmpty()) return path;
        return read_svg_path_data(g.path_data.toStdString());
    }
    if (tag == u"polyline" || tag == u"polygon") return points_path(g.points, tag == u"polygon");
    if (tag == u"line") {
        path.moveTo(at(u"x1", 0), at(u"y1", 0));
        path.lineTo(at(u"x2", 0), at(u"y2", 0));
        return path;
    }
    if (tag == u"circle" || tag == u"ellipse") {
        const double rx = tag == u"circle" ? at(u"r", 0) : at(u"rx", has(u"ry") ? at(u"ry", 0) : 0);
        const double ry = tag == u"circle" ? rx : at(u"ry", rx);
        if (rx < 0 || ry < 0) return std::nullopt;
        if (rx == 0 || ry == 0) return path;
        const double cx = at(u"cx", 0), cy = at(u"cy", 0);
        // Started at the right-hand end and drawn clockwise, as the shape's path is defined.
        path.moveTo(cx + rx, cy);
        path.arcTo(QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry), 0, -360);
        path.closeSubpath();
        return path;
    }
    // rect
    const double w = at(u"width", 0), h = at(u"height", 0);
    double rx = at(u"rx", -1), ry = at(u"ry", -1);
    if (w < 0 || h < 0 || (has(u"rx") && rx < 0) || (has(u"ry") && ry < 0)) return std::nullopt;
    if (w == 0 || h == 0) return path;
    if (rx < 0) rx = ry < 0 ? 0 : ry;
    if (ry < 0) ry = rx;
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    const double x = at(u"x", 0), y = at(u"y", 0);
    if (rx == 0 || ry == 0) {
        path.addRect(x, y, w, h);
        return path;
    }
    // From the top edge's start, clockwise, each corner a quarter ellipse.
    path.moveTo(x + rx, y);
    path.lineTo(x + w - rx, y);
    path.arcTo(QRectF(x + w - 2 * rx, y, 2 * rx, 2 * ry), 90, -90);
    path.lineTo(x + w, y + h - ry);
    path.arcTo(QRectF(x + w - 2 * rx, y + h - 2 * ry, 2 * rx, 2 * ry), 0, -90);
    path.lineTo(x + rx, y + h);
    path.arcTo(QRectF(x, y + h - 2 * ry, 2 * rx, 2 * ry), 270, -90);
    path.lineTo(x, y + ry);
    path.arcTo(QRectF(x, y, 2 * rx, 2 * ry), 180, -90);
    path.closeSubpath();
    return path;
}

// Each shape's geometry attributes; none for an element that is no shape.
const std::vector<QString>* geometry_names(QStringView tag) {
    static const std::map<QString, std::vector<QString>, std::less<>> kGeometry = {
        {u"path"_qs, {u"d"_qs}},
        {u"rect"_qs, {u"x"_qs, u"y"_qs, u"width"_qs, u"height"_qs, u"rx"_qs, u"ry"_qs}},
        {u"circle"_qs, {u"cx"_qs, u"cy"_qs, u"r"_qs}},
        {u"ellipse"_qs, {u"cx"_qs, u"cy"_qs, u"rx"_qs, u"ry"_qs}},
        {u"line"_qs, {u"x1"_qs, u"y1"_qs, u"x2"_qs, u"y2"_qs}},
        {u"polyline"_qs, {u"points"_qs}},
        {u"polygon"_qs, {u"points"_qs}},
    };
    auto it = kGeometry.find(tag);
    return it == kGeometry.end() ? nullptr : &it->second;
}

}  // namespace

}  // namespace ui::svg_painting

namespace ui {

struct PaintedSvg::Tree {
    Size intrinsic;
    QRectF view_box;
    svg_painting::Item root;
    std::map<QString, svg_painting::Gradient> gradients;
    std::map<QString, svg_painting::ClipShapes> clips;
};

}  // namespace ui

namespace ui::svg_painting {

namespace {

// Reads the document into a tree; every refusal ends the reading with nothing.
class Reader {
public:
    explicit Reader(std::string_view svg)
        : xml_(QByteArray::fromRawData(svg.data(), qsizetype(svg.size()))) {}

    std::optional<PaintedSvg::Tree> read() {
        PaintedSvg::Tree tree;
        if (!next_element() || xml_.name() != u"svg" || !root(tree)) return std::nullopt;
        if (!children(tree.root, 1, QTransform())) return std::nullopt;
        // Nothing may follow the root but comments and white space.
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            if (token == QXmlStreamReader::StartElement) return std::nullopt;
        }
        if (xml_.hasError()) return std::nullopt;
        for (const QString& id : used_gradients_)
            if (!gradients_.contains(id)) return std::nullopt;
        for (const QString& id : used_clips_)
            if (!clips_.contains(id)) return std::nullopt;
        tree.gradients = std::move(gradients_);
        tree.clips = std::move(clips_);
        return tree;
    }

private:
    // Moves to the next start element, or false at an end element, the end or anything refused
    // (a document type, which could define entities).
    bool next_element() {
        while (!xml_.atEnd()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::StartElement:
                return xml_.namespaceUri() == kSvgNamespace;
            case QXmlStreamReader::Characters:
                if (!xml_.isWhitespace()) return false;
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::StartDocument:
                break;
            default:
                return false;
            }
        }
        return false;
    }

    bool root(PaintedSvg::Tree& tree) {
        std::optional<double> width, height;
        std::optional<std::vector<double>> box;
        for (const auto& a : xml_.attributes()) {
            const QStringView name = a.qualifiedName();
            const QStringView value = a.value();
            if (name == u"width") width = number(value);
            else if (name == u"height") height = number(value);
            else if (name == u"viewBox") box = number_list(value);
            else if (name == u"version" || name == u"id" || name == u"class") continue;
            else if (!attribute(name, value, tree.root.style, tree.root)) return false;
            if ((name == u"width" && !width) || (name == u"height" && !height)) return false;
        }
        if (!box || box->size() != 4 || !((*box)[2] > 0) || !((*box)[3] > 0)) return false;
        // The root's own transform and opacity are not drawn here.
        if (!tree.root.transform.isIdentity() || tree.root.opacity != 1 || !tree.root.clip.isEmpty())
            return false;
        tree.view_box = QRectF((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
        if (width.has_value() != height.has_value()) return false;
        if (width && !(*width > 0 && *height > 0)) return false;
        tree.intrinsic = width ? Size{float(*width), float(*height)}
                               : Size{float((*box)[2]), float((*box)[3])};
        return true;
    }

    // A presentation attribute, noting the gradients it names; false for anything else.
    bool attribute(QStringView name, QStringView value, Style& style, Item& item) {
        if (name == u"clip-path") {
            auto id = url_id(value);
            if (!id) return false;
            item.clip = *id;
            used_clips_.insert(*id);
            return true;
        }
        if (!presentation(name, value, style, item)) return false;
        if (name == u"fill" && style.fill.kind == Paint::Kind::Gradient)
            used_gradients_.insert(style.fill.gradient);
        if (name == u"stroke" && style.stroke.kind == Paint::Kind::Gradient)
            used_gradients_.insert(style.stroke.gradient);
        return true;
    }

    // The children of the element just started, up to its end element.
    // `placed` is the parent's transform against the document's units.
    bool children(Item& parent, int depth, const QTransform& placed) {
        if (depth > kMaxDepth) return false;
        for (Next next = next_child(); next != Next::End; next = next_child()) {
            if (next == Next::Refused) return false;
            const QString tag = xml_.name().toString();
            if (tag == u"defs") {
                if (!xml_.attributes().isEmpty() || !definitions()) return false;
                continue;
            }
            if (tag == u"linearGradient" || tag == u"radialGradient" || tag == u"clipPath") {
                if (!definition(tag)) return false;
                continue;
            }
            if (tag == u"text") {
                if (!text(parent)) return false;
                continue;
            }
            const auto* shape_attributes = geometry_names(tag);
            if (tag != u"g" && shape_attributes == nullptr) return false;
            Item item;
            item.style = parent.style;
            Geometry geometry;
            for (const auto& a : xml_.attributes()) {
                const QStringView name = a.qualifiedName();
                const QStringView value = a.value();
                if (name == u"id" || name == u"class") continue;
                if (shape_attributes && std::ranges::find(*shape_attributes, name) !=
                                            shape_attributes->end()) {
                    if (name == u"d") {
                        geometry.path_data = value.toString();
                    } else if (name == u"points") {
                        geometry.points = value.toString();
                    } else {
                        auto v = number(value);
                        if (!v) return false;
                        geometry.numbers[name.toString()] = *v;
                    }
                    continue;
                }
                if (!attribute(name, value, item.style, item)) return false;
            }
            const QTransform here = item.transform * placed;
            const double scale = std::sqrt(std::abs(here.determinant()));
            if (!(scale <= kMaxScale && scale >= 1 / kMaxScale)) return false;
            if (shape_attributes == nullptr) {
                if (!children(item, depth + 1, here)) return false;
            } else {
                item.shape = shape_of(tag, geometry);
                // A shape holds no elements.
                if (!item.shape || next_child() != Next::End || !dashes_drawable(item))
                    return false;
            }
            parent.children.push_back(std::move(item));
        }
        return true;
    }

    enum class Next { Child, End, Refused };

    // Moves to the next element inside the current one, past comments, white space, titles and
    // descriptions: a child in the SVG namespace, the current element's end, or anything else.
    Next next_child() {
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            if (token == QXmlStreamReader::EndElement) return Next::End;
            if (token == QXmlStreamReader::Comment ||
                (token == QXmlStreamReader::Characters && xml_.isWhitespace()))
                continue;
            if (token != QXmlStreamReader::StartElement || xml_.namespaceUri() != kSvgNamespace)
                return Next::Refused;
            if (xml_.name() == u"title" || xml_.name() == u"desc") {
                xml_.skipCurrentElement();
                continue;
            }
            return Next::Child;
        }
        return Next::Refused;
    }

    bool definitions() {
        for (Next next = next_child(); next != Next::End; next = next_child()) {
            if (next == Next::Refused || !definition(xml_.name().toString())) return false;
        }
        return true;
    }

    bool definition(QStringView tag) {
        if (tag == u"linearGradient") return gradient(false);
        if (tag == u"radialGradient") return gradient(true);
        if (tag == u"clipPath") return clip_path();
        return false;
    }

    // Dashes are drawn along lines and smooth curves alone: where a dash turns a corner Qt's dasher
    // joins it off the full renderer's. A line of more dashes than the dasher draws is left too.
    static bool dashes_drawable(const Item& item) {
        const auto& dashes = item.style.dashes;
        if (dashes.empty() || !item.shape) return true;
        double period = 0;
        for (double d : dashes) period += d;
        return item.shape->length() / period <= kMaxDashes && !has_corner(*item.shape);
    }

    // Whether the path turns by more than a few degrees at any point of its outline, its closing
    // point included: a corner, not a curve.
    static bool has_corner(const QPainterPath& path) {
        constexpr double kCornerRadians = 25 * std::numbers::pi / 180;
        constexpr double kFine = 64;  // curves flattened to a 128th of a unit, so they turn slowly
        for (QPolygonF polygon : path.toSubpathPolygons(QTransform::fromScale(kFine, kFine))) {
            const bool closed = polygon.size() > 2 && polygon.isClosed();
            polygon.erase(std::unique(polygon.begin(), polygon.end()), polygon.end());
            if (closed && polygon.size() > 1 && polygon.front() == polygon.back()) polygon.pop_back();
            const qsizetype n = polygon.size();
            if (n < 3) continue;
            for (qsizetype i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
                const QPointF a = polygon[(i + n - 1) % n], b = polygon[i], c = polygon[(i + 1) % n];
                const double turn = std::abs(std::remainder(
                    std::atan2(c.y() - b.y(), c.x() - b.x()) - std::atan2(b.y() - a.y(), b.x() - a.x()),
                    2 * std::numbers::pi));
                if (turn > kCornerRadians) return true;
            }
        }
        return false;
    }

    bool gradient(bool radial) {
        Gradient g;
        g.radial = radial;
        QString id;
        std::map<QString, double> ends;
        static const std::set<QString> kLinearEnds = {u"x1"_qs, u"y1"_qs, u"x2"_qs, u"y2"_qs};
        static const std::set<QString> kRadialEnds = {u"cx"_qs, u"cy"_qs, u"r"_qs, u"fx"_qs,
                                                      u"fy"_qs};
        const auto& end_names = radial ? kRadialEnds : kLinearEnds;
        for (const auto& a : xml_.attributes()) {
            const QStringView name = a.qualifiedName();
            if (name == u"id") {
                id = a.value().toString();
            } else if (name == u"gradientUnits") {
                if (a.value() == u"userSpaceOnUse") g.bounding_box_units = false;
                else if (a.value() != u"objectBoundingBox") return false;
            } else if (end_names.contains(name.toString())) {
                auto v = fraction_or_number(a.value());
                if (!v) return false;
                ends[name.toString()] = *v;
            } else {
                return false;
            }
        }
        // Percentages in user space would need the viewport: only numbers there.
        if (!g.bounding_box_units) {
            for (const auto& a : xml_.attributes())
                if (a.value().endsWith(u'%')) return false;
        }
        auto end = [&](const char16_t* name, double otherwise) {
            auto it = ends.find(QString::fromUtf16(name));
            return it == ends.end() ? otherwise : it->second;
        };
        if (radial) {
            g.centre = {end(u"cx", 0.5), end(u"cy", 0.5)};
            g.radius = end(u"r", 0.5);
            g.focal = {end(u"fx", g.centre.x()), end(u"fy", g.centre.y())};
            // A circle of nothing paints one colour, and a focal point on or past the circle is
            // moved by rules of its own: both are left to the full renderer.
            const QPointF off = g.focal - g.centre;
            if (!(g.radius > 0) || std::hypot(off.x(), off.y()) >= g.radius) return false;
        } else {
            g.from = {end(u"x1", 0), end(u"y1", 0)};
            g.to = {end(u"x2", 1), end(u"y2", 0)};
        }
        double last = 0;
        for (Next next = next_child(); next != Next::End; next = next_child()) {
            if (next == Next::Refused || xml_.name() != u"stop") return false;
            double offset = 0;
            QColor c = Qt::black;
            double opacity = 1;
            for (const auto& a : xml_.attributes()) {
                const QStringView name = a.qualifiedName();
                if (name == u"offset") {
                    auto v = unit_interval(a.value());
                    if (!v) return false;
                    offset = *v;
                } else if (name == u"stop-color") {
                    auto v = colour(a.value());
                    if (!v) return false;
                    c = *v;
                } else if (name == u"stop-opacity") {
                    auto v = unit_interval(a.value());
                    if (!v) return false;
                    opacity = *v;
                } else if (name != u"id") {
                    return false;
                }
            }
            // Stops at one offset make a hard edge, which Qt's gradients do not keep.
            if (!g.stops.empty() && offset <= last) return false;
            last = offset;
            c.setAlphaF(float(c.alphaF() * opacity));
            g.stops.push_back({offset, c});
            if (next_child() != Next::End) return false;
        }
        if (id.isEmpty() || gradients_.contains(id) || g.stops.empty()) return false;
        gradients_[id] = std::move(g);
        return true;
    }

    // A clip path in the user space of what refers to it, made of shapes alone.
    bool clip_path() {
        QString id;
        for (const auto& a : xml_.attributes()) {
            const QStringView name = a.qualifiedName();
            if (name == u"id") id = a.value().toString();
            else if (name == u"clipPathUnits" && a.value() == u"userSpaceOnUse") continue;
            else return false;
        }
        if (id.isEmpty() || clips_.contains(id) || gradients_.contains(id)) return false;
        ClipShapes shapes;
        for (Next next = next_child(); next != Next::End; next = next_child()) {
            if (next == Next::Refused) return false;
            const QString tag = xml_.name().toString();
            const auto* shape_attributes = geometry_names(tag);
            if (shape_attributes == nullptr) return false;
            Geometry geometry;
            QTransform transform;
            Qt::FillRule rule = Qt::WindingFill;
            for (const auto& a : xml_.attributes()) {
                const QStringView name = a.qualifiedName();
                const QStringView value = a.value();
                if (std::ranges::find(*shape_attributes, name) != shape_attributes->end()) {
                    if (name == u"d") geometry.path_data = value.toString();
                    else if (name == u"points") geometry.points = value.toString();
                    else if (auto v = number(value)) geometry.numbers[name.toString()] = *v;
                    else return false;
                } else if (name == u"transform") {
                    auto t = transform_list(value);
                    if (!t) return false;
                    transform = *t;
                } else if (name == u"clip-rule") {
                    if (value.trimmed() == u"evenodd") rule = Qt::OddEvenFill;
                    else if (value.trimmed() != u"nonzero") return false;
                } else if (name != u"id" && name != u"class") {
                    return false;
                }
            }
            auto shape = shape_of(tag, geometry);
            if (!shape || next_child() != Next::End) return false;
            QPainterPath placed = transform.map(*shape);
            placed.setFillRule(rule);
            shapes.push_back(std::move(placed));
        }
        clips_[id] = std::move(shapes);
        return true;
    }

    // A <text> of one run: its letters become outlines placed at its baseline.
    bool text(Item& parent) {
        Item item;
        item.style = parent.style;
        double x = 0, y = 0;
        QStringView families, weight, font_style, anchor;
        std::optional<double> size;
        for (const auto& a : xml_.attributes()) {
            const QStringView name = a.qualifiedName();
            const QStringView value = a.value();
            if (name == u"x" || name == u"y") {
                auto v = number(value);
                if (!v) return false;
                (name == u"x" ? x : y) = *v;
            } else if (name == u"font-family") {
                families = value;
            } else if (name == u"font-size") {
                size = value.contains(u'%') ? std::nullopt : number(value);
                if (!size || !(*size > 0)) return false;
            } else if (name == u"font-weight") {
                weight = value;
            } else if (name == u"font-style") {
                font_style = value;
            } else if (name == u"text-anchor") {
                anchor = value.trimmed();
                if (anchor != u"start" && anchor != u"middle" && anchor != u"end") return false;
            } else if (name != u"id" && name != u"class" &&
                       !attribute(name, value, item.style, item)) {
                return false;
            }
        }
        // Without a family and a size of its own the text would take the renderer's defaults.
        if (families.isEmpty() || !size) return false;
        if (item.style.fill.kind == Paint::Kind::Gradient ||
            item.style.stroke.kind == Paint::Kind::Gradient)
            return false;
        auto font = text_font(families, weight, font_style);
        if (!font) return false;
        QString raw;
        while (true) {
            const auto token = xml_.readNext();
            if (token == QXmlStreamReader::EndElement) break;
            if (token == QXmlStreamReader::Characters) raw += xml_.text();
            else if (token != QXmlStreamReader::Comment) return false;
        }
        const QString letters = collapsed_text(raw);
        // A letter from a fallback font may come from another face than the full renderer's
        // fallback picks: such text is left to it.
        const QRawFont primary = QRawFont::fromFont(*font);
        for (char32_t c : letters.toUcs4())
            if (!primary.supportsCharacter(c)) return false;
        const double scale = *size / kTextShapingPixels;
        double start = x;
        if (anchor == u"middle" || anchor == u"end") {
            const double advance = QFontMetricsF(*font).horizontalAdvance(letters) * scale;
            start -= anchor == u"middle" ? advance / 2 : advance;
        }
        QPainterPath outlines;
        outlines.addText(QPointF(0, 0), *font, letters);
        item.shape = QTransform(scale, 0, 0, scale, start, y).map(outlines);
        if (!dashes_drawable(item)) return false;
        parent.children.push_back(std::move(item));
        return true;
    }

    QXmlStreamReader xml_;
    std::map<QString, Gradient> gradients_;
    std::set<QString> used_gradients_;
    std::map<QString, ClipShapes> clips_;
    std::set<QString> used_clips_;
};

bool drawn_in_layer(const Item& item) { return item.opacity < 1 || !item.clip.isEmpty(); }

int layers_needed(const Item& item) {
    int deepest = 0;
    for (const auto& child : item.children) deepest = std::max(deepest, layers_needed(child));
    return deepest + (drawn_in_layer(item) ? 1 : 0);
}

class Drawer {
public:
    explicit Drawer(const PaintedSvg::Tree& tree) : tree_(tree) {}

    void item(QPainter& p, const Item& it) const {
        if (it.opacity <= 0) return;
        p.save();
        p.setTransform(it.transform, true);
        if (drawn_in_layer(it)) {
            // A group or shape with an opacity or a clip path is drawn whole, then cut and made
            // see-through as one.
            const QImage* device = static_cast<const QImage*>(p.device());
            QImage layer(device->size(), QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(device->devicePixelRatio());
            layer.fill(Qt::transparent);
            {
                QPainter lp(&layer);
                lp.setRenderHint(QPainter::Antialiasing);
                lp.setWorldTransform(p.worldTransform());
                if (p.hasClipping()) lp.setClipPath(p.clipPath());
                contents(lp, it);
            }
            if (!it.clip.isEmpty()) cut_to_clip(layer, p.worldTransform(), tree_.clips.at(it.clip));
            p.resetTransform();
            p.setOpacity(p.opacity() * it.opacity);
            p.drawImage(QPointF(0, 0), layer);
        } else {
            contents(p, it);
        }
        p.restore();
    }

private:
    // Keeps what lies inside the clip's shapes, with their edges antialiased as the full renderer
    // draws them (Qt's own clipping by a path has hard edges).
    static void cut_to_clip(QImage& layer, const QTransform& placed, const ClipShapes& shapes) {
        QImage mask(layer.size(), QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(layer.devicePixelRatio());
        mask.fill(Qt::transparent);
        {
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.setWorldTransform(placed);
            for (const QPainterPath& shape : shapes) mp.fillPath(shape, Qt::black);
        }
        QPainter lp(&layer);
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.drawImage(QPointF(0, 0), mask);
    }

    // The path as lines within `tolerance` of its curves. Qt's dasher measures a curve along a
    // coarse flattening of its own, which moves every dash along it off the full renderer's.
    static QPainterPath flattened(const QPainterPath& path, double tolerance) {
        // Qt flattens to half a unit of the space it is handed.
        const double fine = 0.5 / tolerance;
        QPainterPath out;
        out.setFillRule(path.fillRule());
        const QTransform back = QTransform::fromScale(1 / fine, 1 / fine);
        for (const QPolygonF& polygon : path.toSubpathPolygons(QTransform::fromScale(fine, fine))) {
            const QPolygonF placed = back.map(polygon);
            const bool closed = placed.size() > 2 && placed.isClosed();
            out.moveTo(placed.front());
            for (qsizetype i = 1; i < placed.size() - (closed ? 1 : 0); ++i) out.lineTo(placed[i]);
            if (closed) out.closeSubpath();
        }
        return out;
    }

    void contents(QPainter& p, const Item& it) const {
        if (!it.shape) {
            for (const auto& child : it.children) item(p, child);
            return;
        }
        const Style& s = it.style;
        QPainterPath path = *it.shape;
        path.setFillRule(s.fill_rule);
        const QRectF box = path.boundingRect();
        if (auto brush = brush_of(s.fill, s.fill_opacity, box)) p.fillPath(path, *brush);
        if (s.stroke_width > 0) {
            if (auto brush = brush_of(s.stroke, s.stroke_opacity, box)) {
                // The outline is made here rather than by the pen, whose curves are flattened to a
                // quarter pixel: edges of round shapes then fall a few levels off librsvg's, which
                // flattens to a tenth.
                QPainterPathStroker stroker;
                stroker.setWidth(s.stroke_width);
                stroker.setCapStyle(s.cap);
                stroker.setJoinStyle(s.join);
                // Qt measures the limit from the line's middle, in pen widths; SVG from its inner
                // edge.
                stroker.setMiterLimit(s.miter_limit / 2);
                const QTransform& device = p.worldTransform();
                const double scale = std::sqrt(std::abs(device.determinant()));
                stroker.setCurveThreshold(scale > 0 ? kFlatness / scale : kFlatness);
                if (!s.dashes.empty()) {
                    // Qt measures dashes in pen widths.
                    QList<qreal> pattern;
                    for (double d : s.dashes) pattern.push_back(d / s.stroke_width);
                    stroker.setDashPattern(pattern);
                }
                QPainterPath outline = stroker.createStroke(
                    s.dashes.empty() ? path : flattened(path, kFlatness / (scale > 0 ? scale : 1)));
                outline.setFillRule(Qt::WindingFill);
                p.fillPath(outline, *brush);
            }
        }
    }

    std::optional<QBrush> brush_of(const Paint& paint, double opacity, const QRectF& box) const {
        if (paint.kind == Paint::Kind::None) return std::nullopt;
        if (paint.kind == Paint::Kind::Colour) {
            QColor c = paint.colour;
            c.setAlphaF(float(c.alphaF() * opacity));
            return QBrush(c);
        }
        const Gradient& g = tree_.gradients.at(paint.gradient);
        // A box without area has no gradient space: the part is not drawn.
        if (g.bounding_box_units && (box.width() <= 0 || box.height() <= 0)) return std::nullopt;
        QGradientStops stops = g.stops;
        for (auto& stop : stops) stop.second.setAlphaF(float(stop.second.alphaF() * opacity));
        auto brush_from = [&](QGradient&& gradient) {
            gradient.setStops(stops);
            gradient.setInterpolationMode(QGradient::ComponentInterpolation);
            return QBrush(gradient);
        };
        QBrush brush = g.radial ? brush_from(QRadialGradient(g.centre, g.radius, g.focal))
                                : brush_from(QLinearGradient(g.from, g.to));
        if (g.bounding_box_units)
            brush.setTransform(QTransform(box.width(), 0, 0, box.height(), box.x(), box.y()));
        return brush;
    }

    const PaintedSvg::Tree& tree_;
};

}  // namespace

}  // namespace ui::svg_painting

namespace ui {

std::optional<PaintedSvg> PaintedSvg::read(std::string_view svg) {
    auto tree = svg_painting::Reader(svg).read();
    if (!tree || svg_painting::layers_needed(tree->root) > svg_painting::kMaxLayers) return std::nullopt;
    return PaintedSvg(std::make_shared<const Tree>(std::move(*tree)));
}

Size PaintedSvg::intrinsic_size() const { return tree_->intrinsic; }

void PaintedSvg::draw(QImage& target, double scale_x, double scale_y,
                      const QRectF& viewport) const {
    const QRectF& box = tree_->view_box;
    const double fit = std::min(viewport.width() / box.width(), viewport.height() / box.height());
    if (!(fit > 0) || !std::isfinite(fit)) return;
    // An image keeps the engine that painted it, with its scratch buffers grown to the longest
    // path it filled, for as long as the image lives, and a drawn picture is kept for the
    // session: painted through an image over the same pixels, the engine goes with the drawing.
    QImage over(target.bits(), target.width(), target.height(), target.bytesPerLine(),
                target.format());
    over.setDevicePixelRatio(target.devicePixelRatio());
    over.setColorSpace(target.colorSpace());
    QPainter p(&over);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale_x, scale_y);
    p.setClipRect(viewport);
    p.translate(viewport.x() + (viewport.width() - box.width() * fit) / 2,
                viewport.y() + (viewport.height() - box.height() * fit) / 2);
    p.scale(fit, fit);
    p.translate(-box.x(), -box.y());
    svg_painting::Drawer(*tree_).item(p, tree_->root);
}

}  // namespace ui
