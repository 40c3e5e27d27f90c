#include "ui/text.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "ui/generic_fonts.hpp"
#include "ui/image.hpp"

namespace ui {

namespace {

constexpr auto kSans = GenericFamily::Sans;
constexpr auto kMono = GenericFamily::Monospace;
constexpr auto kSerif = GenericFamily::Serif;
constexpr auto kSystem = GenericFamily::SystemUi;

bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\''))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\''))
        s.remove_suffix(1);
    return s;
}

}  // namespace

QString map_font_family(std::string_view family) {
    // The first name of a CSS family list decides.
    std::string_view first = trim_quotes(family.substr(0, family.find(',')));
    if (first.empty()) return generic_family(kSans);
    // Generic names and the platform fonts pages name for them go to the desktop's choice.
    static const struct {
        const char* name;
        GenericFamily installed;
    } table[] = {
        {"system-ui", kSystem},    {"-apple-system", kSystem}, {"BlinkMacSystemFont", kSystem},
        {"sans-serif", kSans},     {"Inter", kSans},          {"SF Pro", kSans},
        {"SF Pro Text", kSans},    {"SF Pro Display", kSans}, {"Helvetica", kSans},
        {"Helvetica Neue", kSans}, {"Arial", kSans},          {"Segoe UI", kSans},
        {"Roboto", kSans},         {"ui-sans-serif", kSans},  {"monospace", kMono},
        {"ui-monospace", kMono},   {"SF Mono", kMono},        {"Menlo", kMono},
        {"Monaco", kMono},         {"Consolas", kMono},       {"JetBrains Mono", kMono},
        {"Fira Code", kMono},      {"Courier New", kMono},    {"serif", kSerif},
        {"ui-serif", kSerif},      {"Georgia", kSerif},       {"Times New Roman", kSerif},
        {"New York", kSerif},
    };
    for (const auto& row : table)
        if (equals_ci(first, row.name)) return generic_family(row.installed);
    return QString::fromUtf8(first.data(), qsizetype(first.size()));
}

QStringList font_families(const TextStyle& style) {
    return {map_font_family(style.family), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans")};
}

QFont font_for(const TextStyle& style) {
    QFont f;
    f.setFamilies(font_families(style));
    f.setPixelSize(std::max(1, int(std::lround(style.size))));
    if (std::abs(style.size - std::round(style.size)) > 0.01f)
        f.setPointSizeF(style.size * 72.0 / 96.0);
    f.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    f.setItalic(style.italic);
    if (style.letter_spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, style.letter_spacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {

// Browsers round a font's ascent, descent and line gap to whole pixels each; a line of
// `line-height: normal` is their sum, and fallback fonts used on the line can make it taller.
struct FontHeight {
    float ascent = 0, descent = 0;
};

FontHeight primary_height(const TextStyle& style) {
    QFontMetricsF fm(font_for(style));
    float gap = std::round(float(fm.leading()));
    return {std::round(float(fm.ascent())) + gap / 2, std::round(float(fm.descent())) + gap / 2};
}

}  // namespace

float line_height_px(const TextStyle& style) {
    switch (style.line_height.kind) {
        case LineHeightKind::Px:
            return style.line_height.value;
        case LineHeightKind::Multiple:
            return style.line_height.value * style.size;
        case LineHeightKind::Normal:
            break;
    }
    FontHeight h = primary_height(style);
    return h.ascent + h.descent;
}

namespace {

bool g_paint_caches = true;

struct Laid {
    std::unique_ptr<QTextLayout> layout;
    std::vector<float> tops, heights;  // each line box
    float width = 0;
    float first_baseline = 0;
    // The last visible line when it is cut with an ellipsis, laid out on its own; null when none.
    std::unique_ptr<QTextLayout> cut;
    int cut_line = -1;
    // Where each run starts in the laid-out text (line separators included), and its end.
    std::vector<int> run_starts;

    int lines() const { return int(heights.size()); }
    float height(int shown) const {
        return shown > 0 ? tops[std::size_t(shown - 1)] + heights[std::size_t(shown - 1)] : 0;
    }
};

// An inline picture stands in the text as one private-use character: a letter to the line
// breaking rules, kept on a line with what touches it, drawn transparent and spaced out to the
// picture's width.
constexpr char16_t kInlineObject = 0xE000;

QString run_text(const TextRun& r) {
    if (r.image) return QString(QChar(kInlineObject));
    return QString::fromUtf8(r.text.data(), qsizetype(r.text.size()));
}

QString joined(const std::vector<TextRun>& runs) {
    QString s;
    for (const auto& r : runs) s += run_text(r);
    return s;
}

QList<QTextLayout::FormatRange> run_formats(const std::vector<TextRun>& runs,
                                            const TextStyle& style) {
    QList<QTextLayout::FormatRange> formats;
    int pos = 0;
    for (const auto& r : runs) {
        int len = int(run_text(r).size());
        if (!r.style.empty() || r.image) {
            TextStyle rs = style;
            r.style.apply_to(rs);
            QTextCharFormat fmt;
            QFont font = font_for(rs);
            if (r.image) {
                font.setLetterSpacing(
                    QFont::AbsoluteSpacing,
                    r.image->width - QFontMetricsF(font_for(rs)).horizontalAdvance(
                                         QChar(kInlineObject)));
                fmt.setFont(font);
                fmt.setForeground(Qt::transparent);
            } else {
                fmt.setFont(font);
                fmt.setForeground(QColor(rs.color.r, rs.color.g, rs.color.b, rs.color.a));
            }
            formats.push_back({pos, len, fmt});
        }
        pos += len;
    }
    return formats;
}

// Width of a laid-out line as browsers count it: the advances of its glyphs up to its last
// visible character. Qt's own width adds the overhang of the last glyph ("f", "x").
float advance_width(const QTextLine& line, const QString& text) {
    int start = line.textStart(), end = start + line.textLength();
    while (end > start && text[end - 1].isSpace()) --end;
    return float(line.cursorToX(end) - line.cursorToX(start));
}

// The pen position at each offset of a text, relative to the start of its forced line, read in
// ascending order. Qt's cursorToX walks the line from its start, so asking a paragraph laid out
// as one line for every break would cost the square of its length: the text is laid out in short
// measuring lines instead (shaping does not depend on where lines end), and each answer costs
// one short line.
std::uint64_t g_positions_walked = 0;

class PenPositions {
public:
    PenPositions(QTextLayout& layout, const QString& text) : layout_(layout), text_(text) {
        // Qt cuts a line at a column count only where it may wrap, anywhere for these lines.
        const QTextOption kept = layout_.textOption();
        QTextOption anywhere = kept;
        anywhere.setWrapMode(QTextOption::WrapAnywhere);
        layout_.setTextOption(anywhere);
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine())
            line.setNumColumns(kColumns);
        layout_.endLayout();
        layout_.setTextOption(kept);
        bases_.push_back(0);
        start_x_ = start_of(0);
    }
    // Offsets mostly ascend from one call to the next; a step back stays within a forced line.
    float x_at(int pos) {
        while (line_ + 1 < layout_.lineCount() && layout_.lineAt(line_ + 1).textStart() <= pos) {
            QTextLine done = layout_.lineAt(line_);
            const float end = bases_[std::size_t(line_)] - start_x_ +
                              float(done.cursorToX(done.textStart() + done.textLength()));
            ++line_;
            start_x_ = start_of(line_);
            if (std::size_t(line_) == bases_.size())
                bases_.push_back(text_[layout_.lineAt(line_).textStart() - 1] ==
                                         QChar::LineSeparator
                                     ? 0.f
                                     : end);
        }
        while (line_ > 0 && layout_.lineAt(line_).textStart() > pos) start_x_ = start_of(--line_);
        QTextLine line = layout_.lineAt(line_);
        g_positions_walked += std::uint64_t(line.textLength());
        return bases_[std::size_t(line_)] + float(line.cursorToX(pos)) - start_x_;
    }

private:
    static constexpr int kColumns = 48;
    float start_of(int i) const {
        QTextLine line = layout_.lineAt(i);
        return float(line.cursorToX(line.textStart()));
    }
    QTextLayout& layout_;
    const QString& text_;
    int line_ = 0;
    float start_x_ = 0;
    std::vector<float> bases_;  // where each measuring line seen so far starts
};

// Where lines break softly when `text` wraps at `max_width`: at the break opportunities of the
// Unicode line breaking rules, as many words on a line as their advances fit, a word wider than
// the line alone on it. Browsers fit by advances; Qt's own wrapping adds the last glyph's overhang
// and so moves a word that fits to the next line. Positions are where the next line starts;
// forced breaks are not listed. `layout` holds the text and is left laid out for measuring only.
// Linear in the text: every offset is measured once.
std::vector<int> soft_breaks(QTextLayout& layout, const QString& text, float max_width) {
    PenPositions pen(layout, text);
    std::vector<int> breaks;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    const float fits = max_width + 0.01f;
    int start = 0, last = -1;  // the line's start and its furthest break that fits so far
    float x0 = 0, x_last = 0;
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) {
        const bool forced = text[p - 1] == QChar::LineSeparator;
        if (p < text.size() && !forced &&
            !(finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity))
            continue;
        int visible = int(p);
        while (visible > start && text[visible - 1].isSpace()) --visible;
        if (last >= 0 && pen.x_at(visible) - x0 > fits) {
            breaks.push_back(last);
            start = last;
            x0 = x_last;
        }
        last = int(p);
        x_last = pen.x_at(last);
        if (forced) {
            start = last;
            x0 = 0;
            last = -1;
        }
    }
    return breaks;
}

// Where `pos` moves once a line separator went in before each of `at` (ascending); a separator
// at `pos` itself goes before it unless `pos` ends a range.
int shifted(int pos, const std::vector<int>& at, bool range_end) {
    auto before = range_end ? std::lower_bound(at.begin(), at.end(), pos)
                            : std::upper_bound(at.begin(), at.end(), pos);
    return pos + int(before - at.begin());
}

QList<QTextLayout::FormatRange> shifted(QList<QTextLayout::FormatRange> formats,
                                        const std::vector<int>& at) {
    for (auto& f : formats) {
        int start = shifted(f.start, at, false);
        f.length = shifted(f.start + f.length, at, true) - start;
        f.start = start;
    }
    return formats;
}

// Browsers put tab stops every eight spaces of the text's own font, counted from the line's start.
qreal tab_stop(const QFont& font) {
    return 8 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
}

// Lays the runs out as one paragraph; explicit newlines break lines. Each line box is placed as
// browsers place it: with `line-height: normal` it holds the largest rounded ascent and descent of
// the fonts on it, otherwise it is the line height with the glyphs centred by half-leading.
Laid lay_out(const std::vector<TextRun>& runs, const TextStyle& style, float max_width) {
    Laid out;
    QString text = joined(runs);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont font = font_for(style);
    QList<QTextLayout::FormatRange> formats = run_formats(runs, style);
    out.run_starts.reserve(runs.size() + 1);
    int at = 0;
    for (const auto& r : runs) {
        out.run_starts.push_back(at);
        at += int(run_text(r).size());
    }
    out.run_starts.push_back(at);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    // Pages are left to right, as a browser's default direction is; left to Qt, every position
    // asked for would scan the text for its direction, all of it when no letter decides.
    opt.setTextDirection(Qt::LeftToRight);
    if (text.contains(QLatin1Char('\t'))) opt.setTabStopDistance(tab_stop(font));
    auto make_layout = [&] {
        out.layout = std::make_unique<QTextLayout>(text, font);
        out.layout->setTextOption(opt);
        out.layout->setFormats(formats);
    };
    make_layout();
    // Qt only breaks where it is told to: the lines are decided here and marked with separators.
    if (!style.nowrap && !std::isinf(max_width)) {
        std::vector<int> breaks = soft_breaks(*out.layout, text, std::max(0.f, max_width));
        if (!breaks.empty()) {
            QString broken;
            broken.reserve(text.size() + qsizetype(breaks.size()));
            int from = 0;
            for (int at : breaks) {
                broken.append(QStringView(text).mid(from, at - from)).append(QChar::LineSeparator);
                from = at;
            }
            text = broken.append(QStringView(text).mid(from));
            formats = shifted(std::move(formats), breaks);
            for (int& start : out.run_starts) start = shifted(start, breaks, false);
            out.run_starts.back() = int(text.size());
            make_layout();
        }
    }
    out.layout->beginLayout();
    for (QTextLine line = out.layout->createLine(); line.isValid();
         line = out.layout->createLine())
        line.setLineWidth(1e7);
    out.layout->endLayout();
    const FontHeight primary = primary_height(style);
    const bool normal = style.line_height.kind == LineHeightKind::Normal;
    const float fixed = normal ? 0.f : line_height_px(style);
    float y = 0;
    for (int i = 0; i < out.layout->lineCount(); ++i) {
        QTextLine line = out.layout->lineAt(i);
        float ascent = primary.ascent, height = fixed;
        if (normal) {
            ascent = std::max(ascent, std::round(float(line.ascent())));
            height = ascent + std::max(primary.descent, std::round(float(line.descent())));
        } else {
            ascent += (fixed - primary.ascent - primary.descent) / 2;  // half-leading
        }
        line.setPosition(QPointF(0, y + ascent - line.ascent()));
        if (out.tops.empty()) out.first_baseline = ascent;
        out.width = std::max(out.width, advance_width(line, text));
        out.tops.push_back(y);
        out.heights.push_back(height);
        y += height;
    }
    return out;
}

// The text and every field that changes how it is laid out, as raw bytes, written over `key`.
// Fixed fields go in as packed records without padding, one append each.
void layout_key(std::string& key, const std::vector<TextRun>& runs, const TextStyle& style,
                float max_width, bool for_paint) {
    struct RunFields {
        std::uint32_t text_size, family_size;
        float size;
        std::int32_t weight;
        float letter_spacing;
        std::uint8_t italic, has_color;
        Color color;
        std::uint16_t unused = 0;
    };
    struct StyleFields {
        float size;
        std::int32_t weight;
        float line_height;
        float letter_spacing;
        std::int32_t line_clamp;
        float max_width;
        std::uint8_t italic, line_height_kind, nowrap, ellipsis;
        Color color;
    };
    static_assert(sizeof(RunFields) == 28 && sizeof(StyleFields) == 32, "keys carry no padding");
    auto put = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    key.clear();
    for (const auto& r : runs) {
        const TextRefinement& rs = r.style;
        const bool colour = for_paint && rs.color.has_value();
        put(RunFields{std::uint32_t(r.text.size()),
                      std::uint32_t(rs.family ? 1 + rs.family->size() : 0), rs.size.value_or(-1.f),
                      rs.weight.value_or(-1), rs.letter_spacing.value_or(-1.f),
                      std::uint8_t(rs.italic ? 1 + *rs.italic : 0), std::uint8_t(colour),
                      colour ? *rs.color : Color{}});
        key += r.text;
        if (rs.family) key += *rs.family;
        if (r.image) put(std::array<float, 2>{r.image->width, r.image->height});
    }
    // Runs without their own colour take the style's through their formats: paint keys hold it.
    put(StyleFields{style.size, style.weight, style.line_height.value, style.letter_spacing,
                    style.line_clamp, max_width, std::uint8_t(style.italic),
                    std::uint8_t(style.line_height.kind), std::uint8_t(style.nowrap),
                    std::uint8_t(for_paint && style.ellipsis), for_paint ? style.color : Color{}});
    key += style.family;
}

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view k) const { return std::hash<std::string_view>{}(k); }
};

int shown_lines(const Laid& l, const TextStyle& style) {
    return style.line_clamp > 0 ? std::min(l.lines(), style.line_clamp) : l.lines();
}

// Lays out the part of line `i` that fits in `width` with an ellipsis after it, keeping each run's
// font and colour.
std::unique_ptr<QTextLayout> elided_line(const Laid& l, int i, const TextStyle& style,
                                         float width) {
    QTextLine line = l.layout->lineAt(i);
    const QString ellipsis(QChar(0x2026));
    QFontMetricsF fm(font_for(style));
    float room = std::max(0.f, width - float(fm.horizontalAdvance(ellipsis)));
    int start = line.textStart();
    int end = line.textStart() + line.textLength();
    // The widest prefix that fits, by the line's own shaping.
    int fit = line.xToCursor(room, QTextLine::CursorOnCharacter);
    while (fit > start && line.cursorToX(fit) > room + 0.01) --fit;
    fit = std::clamp(fit, start, end);
    QString text = l.layout->text().mid(start, fit - start);
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    auto cut = std::make_unique<QTextLayout>(text + ellipsis, font_for(style));
    QTextOption opt = l.layout->textOption();
    cut->setTextOption(opt);
    QList<QTextLayout::FormatRange> formats;
    for (auto f : l.layout->formats()) {
        int a = std::max(f.start, start) - start, b = std::min(f.start + f.length, fit) - start;
        if (b > a) formats.push_back({a, b - a, f.format});
    }
    // The ellipsis takes the style of the last character it follows.
    if (!formats.isEmpty() && formats.back().start + formats.back().length == int(text.size()))
        formats.push_back({int(text.size()), 1, formats.back().format});
    cut->setFormats(formats);
    cut->beginLayout();
    QTextLine only = cut->createLine();
    only.setLineWidth(1e7);
    only.setPosition(QPointF(0, line.y() + line.ascent() - only.ascent()));
    cut->endLayout();
    return cut;
}

// What draw_text paints for (runs, style, width): laid out once and kept while pages rebuild.
std::shared_ptr<const Laid> prepared(const std::vector<TextRun>& runs, const TextStyle& style,
                                     float width) {
    static std::unordered_map<std::string, std::shared_ptr<const Laid>, KeyHash, std::equal_to<>>
        cache;
    static std::string key;  // reused: a hit allocates nothing
    if (g_paint_caches) {
        layout_key(key, runs, style, width, true);
        if (auto it = cache.find(std::string_view(key)); it != cache.end()) return it->second;
    }
    auto l = std::make_shared<Laid>(lay_out(runs, style, width));
    int lines = shown_lines(*l, style);
    for (int i = 0; i < lines; ++i) {
        QTextLine line = l->layout->lineAt(i);
        bool last_visible = i == lines - 1;
        if ((style.ellipsis && advance_width(line, l->layout->text()) > width + 0.5) ||
            (last_visible && lines < l->lines())) {
            l->cut = elided_line(*l, i, style, width);
            l->cut_line = i;
            break;
        }
    }
    if (g_paint_caches) {
        if (cache.size() > 4096) cache.clear();  // bounded: the texts of a page, a few widths each
        cache.emplace(key, l);
    }
    return l;
}

}  // namespace

std::uint64_t line_break_positions_walked() {
    return g_positions_walked;
}

void set_paint_caches(bool on) {
    g_paint_caches = on;
}
bool paint_caches() {
    return g_paint_caches;
}

const QtTextMeasurer::Measured& QtTextMeasurer::measured(const std::vector<TextRun>& runs,
                                                         const TextStyle& style, float max_width) {
    layout_key(key_, runs, style, max_width, false);
    if (auto it = cache_.find(std::string_view(key_)); it != cache_.end()) return it->second;
    Laid l = lay_out(runs, style, max_width);
    int lines = shown_lines(l, style);
    Size s{std::ceil(l.width * 64) / 64, lines > 0 ? l.height(lines) : line_height_px(style)};
    float baseline = lines > 0 ? l.first_baseline : primary_height(style).ascent;
    if (cache_.size() > 20000) cache_.clear();  // bounded: pages change, old texts do not come back
    return cache_.emplace(key_, Measured{s, baseline}).first->second;
}

Size QtTextMeasurer::measure(const std::vector<TextRun>& runs, const TextStyle& style,
                             float max_width) {
    return measured(runs, style, max_width).size;
}

float QtTextMeasurer::first_baseline(const std::vector<TextRun>& runs, const TextStyle& style,
                                     float max_width) {
    return measured(runs, style, max_width).baseline;
}

QtTextMeasurer& shared_text_measurer() {
    static QtTextMeasurer m;
    return m;
}

namespace {

// Where line i of `l` starts in a content box of this width, as the alignment puts it.
float line_offset(const Laid& l, int i, const TextStyle& style, float width) {
    const float w = advance_width(l.layout->lineAt(i), l.layout->text());
    if (style.align == TextAlign::Center) return std::max(0.f, (width - w) / 2);
    if (style.align == TextAlign::Right) return std::max(0.f, width - w);
    return 0;
}

// Calls `fn(run, line, x0, x1)` for each part of a run drawn on a shown line, in order: x0 and x1
// are pen positions on the line (its white space hanging at a line end left out).
template <class Fn>
void for_each_run_part(const Laid& l, int lines, Fn&& fn) {
    const QString& text = l.layout->text();
    std::size_t run = 0;
    const std::size_t runs = l.run_starts.empty() ? 0 : l.run_starts.size() - 1;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = l.layout->lineAt(i);
        const int start = line.textStart();
        int end = start + line.textLength();
        while (end > start && text[end - 1].isSpace()) --end;
        while (run < runs && l.run_starts[run + 1] <= start) ++run;
        for (std::size_t r = run; r < runs && l.run_starts[r] < end; ++r) {
            const int a = std::max(l.run_starts[r], start), b = std::min(l.run_starts[r + 1], end);
            if (b > a) fn(r, i, float(line.cursorToX(a)), float(line.cursorToX(b)));
        }
    }
}

// The runs with the hovered link's hover refinement applied to its run.
std::vector<TextRun> with_hover(const std::vector<TextRun>& runs, const Element* hovered_link) {
    std::vector<TextRun> out = runs;
    for (auto& r : out) {
        if (!r.link || r.link.get() != hovered_link || !r.link->handlers ||
            !r.link->handlers->hover_style)
            continue;
        Style refined;
        refined.text = r.style;
        refined.background = r.background;
        r.link->handlers->hover_style(refined);
        r.style = std::move(refined.text);
        r.background = refined.background;
    }
    return out;
}

bool hovers_a_run(const std::vector<TextRun>& runs, const Element* hovered_link) {
    return hovered_link && std::ranges::any_of(runs, [&](const TextRun& r) {
               return r.link.get() == hovered_link;
           });
}

}  // namespace

std::vector<RunBox> run_boxes(const std::vector<TextRun>& runs, const TextStyle& style,
                              const Rect& rect) {
    std::shared_ptr<const Laid> l = prepared(runs, style, rect.width);
    std::vector<RunBox> boxes;
    for_each_run_part(*l, shown_lines(*l, style), [&](std::size_t r, int i, float x0, float x1) {
        const float x = rect.x + line_offset(*l, i, style, rect.width) - float(l->layout->lineAt(i).x());
        boxes.push_back({r, Rect{x + x0, rect.y + l->tops[std::size_t(i)], x1 - x0,
                                 l->heights[std::size_t(i)]}});
    });
    return boxes;
}

namespace {

Rect content_box(const Element& el) {
    const Rect& b = el.layout.bounds;
    const Edges<float>& e = el.layout.content_inset;
    return {b.x + e.left, b.y + e.top, b.width - e.left - e.right, b.height - e.top - e.bottom};
}

}  // namespace

bool has_links(const Element& el) {
    return std::ranges::any_of(el.runs, [](const TextRun& r) { return r.link != nullptr; });
}

const Element* link_at(const Element& el, const TextStyle& style, Point p) {
    if (!has_links(el)) return nullptr;
    for (const RunBox& b : run_boxes(el.runs, style, content_box(el)))
        if (b.box.contains(p)) return el.runs[b.run].link.get();
    return nullptr;
}

std::optional<Rect> link_bounds(const Element& el, const TextStyle& style, const Element* link) {
    if (!link || !has_links(el)) return std::nullopt;
    for (const RunBox& b : run_boxes(el.runs, style, content_box(el)))
        if (el.runs[b.run].link.get() == link) return b.box;
    return std::nullopt;
}

void draw_text(QPainter& p, const std::vector<TextRun>& given, const TextStyle& style,
               const Rect& rect, const Element* hovered_link) {
    std::vector<TextRun> hovered;
    if (hovers_a_run(given, hovered_link)) hovered = with_hover(given, hovered_link);
    const std::vector<TextRun>& runs = hovered.empty() ? given : hovered;
    std::shared_ptr<const Laid> l = prepared(runs, style, rect.width);
    QColor color(style.color.r, style.color.g, style.color.b, style.color.a);
    p.save();
    p.setPen(color);
    const int lines = shown_lines(*l, style);
    auto origin = [&](int i) {
        return rect.x + line_offset(*l, i, style, rect.width) - float(l->layout->lineAt(i).x());
    };
    // Run backgrounds and decorations follow the runs' extent on each line. Decorations are 1 px
    // lines in the run's colour along the glyphs actually drawn.
    const bool styled_runs = std::ranges::any_of(runs, [](const TextRun& r) {
        return r.background.visible() || r.style.underline || r.style.line_through;
    });
    std::vector<std::pair<QRectF, QColor>> decorations;
    if (styled_runs || style.underline || style.line_through) {
        for_each_run_part(*l, lines, [&](std::size_t r, int i, float x0, float x1) {
            const TextRun& run = runs[r];
            TextStyle rs = style;
            run.style.apply_to(rs);
            if (!run.background.visible() && !rs.underline && !rs.line_through) return;
            QTextLine line = l->layout->lineAt(i);
            float x = origin(i);
            if (i == l->cut_line) {  // drawn from its own layout, cut short with an ellipsis
                x = rect.x - float(line.x());
                x1 = std::min(x1, float(l->cut->lineAt(0).naturalTextWidth()));
                if (x1 <= x0) return;
            }
            const float baseline = rect.y + float(line.y() + line.ascent());
            QFontMetricsF fm(font_for(rs));
            if (run.background.visible()) {
                const float pad = 3;
                QRectF box(x + x0 - pad, std::round(baseline - float(fm.ascent())) - 1,
                           x1 - x0 + 2 * pad, std::round(float(fm.ascent() + fm.descent())) + 2);
                QPainterPath path;
                path.addRoundedRect(box, 4, 4);
                p.fillPath(path, QColor(run.background.r, run.background.g, run.background.b,
                                        run.background.a));
            }
            const QColor ink(rs.color.r, rs.color.g, rs.color.b, rs.color.a);
            if (rs.underline)
                decorations.push_back(
                    {QRectF(x + x0, std::round(baseline + std::max(1.0, fm.underlinePos())),
                            x1 - x0, 1),
                     ink});
            if (rs.line_through)
                decorations.push_back(
                    {QRectF(x + x0, std::round(baseline - fm.strikeOutPos()), x1 - x0, 1), ink});
        });
    }
    for (int i = 0; i < lines; ++i) {
        if (i == l->cut_line) {
            l->cut->lineAt(0).draw(&p, QPointF(rect.x, rect.y));
            break;
        }
        l->layout->lineAt(i).draw(&p, QPointF(origin(i), rect.y));
    }
    for (const auto& [box, ink] : decorations) p.fillRect(box, ink);
    if (std::ranges::any_of(runs, [](const TextRun& r) { return r.image && r.image->image; })) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for_each_run_part(*l, lines, [&](std::size_t r, int i, float x0, float) {
            const InlineImage* image = runs[r].image.get();
            if (!image || !image->image || i == l->cut_line) return;
            QTextLine line = l->layout->lineAt(i);
            const float baseline = rect.y + float(line.y() + line.ascent());
            p.drawImage(QRectF(origin(i) + x0, baseline - image->baseline, image->width,
                               image->height),
                        image->image->qimage());
        });
    }
    p.restore();
}

}  // namespace ui
