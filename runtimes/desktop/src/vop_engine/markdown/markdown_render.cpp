/*
 * Splits text at newlines and stacks the pieces as text elements in one full-width column:
 * markdown joins neighbouring lines into paragraphs, code keeps one element per line. Both
 * renderers walk the input with a cursor that moves one past each newline, and set colour, size
 * and line height once on the column. Neither interprets markup, so asterisks or fences show as
 * typed.
 */
#include "vop_engine/markdown/markdown_render.hpp"

#include <algorithm>
#include <string>

namespace markdown {
namespace {

bool blank_line(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

ui::Element render_markdown_interactive(std::string_view text, const VopTheme& theme,
                                        const MarkdownOptions& options) {
    const float size = std::clamp(options.text_size, 12.f, 24.f);
    const float width = std::clamp(options.max_width, 240.f, 1080.f);
    auto out = ui::div()
                   .flex_col()
                   .w_full()
                   .max_w(width)
                   .gap(options.block_gap)
                   .text_size(size)
                   .line_height(1.6f)
                   .text_color(ui::Color::rgb(theme.text));
    if (options.serif) out.font_family("Songti SC");
    std::string paragraph;
    // Called at each blank line and once after the loop, since a last paragraph may have no blank
    // line behind it. Several blank lines in a row add nothing.
    auto flush = [&] {
        if (!paragraph.empty()) out.child(ui::text(paragraph));
        paragraph.clear();
    };
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (blank_line(line)) {
            flush();
        } else {
            if (!paragraph.empty()) paragraph += ' ';
            paragraph += line;
        }
        pos = end + 1;
    }
    flush();
    return out;
}

ui::Element render_highlighted_code(std::string_view code, const VopTheme& theme) {
    constexpr int kMaxLines = 280;
    auto out = ui::div()
                   .flex_col()
                   .w_full()
                   .font_family(theme.font_mono)
                   .text_size(12)
                   .line_height(1.5f)
                   .text_color(ui::Color::rgb(theme.text));
    std::size_t pos = 0;
    // The <= also visits the empty piece after a final newline: "a\n" gives "a" and then an empty
    // line. Empty code gives one empty line.
    for (int n = 0; n < kMaxLines && pos <= code.size(); ++n) {
        auto end = code.find('\n', pos);
        if (end == std::string_view::npos) end = code.size();
        std::string_view line = code.substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // An empty line keeps its height with a space.
        out.child(ui::text(line.empty() ? std::string_view(" ") : line).nowrap());
        pos = end + 1;
    }
    return out;
}

}  // namespace markdown
