#include "ui/svg/svg_text_path.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QTransform>
#include <QXmlStreamReader>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "core/decimal_text.hpp"
#include "core/xml_text.hpp"

namespace ui {
namespace {

constexpr double kDefaultFontSize = 16;
// Each laid-out character becomes an element of its own, about a hundred times its size; past
// this many in one document the remaining texts on paths are left out, so a page's SVG cannot
// grow without bound.
constexpr std::size_t kMaxLaidOutCharacters = 16384;

struct Attribute {
    QString name;
    QString value;
};

// One <text> element holding a <textPath>: its place in the document and what lays it out.
struct PathText {
    qsizetype start = 0;
    qsizetype end = 0;
    std::vector<Attribute> text_attrs;
    std::vector<Attribute> path_attrs;
    QString content;
};

std::vector<Attribute> attributes_of(const QXmlStreamReader& reader) {
    std::vector<Attribute> out;
    for (const auto& a : reader.attributes())
        out.push_back({a.qualifiedName().toString(), a.value().toString()});
    return out;
}

std::optional<QString> find(const std::vector<Attribute>& attrs, QStringView name) {
    for (const auto& a : attrs)
        if (a.name == name) return a.value;
    return std::nullopt;
}

// The number at the start of the text (an attribute list's first value), with its unit suffix.
std::optional<double> leading_number(QStringView text, QString* unit = nullptr) {
    std::string s = text.trimmed().toString().toStdString();
    std::size_t at = s.starts_with('+') ? 1 : 0;
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data() + at, s.data() + s.size(), v);
    if (ec != std::errc()) return std::nullopt;
    if (unit)
        *unit =
            QString::fromStdString(std::string(ptr, static_cast<const char*>(s.data() + s.size())))
                .trimmed();
    return v;
}

// Coordinates and radii beyond this are clamped to it: far past any drawing, small enough that
// measuring the path stays quick.
constexpr double kMaxPathCoordinate = 1e5;

// Path data reading: numbers and one-character flags between commas and whitespace.
class PathDataReader {
public:
    explicit PathDataReader(std::string_view d) : d_(d) {}

    void skip_separators() {
        while (pos_ < d_.size() &&
               (std::isspace(static_cast<unsigned char>(d_[pos_])) || d_[pos_] == ','))
            ++pos_;
    }
    bool at_end() {
        skip_separators();
        return pos_ >= d_.size();
    }
    bool at_number() {
        skip_separators();
        if (pos_ >= d_.size()) return false;
        char c = d_[pos_];
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    }
    char command() { return d_[pos_++]; }
    std::optional<double> number() {
        if (!at_number()) return std::nullopt;
        if (d_[pos_] == '+') ++pos_;
        double v = 0;
        auto [ptr, ec] = std::from_chars(d_.data() + pos_, d_.data() + d_.size(), v);
        if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
        pos_ = std::size_t(ptr - d_.data());
        // Flattening an arc or curve costs with its size: an arc of radius 3e37 never finished.
        return std::clamp(v, -kMaxPathCoordinate, kMaxPathCoordinate);
    }
    std::optional<bool> flag() {
        skip_separators();
        if (pos_ >= d_.size() || (d_[pos_] != '0' && d_[pos_] != '1')) return std::nullopt;
        return d_[pos_++] == '1';
    }

private:
    std::string_view d_;
    std::size_t pos_ = 0;
};

double angle_between(double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

// An elliptical arc from the current point, converted from endpoint to centre form (SVG 1.1
// implementation notes F.6.5) and drawn with QPainterPath::arcTo, whose angles run the other way
// round because its y axis points up.
void arc_to(QPainterPath& path, double rx, double ry, double rotation_deg, bool large, bool sweep,
            double x2, double y2) {
    const QPointF from = path.currentPosition();
    const double x1 = from.x(), y1 = from.y();
    if (x1 == x2 && y1 == y2) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(x2, y2);
        return;
    }
    const double phi = rotation_deg * std::numbers::pi / 180;
    const double c = std::cos(phi), s = std::sin(phi);
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double x1p = c * dx + s * dy, y1p = -s * dx + c * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (x1 + x2) / 2;
    const double cy = s * cxp + c * cyp + (y1 + y2) / 2;
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double theta1 = angle_between(1, 0, ux, uy);
    double delta = std::fmod(angle_between(ux, uy, vx, vy), 2 * std::numbers::pi);
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;

    const double start_deg = -theta1 * 180 / std::numbers::pi;
    const double sweep_deg = -delta * 180 / std::numbers::pi;
    // The arc is drawn about the origin, then turned and moved into place. It starts where Qt
    // computes its start, so no line of rounding-error length (whose butt cap would point any
    // way) comes before it.
    QPainterPath local;
    const QRectF ellipse(-rx, -ry, 2 * rx, 2 * ry);
    local.arcMoveTo(ellipse, start_deg);
    local.arcTo(ellipse, start_deg, sweep_deg);
    QTransform t;
    t.translate(cx, cy);
    t.rotate(rotation_deg);
    // Element by element after the turned arc's opening move, which the current point already
    // is (to rounding): joining the paths would drop a move that starts this subpath and draw a
    // line from the previous one.
    const QPainterPath turned = t.map(local);
    for (int i = 1; i < turned.elementCount(); ++i) {
        const QPainterPath::Element e = turned.elementAt(i);
        if (e.isCurveTo() && i + 2 < turned.elementCount()) {
            path.cubicTo(e, turned.elementAt(i + 1), turned.elementAt(i + 2));
            i += 2;
        } else {
            path.lineTo(e);
        }
    }
}

QString collapse_whitespace(const QString& text) {
    // SVG's default xml:space: newlines go, tabs become spaces, the ends are trimmed and runs of
    // spaces collapse.
    QString out;
    bool last_space = true;
    for (QChar ch : text) {
        if (ch == u'\n' || ch == u'\r') continue;
        if (ch == u'\t') ch = u' ';
        if (ch == u' ') {
            if (last_space) continue;
            last_space = true;
        } else {
            last_space = false;
        }
        out += ch;
    }
    if (out.endsWith(u' ')) out.chop(1);
    return out;
}

QFont font_for(const std::vector<Attribute>& attrs) {
    QFont font;
    QStringList families;
    if (auto list = find(attrs, u"font-family")) {
        for (const auto& part : list->split(u',')) {
            QString name = part.trimmed();
            if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\''))
                name = name.mid(1, name.size() - 2);
            if (name == u"monospace") font.setStyleHint(QFont::Monospace);
            if (name == u"serif") font.setStyleHint(QFont::Serif);
            if (name == u"sans-serif") font.setStyleHint(QFont::SansSerif);
            if (!name.isEmpty()) families << name;
        }
    }
    if (!families.isEmpty()) font.setFamilies(families);
    double size = kDefaultFontSize;
    if (auto text = find(attrs, u"font-size"))
        if (auto v = leading_number(*text); v && *v > 0) size = *v;
    font.setPixelSize(std::max(1, int(std::lround(size))));
    if (auto weight = find(attrs, u"font-weight")) {
        if (*weight == u"bold")
            font.setWeight(QFont::Bold);
        else if (auto v = leading_number(*weight))
            font.setWeight(QFont::Weight(std::clamp(int(*v), 1, 1000)));
    }
    return font;
}

double font_size_of(const std::vector<Attribute>& attrs) {
    if (auto text = find(attrs, u"font-size"))
        if (auto v = leading_number(*text); v && *v > 0) return *v;
    return kDefaultFontSize;
}

// Advances in px at the text's own size. Fonts are measured at a whole pixel size and scaled,
// since QFont takes whole pixel sizes; without an application object (no font database) a
// monospace estimate of 0.6 em stands in.
std::vector<double> advances_of(const std::vector<QString>& chars,
                                const std::vector<Attribute>& attrs) {
    const double size = font_size_of(attrs);
    std::vector<double> out;
    if (!QGuiApplication::instance()) {
        for (std::size_t i = 0; i < chars.size(); ++i) out.push_back(0.6 * size);
        return out;
    }
    QFont font = font_for(attrs);
    font.setPixelSize(100);
    QFontMetricsF metrics(font);
    for (const auto& ch : chars) out.push_back(metrics.horizontalAdvance(ch) * size / 100);
    return out;
}

std::vector<QString> characters_of(const QString& text) {
    std::vector<QString> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.push_back(text.mid(i, 2));
            ++i;
        } else {
            out.push_back(QString(text[i]));
        }
    }
    return out;
}

QString escaped(const QString& text) {
    return QString::fromStdString(core::escape_xml(text.toStdString()));
}

QString number_text(double v) {
    return QString::fromStdString(core::fixed(v, 3));
}

bool is_positional(QStringView name) {
    static const QStringList kLaidOut = {u"x"_qs,         u"y"_qs,          u"dx"_qs,
                                         u"dy"_qs,        u"rotate"_qs,     u"text-anchor"_qs,
                                         u"transform"_qs, u"textLength"_qs, u"lengthAdjust"_qs};
    return kLaidOut.contains(name);
}

bool is_path_control(QStringView name) {
    static const QStringList kControls = {u"href"_qs,   u"xlink:href"_qs,  u"startOffset"_qs,
                                          u"method"_qs, u"spacing"_qs,     u"side"_qs,
                                          u"path"_qs,   u"text-anchor"_qs, u"id"_qs};
    return kControls.contains(name);
}

// The per-character <text> elements standing in for one text on a path; empty when its path is
// missing or unreadable.
QString lay_out(const PathText& text, const std::map<QString, QString>& paths) {
    auto href = find(text.path_attrs, u"href");
    if (!href) href = find(text.path_attrs, u"xlink:href");
    if (!href || !href->startsWith(u'#')) return {};
    auto it = paths.find(href->mid(1));
    if (it == paths.end()) return {};
    auto path = read_path_data(it->second.toStdString());
    if (!path) return {};
    const double length = path->length();
    if (length <= 0) return {};

    std::vector<Attribute> style;
    for (const auto& a : text.text_attrs)
        if (!is_positional(a.name)) style.push_back(a);
    for (const auto& a : text.path_attrs)
        if (!is_path_control(a.name) && !is_positional(a.name)) style.push_back(a);

    const auto chars = characters_of(collapse_whitespace(text.content));
    const auto advances = advances_of(chars, style);
    double total = 0;
    for (double a : advances) total += a;

    double offset = 0;
    if (auto start = find(text.path_attrs, u"startOffset")) {
        QString unit;
        if (auto v = leading_number(*start, &unit)) offset = unit == u"%" ? *v / 100 * length : *v;
    }
    QString anchor = find(text.path_attrs, u"text-anchor")
                         .value_or(find(text.text_attrs, u"text-anchor").value_or(u"start"_qs));
    if (anchor == u"middle") offset -= total / 2;
    if (anchor == u"end") offset -= total;
    const double dy = find(text.text_attrs, u"dy")
                          .and_then([](const QString& v) { return leading_number(v); })
                          .value_or(0);
    const QString outer_transform = find(text.text_attrs, u"transform").value_or(QString());

    QString style_text;
    for (const auto& a : style)
        style_text += QChar(u' ') + a.name + QStringLiteral("=\"") + escaped(a.value) + QChar(u'"');

    QString out;
    double along = offset;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const double middle = along + advances[i] / 2;
        along += advances[i];
        if (middle < 0 || middle > length || chars[i] == QStringLiteral(" ")) continue;
        const double t = path->percentAtLength(middle);
        const QPointF at = path->pointAtPercent(t);
        // Qt measures angles counter-clockwise with y up; SVG turns clockwise with y down.
        double angle = -path->angleAtPercent(t);
        if (angle <= -180) angle += 360;
        QString transform = outer_transform.isEmpty() ? QString() : outer_transform + QChar(u' ');
        transform += QStringLiteral("translate(") + number_text(at.x()) + QChar(u' ') +
                     number_text(at.y()) + QStringLiteral(") rotate(") + number_text(angle) +
                     QChar(u')');
        out += QStringLiteral("<text") + style_text + QStringLiteral(" x=\"0\" y=\"") +
               number_text(dy) + QStringLiteral("\" text-anchor=\"middle\" transform=\"") +
               transform + QStringLiteral("\">") + escaped(chars[i]) + QStringLiteral("</text>");
    }
    return out;
}

}  // namespace

namespace {

// Path data read into a path; with `absolute_only`, any command but M, L, C, A and Z is refused.
// Relative commands, shorthand curves and the line forms follow the path grammar: a move's
// further pairs are lines, a shorthand curve reflects the previous curve's last control point.
std::optional<QPainterPath> read_path(std::string_view d, bool absolute_only) {
    QPainterPath path;
    PathDataReader in(d);
    char command = 0;
    bool started = false;
    QPointF current, subpath_start, last_control;
    char previous = 0;  // the command that set last_control
    auto numbers = [&in](double* out, int count) {
        for (int i = 0; i < count; ++i) {
            auto read = in.number();
            if (!read) return false;
            out[i] = *read;
        }
        return true;
    };
    while (!in.at_end()) {
        if (!in.at_number()) {
            command = in.command();
            const char upper = char(std::toupper(static_cast<unsigned char>(command)));
            const std::string_view known = absolute_only ? "MLCAZ" : "MLHVCSQTAZmlhvcsqtaz";
            if (known.find(command) == std::string_view::npos) return std::nullopt;
            if (upper == 'Z') {
                if (!started) return std::nullopt;
                path.closeSubpath();
                current = subpath_start;
                previous = 'Z';
                command = 0;
                continue;
            }
        }
        if (command == 0) return std::nullopt;
        const char upper = char(std::toupper(static_cast<unsigned char>(command)));
        if (!started && upper != 'M') return std::nullopt;
        if (started && previous == 'Z' && upper != 'M') path.moveTo(current);
        const bool relative = command != upper;
        const QPointF base = relative ? current : QPointF();
        double v[7];
        switch (upper) {
        case 'M':
        case 'L':
        case 'T': {
            if (!numbers(v, 2)) return std::nullopt;
            const QPointF to = base + QPointF(v[0], v[1]);
            if (upper == 'M') {
                path.moveTo(to);
                subpath_start = to;
                started = true;
                // Each command's arguments may repeat; pairs after a move are lines.
                command = relative ? 'l' : 'L';
            } else if (upper == 'T') {
                const QPointF control =
                    previous == 'Q' ? 2 * current - last_control : current;
                path.quadTo(control, to);
                last_control = control;
            } else {
                path.lineTo(to);
            }
            current = to;
            break;
        }
        case 'H':
        case 'V': {
            if (!numbers(v, 1)) return std::nullopt;
            if (upper == 'H')
                current.setX((relative ? current.x() : 0) + v[0]);
            else
                current.setY((relative ? current.y() : 0) + v[0]);
            path.lineTo(current);
            break;
        }
        case 'C':
        case 'S': {
            const int count = upper == 'C' ? 6 : 4;
            if (!numbers(v, count)) return std::nullopt;
            const QPointF first = upper == 'C'                  ? base + QPointF(v[0], v[1])
                                  : previous == 'C'             ? 2 * current - last_control
                                                                : current;
            const QPointF second = base + QPointF(v[count - 4], v[count - 3]);
            const QPointF to = base + QPointF(v[count - 2], v[count - 1]);
            path.cubicTo(first, second, to);
            last_control = second;
            current = to;
            break;
        }
        case 'Q': {
            if (!numbers(v, 4)) return std::nullopt;
            const QPointF control = base + QPointF(v[0], v[1]);
            const QPointF to = base + QPointF(v[2], v[3]);
            path.quadTo(control, to);
            last_control = control;
            current = to;
            break;
        }
        default: {  // 'A'
            auto rx = in.number(), ry = in.number(), rotation = in.number();
            auto large = in.flag(), sweep = in.flag();
            auto x = in.number(), y = in.number();
            if (!rx || !ry || !rotation || !large || !sweep || !x || !y) return std::nullopt;
            const QPointF to = base + QPointF(*x, *y);
            arc_to(path, *rx, *ry, *rotation, *large, *sweep, to.x(), to.y());
            current = to;
            break;
        }
        }
        // Shorthand curves reflect only a curve of their own kind.
        previous = upper == 'C' || upper == 'S' ? 'C' : upper == 'Q' || upper == 'T' ? 'Q' : upper;
    }
    if (!started) return std::nullopt;
    return path;
}

}  // namespace

std::optional<QPainterPath> read_path_data(std::string_view d) { return read_path(d, true); }

std::optional<QPainterPath> read_svg_path_data(std::string_view d) { return read_path(d, false); }

std::optional<std::string> lay_out_text_on_paths(std::string_view svg) {
    if (svg.find("<textPath") == std::string_view::npos) return std::nullopt;
    const QString doc = QString::fromUtf8(svg.data(), qsizetype(svg.size()));
    QXmlStreamReader reader(doc);
    std::map<QString, QString> paths;
    std::vector<PathText> texts;
    std::optional<PathText> open;  // the <text> being read
    int depth_in_text = 0;
    int depth_in_path = 0;
    bool has_path = false;
    while (!reader.atEnd()) {
        const qsizetype before = reader.characterOffset();
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = reader.name();
            if (name == u"path") {
                auto attrs = reader.attributes();
                if (attrs.hasAttribute(QStringLiteral("id")) &&
                    attrs.hasAttribute(QStringLiteral("d")))
                    paths.emplace(attrs.value(QStringLiteral("id")).toString(),
                                  attrs.value(QStringLiteral("d")).toString());
            }
            if (open) {
                ++depth_in_text;
                if (depth_in_path > 0) {
                    ++depth_in_path;
                } else if (name == u"textPath" && !has_path) {
                    has_path = true;
                    depth_in_path = 1;
                    open->path_attrs = attributes_of(reader);
                }
            } else if (name == u"text") {
                open = PathText{};
                open->start = doc.indexOf(u'<', before);
                open->text_attrs = attributes_of(reader);
                depth_in_text = 0;
                depth_in_path = 0;
                has_path = false;
            }
        } else if (token == QXmlStreamReader::Characters && open && depth_in_path > 0) {
            open->content += reader.text();
        } else if (token == QXmlStreamReader::EndElement && open) {
            if (depth_in_path > 0) --depth_in_path;
            if (depth_in_text == 0) {
                open->end = reader.characterOffset();
                if (has_path) texts.push_back(std::move(*open));
                open.reset();
            } else {
                --depth_in_text;
            }
        }
    }
    if (reader.hasError() || texts.empty()) return std::nullopt;

    QString out;
    out.reserve(doc.size());
    qsizetype copied = 0;
    std::size_t characters = 0;
    for (const auto& text : texts) {
        out += QStringView(doc).mid(copied, text.start - copied);
        characters += std::size_t(text.content.size());
        if (characters <= kMaxLaidOutCharacters) out += lay_out(text, paths);
        copied = text.end;
    }
    out += QStringView(doc).mid(copied);
    return out.toStdString();
}

}  // namespace ui
