#include "ui/text.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace ui {

namespace {

constexpr const char* kSans = "Noto Sans";
constexpr const char* kMono = "DejaVu Sans Mono";
constexpr const char* kSerif = "Noto Serif";

bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
    return s;
}

}  // namespace

QString map_font_family(std::string_view family) {
    // The first name of a CSS family list decides.
    std::string_view first = trim_quotes(family.substr(0, family.find(',')));
    if (first.empty()) return kSans;
    static const struct {
        const char* name;
        const char* installed;
    } table[] = {
        {"system-ui", kSans},      {"-apple-system", kSans},  {"BlinkMacSystemFont", kSans}, {"sans-serif", kSans},
        {"Inter", kSans},          {"SF Pro", kSans},         {"SF Pro Text", kSans},        {"SF Pro Display", kSans},
        {"Helvetica", kSans},      {"Helvetica Neue", kSans}, {"Arial", kSans},              {"Segoe UI", kSans},
        {"Roboto", kSans},         {"ui-sans-serif", kSans},  {"monospace", kMono},          {"ui-monospace", kMono},
        {"SF Mono", kMono},        {"Menlo", kMono},          {"Monaco", kMono},             {"Consolas", kMono},
        {"JetBrains Mono", kMono}, {"Fira Code", kMono},      {"Courier New", kMono},        {"serif", kSerif},
        {"ui-serif", kSerif},      {"Georgia", kSerif},       {"Times New Roman", kSerif},   {"New York", kSerif},
    };
    for (const auto& row : table)
        if (equals_ci(first, row.name)) return row.installed;
    return QString::fromUtf8(first.data(), qsizetype(first.size()));
}

QFont font_for(const TextStyle& style) {
    QFont f;
    f.setFamilies({map_font_family(style.family), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji"),
                   QStringLiteral("DejaVu Sans")});
    f.setPixelSize(std::max(1, int(std::lround(style.size))));
    if (std::abs(style.size - std::round(style.size)) > 0.01f) f.setPointSizeF(style.size * 72.0 / 96.0);
    f.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    f.setItalic(style.italic);
    if (style.letter_spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, style.letter_spacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

float line_height_px(const TextStyle& style) {
    switch (style.line_height.kind) {
    case LineHeightKind::Px: return style.line_height.value;
    case LineHeightKind::Multiple: return style.line_height.value * style.size;
    case LineHeightKind::Normal: break;
    }
    QFontMetricsF fm(font_for(style));
    return float(fm.ascent() + fm.descent() + fm.leading());
}

namespace {

struct Laid {
    std::unique_ptr<QTextLayout> layout;
    float line_height = 0;
    int lines = 0;
    float width = 0;
};

QString joined(const std::vector<TextRun>& runs) {
    QString s;
    for (const auto& r : runs) s += QString::fromUtf8(r.text.data(), qsizetype(r.text.size()));
    return s;
}

// Lays the runs out as one paragraph; explicit newlines break lines.
Laid lay_out(const std::vector<TextRun>& runs, const TextStyle& style, float max_width) {
    Laid out;
    QString text = joined(runs);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.layout = std::make_unique<QTextLayout>(text, font_for(style));
    QTextOption opt;
    opt.setWrapMode(style.nowrap ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (!style.nowrap && max_width <= 0) opt.setWrapMode(QTextOption::WordWrap);
    out.layout->setTextOption(opt);
    QList<QTextLayout::FormatRange> formats;
    int pos = 0;
    for (const auto& r : runs) {
        int len = int(QString::fromUtf8(r.text.data(), qsizetype(r.text.size())).size());
        if (!r.style.empty()) {
            TextStyle rs = style;
            r.style.apply_to(rs);
            QTextCharFormat fmt;
            fmt.setFont(font_for(rs));
            fmt.setForeground(QColor(rs.color.r, rs.color.g, rs.color.b, rs.color.a));
            formats.push_back({pos, len, fmt});
        }
        pos += len;
    }
    out.layout->setFormats(formats);
    out.line_height = line_height_px(style);
    QFontMetricsF fm(font_for(style));
    float natural = float(fm.ascent() + fm.descent());
    out.layout->beginLayout();
    float y = 0;
    while (true) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(style.nowrap || std::isinf(max_width) ? 1e7 : std::max(0.f, max_width));
        // Half-leading above the line, as CSS centres the glyphs in the line box.
        line.setPosition(QPointF(0, y + (out.line_height - natural) / 2));
        out.width = std::max(out.width, float(line.naturalTextWidth()));
        y += out.line_height;
        ++out.lines;
    }
    out.layout->endLayout();
    return out;
}

}  // namespace

Size QtTextMeasurer::measure(const std::vector<TextRun>& runs, const TextStyle& style, float max_width) {
    // The key holds the text and the raw bytes of every field that changes the result.
    std::string key;
    auto put = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (const auto& r : runs) {
        put(r.text.size());
        key += r.text;
        const TextRefinement& rs = r.style;
        put(rs.size.value_or(-1.f));
        put(rs.weight.value_or(-1));
        put(char(rs.italic ? 1 + *rs.italic : 0));
        put(rs.letter_spacing.value_or(-1.f));
        if (rs.family) key += *rs.family;
        key += '\0';
    }
    key += style.family;
    key += '\0';
    put(style.size);
    put(style.weight);
    put(style.italic);
    put(style.line_height.kind);
    put(style.line_height.value);
    put(style.letter_spacing);
    put(style.nowrap);
    put(style.line_clamp);
    put(max_width);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    Laid l = lay_out(runs, style, max_width);
    int lines = style.line_clamp > 0 ? std::min(l.lines, style.line_clamp) : l.lines;
    Size s{std::ceil(l.width * 64) / 64, float(std::max(lines, 1)) * l.line_height};
    if (cache_.size() > 20000) cache_.clear();  // bounded: pages change, old texts do not come back
    cache_.emplace(std::move(key), s);
    return s;
}

QtTextMeasurer& shared_text_measurer() {
    static QtTextMeasurer m;
    return m;
}

void draw_text(QPainter& p, const std::vector<TextRun>& runs, const TextStyle& style, const Rect& rect) {
    Laid l = lay_out(runs, style, rect.width);
    QColor color(style.color.r, style.color.g, style.color.b, style.color.a);
    p.save();
    p.setPen(color);
    int lines = style.line_clamp > 0 ? std::min(l.lines, style.line_clamp) : l.lines;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = l.layout->lineAt(i);
        bool last_visible = i == lines - 1;
        bool cut = (style.ellipsis && line.naturalTextWidth() > rect.width + 0.5) || (last_visible && lines < l.lines);
        float x = rect.x;
        float w = float(line.naturalTextWidth());
        if (style.align == TextAlign::Center) x += std::max(0.f, (rect.width - w) / 2);
        else if (style.align == TextAlign::Right) x += std::max(0.f, rect.width - w);
        if (cut) {
            // Elide by rendered width: the rest of the text from this line on, cut at the box edge.
            QString rest = l.layout->text().mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            QFont f = font_for(style);
            QFontMetricsF fm(f);
            QString shown = fm.elidedText(rest, Qt::ElideRight, rect.width);
            p.setFont(f);
            p.drawText(QPointF(rect.x, rect.y + line.y() + line.ascent()), shown);
            continue;
        }
        line.draw(&p, QPointF(x - line.x(), rect.y));
    }
    p.restore();
}

}  // namespace ui
