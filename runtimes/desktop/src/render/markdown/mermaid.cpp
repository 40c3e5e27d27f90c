#include "render/markdown/mermaid.hpp"

#include <QColor>
#include <QString>
#include <algorithm>
#include <cctype>
#include <limits>

#include "ui/text/text.hpp"
#include "render/markdown/mermaid_svg.hpp"
#include "runtime/unicode_text.hpp"

namespace markdown {
namespace mermaid {

std::vector<std::string_view> content_lines(std::string_view source) {
    std::vector<std::string_view> out;
    while (!source.empty()) {
        auto nl = source.find('\n');
        auto line = runtime::trim_unicode_whitespace(source.substr(0, nl));
        source = nl == std::string_view::npos ? std::string_view{} : source.substr(nl + 1);
        if (line.empty() || line.starts_with("%%")) continue;
        out.push_back(line);
    }
    return out;
}

namespace {

// What styles a stretch of label text; tags may nest, so each counts its openings.
struct Marks {
    int bold = 0, italic = 0, code = 0, link = 0;
    bool operator==(const Marks&) const = default;
};

ui::TextRun run_for(const Marks& m) {
    ui::TextRun run;
    if (m.bold > 0) run.style.weight = 700;
    if (m.italic > 0) run.style.italic = true;
    if (m.code > 0) {
        run.style.family = "DejaVu Sans Mono";
        run.background = ui::rgb(0xe8ebf1);
        run.padding = 2;
    }
    if (m.link > 0) {
        run.style.color = ui::rgb(0x2563eb);
        run.style.underline = true;
    }
    return run;
}

// Collects a label's text as runs, white space read as in HTML: a run of it is one space, none
// at a line's ends.
class LabelBuilder {
public:
    void text(std::string_view piece, const Marks& m) {
        for (char c : piece) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                if (!space_) space_marks_ = m;
                space_ = true;
                continue;
            }
            if (space_ && !at_line_start()) put(' ', space_marks_);
            space_ = false;
            put(c, m);
        }
    }
    void line_break(const Marks& m) {
        space_ = false;
        put('\n', m);
    }
    Label finish(float wrap) {
        while (!runs_.empty()) {
            auto& last = runs_.back().text;
            while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
            if (!last.empty()) break;
            runs_.pop_back();
            marks_.pop_back();
        }
        Label label;
        label.runs = std::move(runs_);
        label.wrap = wrap;
        return label;
    }

private:
    bool at_line_start() const { return runs_.empty() || runs_.back().text.ends_with('\n'); }
    void put(char c, const Marks& m) {
        if (runs_.empty() || !(marks_.back() == m)) {
            runs_.push_back(run_for(m));
            marks_.push_back(m);
        }
        runs_.back().text += c;
    }
    std::vector<ui::TextRun> runs_;
    std::vector<Marks> marks_;
    bool space_ = false;
    Marks space_marks_;
};

// The end of a "<br>", "<br/>" or "<br />" tag (any case) starting at `at`, or npos.
std::size_t br_tag_end(std::string_view text, std::size_t at) {
    if (runtime::ascii_lower(text.substr(at, 3)) != "<br") return std::string_view::npos;
    std::size_t i = at + 3;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '/') ++i;
    return i < text.size() && text[i] == '>' ? i + 1 : std::string_view::npos;
}

// A styling tag at `at` ("<b>", "</em>", "<a href=…>"): its end and the count it moves, or npos.
std::size_t style_tag_end(std::string_view text, std::size_t at, Marks& m) {
    std::size_t i = at + 1;
    const bool closing = i < text.size() && text[i] == '/';
    if (closing) ++i;
    std::size_t name_end = i;
    while (name_end < text.size() && std::isalpha(static_cast<unsigned char>(text[name_end])))
        ++name_end;
    const std::string name = runtime::ascii_lower(text.substr(i, name_end - i));
    int Marks::*mark = name == "b" || name == "strong" ? &Marks::bold
                       : name == "i" || name == "em"   ? &Marks::italic
                       : name == "code"                ? &Marks::code
                       : name == "a"                   ? &Marks::link
                                                       : nullptr;
    if (!mark) return std::string_view::npos;
    auto close = text.find('>', name_end);
    if (close == std::string_view::npos) return std::string_view::npos;
    // Only a link's opening tag carries attributes.
    auto between = runtime::trim_unicode_whitespace(text.substr(name_end, close - name_end));
    if (!between.empty() && (closing || mark != &Marks::link || name_end == close ||
                             text[name_end] != ' '))
        return std::string_view::npos;
    m.*mark = std::max(0, m.*mark + (closing ? -1 : 1));
    return close + 1;
}

constexpr std::pair<std::string_view, char> kEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};

}  // namespace

Label label_text(std::string_view source, float wrap) {
    source = runtime::trim_unicode_whitespace(source);
    if (source.size() >= 2 && source.front() == '"' && source.back() == '"')
        source = runtime::trim_unicode_whitespace(source.substr(1, source.size() - 2));
    const bool markdown = source.size() >= 2 && source.front() == '`' && source.back() == '`';
    if (markdown) source = source.substr(1, source.size() - 2);
    LabelBuilder out;
    Marks m;
    std::size_t plain = 0;  // start of the text not yet given to the builder
    auto flush = [&](std::size_t i) { out.text(source.substr(plain, i - plain), m); };
    for (std::size_t i = 0; i < source.size();) {
        const char c = source[i];
        std::size_t end = std::string_view::npos;
        Marks next = m;
        bool newline = false;
        char literal = 0;
        if (c == '<' && (end = br_tag_end(source, i)) != std::string_view::npos) {
            newline = true;
        } else if (c == '<') {
            end = style_tag_end(source, i, next);
        } else if (c == '&') {
            for (auto [name, ch] : kEntities)
                if (source.substr(i).starts_with(name)) end = i + name.size(), literal = ch;
        } else if (markdown && c == '\n') {
            end = i + 1, newline = true;
        } else if (markdown && source.substr(i).starts_with("**")) {
            end = i + 2, next.bold = m.bold > 0 ? 0 : 1;
        } else if (markdown && c == '*') {
            end = i + 1, next.italic = m.italic > 0 ? 0 : 1;
        }
        if (end == std::string_view::npos) {
            ++i;
            continue;
        }
        flush(i);
        if (newline) out.line_break(m);
        if (literal) out.text(std::string_view(&literal, 1), m);
        m = next;
        plain = i = end;
    }
    flush(source.size());
    return out.finish(wrap);
}

Label plain_label(std::string_view text, float wrap) {
    LabelBuilder out;
    out.text(text, {});
    return out.finish(wrap);
}

std::string label_plain_text(const Label& label) {
    std::string text;
    for (const auto& run : label.runs) text += run.text;
    return text;
}

namespace {

constexpr float kUnbounded = std::numeric_limits<float>::infinity();

ui::TextStyle label_style(const Label& label) {
    ui::TextStyle style;
    style.family = std::string(kFontFamily);
    style.size = float(kFontSize);
    style.color = label.color;
    style.align = ui::TextAlign::Center;
    style.nowrap = label.wrap <= 0;
    return style;
}

ui::Size label_size(const Label& label) {
    return ui::shared_text_measurer().measure(label.runs, label_style(label),
                                              label.wrap > 0 ? label.wrap : kUnbounded);
}

ui::Color colour_of(std::string_view css) {
    QColor c = QColor::fromString(QString::fromUtf8(css.data(), qsizetype(css.size())));
    if (!c.isValid()) c = QColor::fromString(QString::fromUtf8(kInk.data(), qsizetype(kInk.size())));
    return {std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()),
            std::uint8_t(c.alpha())};
}

}  // namespace

double line_height() {
    return ui::line_height_px(label_style(Label{}));
}

TextSize measure(const Label& label) {
    if (label.empty()) return {};
    const ui::Size size = label_size(label);
    return {size.width, size.height};
}

std::string svg_open(double width, double height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
           num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
           "\"><rect width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" fill=\"#ffffff\"/>";
}

void text_lines(DiagramDrawing& out, const Label& label, double cx, double top,
                std::string_view fill) {
    if (label.empty()) return;
    Label placed = label;
    placed.cx = float(cx);
    placed.top = float(top);
    placed.color = colour_of(fill);
    out.labels.push_back(std::move(placed));
}

}  // namespace mermaid

std::expected<DiagramDrawing, std::string> mermaid_to_drawing(std::string_view source) {
    auto lines = mermaid::content_lines(source);
    if (lines.empty()) return std::unexpected("the diagram is empty");
    auto head = lines.front();
    auto word = head.substr(0, head.find_first_of(" \t;"));
    if (word == "graph" || word == "flowchart") return mermaid::flowchart_svg(lines);
    if (word == "sequenceDiagram") return mermaid::sequence_svg(lines);
    if (word == "pie") return mermaid::pie_svg(lines);
    return std::unexpected("unsupported diagram type: " + std::string(word));
}


void draw_diagram_labels(QPainter& p, const std::vector<DiagramLabel>& labels) {
    for (const auto& label : labels) {
        // The box the label was measured in, so its lines break where they did for the layout.
        const ui::Size size = mermaid::label_size(label);
        const float w = label.wrap > 0 ? std::max(label.wrap, size.width) : size.width;
        ui::draw_text(p, label.runs, mermaid::label_style(label),
                      ui::Rect{label.cx - w / 2, label.top, w, size.height});
    }
}

}  // namespace markdown
