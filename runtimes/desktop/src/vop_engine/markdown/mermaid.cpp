/*
 * Turns diagram source into SVG text: the source is cut into trimmed content lines, and the first
 * word of the first line chooses the drawer that gets them all. The rest is the text layer for
 * drawing: labels are split into lines, measured with one shared font, and written as centred SVG
 * text. Measuring and drawing use the same line height, so a box sized from a measurement fits the
 * text put in it.
 */
#include "vop_engine/markdown/mermaid.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <charconv>

#include "vop_engine/core/xml_text.hpp"
#include "vop_engine/markdown/mermaid_svg.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace markdown {
namespace mermaid {

std::vector<std::string_view> content_lines(std::string_view source) {
    std::vector<std::string_view> out;
    while (!source.empty()) {
        auto nl = source.find('\n');
        auto line = runtime::trim_unicode_whitespace(source.substr(0, nl));
        source = nl == std::string_view::npos ? std::string_view{} : source.substr(nl + 1);
        // Blank lines and "%%" comments go here, so the first entry left is the diagram's header.
        // The entries are views into the source, which must outlive them.
        if (line.empty() || line.starts_with("%%")) continue;
        out.push_back(line);
    }
    return out;
}

namespace {
// The end of a "<br>", "<br/>" or "<br />" tag (any case) starting at `at`, or npos.
std::size_t br_tag_end(std::string_view text, std::size_t at) {
    if (runtime::ascii_lower(text.substr(at, 3)) != "<br") return std::string_view::npos;
    std::size_t i = at + 3;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '/') ++i;
    return i < text.size() && text[i] == '>' ? i + 1 : std::string_view::npos;
}
}  // namespace

std::vector<std::string> label_lines(std::string_view label) {
    label = runtime::trim_unicode_whitespace(label);
    // The size check keeps a label that is a single quote mark from being taken as both its own
    // opening and closing quote.
    if (label.size() >= 2 && label.front() == '"' && label.back() == '"')
        label = label.substr(1, label.size() - 2);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a<br/>b" finds the tag at 1 and its end at 6, giving "a" and "b". Any other "<", as in "a <
    // b", is stepped over and stays in the text. The result has at least one line, even for an
    // empty label.
    for (std::size_t i = label.find('<'); i != std::string_view::npos; i = label.find('<', i)) {
        auto end = br_tag_end(label, i);
        if (end == std::string_view::npos) {
            ++i;
            continue;
        }
        lines.emplace_back(runtime::trim_unicode_whitespace(label.substr(start, i - start)));
        start = i = end;
    }
    lines.emplace_back(runtime::trim_unicode_whitespace(label.substr(start)));
    return lines;
}

namespace {
const QFontMetricsF& metrics() {
    // Built on the first call and kept, so the QGuiApplication must exist by then.
    static const QFontMetricsF fm = [] {
        QFont font(QString::fromUtf8(kFontFamily.data(), qsizetype(kFontFamily.size())));
        font.setPixelSize(int(kFontSize));
        return QFontMetricsF(font);
    }();
    return fm;
}
}  // namespace

double line_height() {
    return metrics().height();
}

double ascent() {
    return metrics().ascent();
}

// The widest line by the height of all lines; an empty list, such as an edge without a label,
// measures 0 by 0.
TextSize measure(const std::vector<std::string>& lines) {
    TextSize size;
    for (const auto& line : lines)
        size.width =
            std::max(size.width, metrics().horizontalAdvance(QString::fromStdString(line)));
    size.height = double(lines.size()) * line_height();
    return size;
}

// Two decimals with a point in any locale, then shortened: 12.50 gives "12.5" and 100.00 gives
// "100", because stripping zeros stops at the point. -0.001 prints as "-0.00" and ends as "0".
std::string num(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    std::string s(buf, end);
    while (s.ends_with('0')) s.pop_back();
    if (s.ends_with('.')) s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string svg_open(double width, double height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
           num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
           "\" font-family=\"" + std::string(kFontFamily) + ", sans-serif\" font-size=\"" +
           num(kFontSize) + "\"><rect width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" fill=\"#ffffff\"/>";
}

// SVG places text by its baseline, so the first line sits one ascent below `top`.
void text_lines(std::string& svg, const std::vector<std::string>& lines, double cx, double top,
                std::string_view fill) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        svg += "<text x=\"" + num(cx) + "\" y=\"" +
               num(top + ascent() + double(i) * line_height()) +
               "\" text-anchor=\"middle\" fill=\"" + std::string(fill) + "\">" +
               core::escape_xml(lines[i], core::XmlApostrophe::Escape) + "</text>";
    }
}

}  // namespace mermaid

std::expected<std::string, std::string> mermaid_to_svg(std::string_view source) {
    auto lines = mermaid::content_lines(source);
    if (lines.empty()) return std::unexpected("the diagram is empty");
    auto head = lines.front();
    // The ";" ends the word too, so "graph;" is still read as "graph".
    auto word = head.substr(0, head.find_first_of(" \t;"));
    if (word == "graph" || word == "flowchart") return mermaid::flowchart_svg(lines);
    if (word == "sequenceDiagram") return mermaid::sequence_svg(lines);
    if (word == "pie") return mermaid::pie_svg(lines);
    return std::unexpected("unsupported diagram type: " + std::string(word));
}

}  // namespace markdown
