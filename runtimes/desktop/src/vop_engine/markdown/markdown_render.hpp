#pragma once

// Markdown and code drawn as elements. These forms are deliberately simple: markdown shows as
// plain paragraphs and code as mono text, until the full CommonMark drawing and highlighting
// take their place behind the same calls.

#include <string_view>

#include "ui/element.hpp"
#include "vop_engine/core/vop_theme.hpp"

namespace markdown {

struct MarkdownOptions {
    float text_size = 14;   // clamped to 12..24
    float max_width = 680;  // clamped to 240..1080
    float block_gap = 10;
    bool serif = false;
};

// Paragraphs are the runs of text between blank lines.
ui::Element render_markdown_interactive(std::string_view text, const VopTheme& theme,
                                        const MarkdownOptions& options);

// The code in the theme's mono family, one element per line; at most 280 lines are drawn.
ui::Element render_highlighted_code(std::string_view code, const VopTheme& theme);

}  // namespace markdown
