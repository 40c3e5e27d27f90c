// Pie charts: slices clockwise from the top in a six-colour palette, with a legend.

#include <charconv>
#include <cmath>
#include <numbers>

#include "render/markdown/mermaid_svg.hpp"
#include "runtime/unicode_text.hpp"

namespace markdown::mermaid {
namespace {

// Turns the lines of a pie source into one SVG picture. The lines are read from top to bottom into
// a title, a flag and the slices, and the first line that can't be read ends the work with an
// error text. The legend and title are measured next, because the picture's width and height must
// be known before the svg is opened. Slices and legend rows keep the source order, so one index
// picks the colour and the text of both.
constexpr std::string_view kPalette[] = {"#5b8def", "#f5a524", "#34b27d",
                                         "#e5604d", "#9b7bea", "#3bb8c9"};
constexpr double kRadius = 110;

struct Slice {
    std::string label;
    double value = 0;
};

// The whole trimmed text must be a number: "12abc" leaves characters over and is refused.
// from_chars also accepts "inf" and "nan", which the isfinite test turns away before they can
// spoil the total.
std::optional<double> read_number(std::string_view text) {
    text = trim(text);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace

Result pie_svg(const std::vector<std::string_view>& lines) {
    std::string title;
    bool show_data = false;
    // Needs a first line of at least three characters, the diagram's keyword. What follows may be
    // showData, then a title, in that order.
    auto head = trim(lines.front().substr(3));
    if (head.starts_with("showData")) {
        show_data = true;
        head = trim(head.substr(8));
    }
    if (head.starts_with("title"))
        title = std::string(trim(head.substr(5)));
    else if (!head.empty())
        return std::unexpected("unexpected text after pie: " + std::string(head));

    std::vector<Slice> slices;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        if (line == "title" || line.starts_with("title ")) {
            title = std::string(trim(line.substr(5)));
            continue;
        }
        if (line == "showData") {
            show_data = true;
            continue;
        }
        if (!line.starts_with('"')) return std::unexpected("a slice is \"label\" : value");
        // The search starts after the opening quote. In "Cats" : 3 the closing quote is at 5, so
        // the label is the four characters from 1 and the rest is ": 3".
        auto close = line.find('"', 1);
        if (close == std::string_view::npos) return std::unexpected("unclosed slice label");
        auto rest = trim(line.substr(close + 1));
        if (!rest.starts_with(':')) return std::unexpected("a slice is \"label\" : value");
        auto value = read_number(rest.substr(1));
        if (!value) return std::unexpected("a slice value must be a number");
        // Zero and negative values are dropped without an error, so they get neither a slice nor a
        // legend row. If nothing remains, the check on the total reports it.
        if (*value <= 0) continue;
        slices.push_back({std::string(line.substr(1, close - 1)), *value});
    }
    double total = 0;
    for (const auto& s : slices) total += s.value;
    if (slices.empty() || !(total > 0)) return std::unexpected("the pie has no positive value");

    // Legend rows: colour square, label (and value).
    double legend_w = 0;
    std::vector<Label> legend;
    for (const auto& s : slices) {
        std::string text = s.label;
        if (show_data) text += " [" + num(s.value) + "]";
        legend.push_back(plain_label(text));
        legend_w = std::max(legend_w, measure(legend.back()).width);
    }
    const Label title_label = plain_label(title);
    const double row_h = line_height() + 8;
    const double title_h = title.empty() ? 0 : line_height() + 14;
    const double cx = kMargin + kRadius, cy = kMargin + title_h + kRadius;
    // The legend starts 30 to the right of the circle. In it, 22 is the 14 wide square plus a gap
    // of 8 before the text.
    const double legend_x = cx + kRadius + 30;
    const double legend_h = double(slices.size()) * row_h;
    const double width =
        std::max(legend_x + 22 + legend_w + kMargin, kMargin * 2 + measure(title_label).width);
    const double height = kMargin * 2 + title_h + std::max(2 * kRadius, legend_h);

    DiagramDrawing out{svg_open(width, height), {}};
    std::string& svg = out.svg;
    text_lines(out, title_label, width / 2, kMargin);
    double angle = 0;  // turns clockwise from the top
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const auto colour = std::string(kPalette[i % std::size(kPalette)]);
        // Shares are fractions of a turn. Values 3 and 1 give 0.75 and 0.25, so the first slice
        // runs from 0 to 0.75 and the second from there to 1.
        const double share = slices[i].value / total;
        svg += "<g class=\"slice\">";
        // A lone slice is a full turn, and an SVG arc that ends where it starts draws nothing, so
        // a circle takes its place.
        if (slices.size() == 1) {
            svg += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(kRadius) +
                   "\" fill=\"" + colour + "\" stroke=\"#ffffff\" stroke-width=\"2\"/>";
        } else {
            // SVG's y grows downwards, hence the minus before the cosine: turn 0 is straight above
            // the centre and turn 0.25 is straight to its right.
            auto point = [&](double turns) {
                const double a = turns * 2 * std::numbers::pi;
                return num(cx + kRadius * std::sin(a)) + " " + num(cy - kRadius * std::cos(a));
            };
            // The large-arc flag must be 1 beyond half a turn, or the arc would take the short way
            // round. The sweep flag after it stays 1, for clockwise.
            svg += "<path d=\"M" + num(cx) + " " + num(cy) + " L" + point(angle) + " A" +
                   num(kRadius) + " " + num(kRadius) + " 0 " + (share > 0.5 ? "1" : "0") + " 1 " +
                   point(angle + share) + " Z\" fill=\"" + colour +
                   "\" stroke=\"#ffffff\" stroke-width=\"2\"/>";
        }
        svg += "</g>";
        angle += share;
    }
    const double legend_top = cy - legend_h / 2;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const double top = legend_top + double(i) * row_h;
        // The square's middle is at top + 4 + 7, the same top + 11 on which the label's line is
        // centred.
        svg += "<rect x=\"" + num(legend_x) + "\" y=\"" + num(top + 4) +
               "\" width=\"14\" height=\"14\" rx=\"2\" fill=\"" +
               std::string(kPalette[i % std::size(kPalette)]) + "\"/>";
        // Left-aligned after the square: centred on half its own width.
        text_lines(out, legend[i], legend_x + 22 + measure(legend[i]).width / 2,
                   top + 11 - line_height() / 2);
    }
    svg += "</svg>";
    return out;
}

}  // namespace markdown::mermaid
