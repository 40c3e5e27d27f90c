#pragma once

// Markdown drawn as elements: the text is parsed into flat blocks on every call and each block is
// drawn by fixed rules; the inline runs of a block become one text element. Hosts adapt the
// drawing through the typography and three callbacks: fetched pictures, what a link run is and
// does, and an extra control on code blocks.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/element.hpp"
#include "core/vop_theme.hpp"
#include "runtime/markdown_blocks.hpp"

namespace markdown {

struct MarkdownTypography {
    float text_size = 13.5f;  // clamped to 12..24
    float max_width = 680;    // pictures and diagrams fit this width; clamped to 240..1080
    float block_gap = 10;
    bool serif = false;  // headings and running text in "Georgia"
};

// One link token as the link drawer receives it.
struct LinkToken {
    unsigned index = 0;  // 1, 2, 3 … in drawing order over the whole text
    std::string_view text;
    std::string_view target;
    std::string_view font_family;
    bool bold = false;
    bool italic = false;
    float text_size = 0;
    float line_height = 0;
    std::uint32_t color = 0;     // 0xRRGGBB
    std::uint32_t hover_bg = 0;  // 0xRRGGBB
};
// A link token becomes one run of its paragraph's text; a link element on the run makes it act.
using LinkDrawer = std::function<ui::TextRun(const LinkToken&)>;

// A picture the host has fetched and decoded, with its pixel size when known.
struct FoundImage {
    ui::ImageRef image;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
};
using ImageLookup = std::function<std::optional<FoundImage>(std::string_view url)>;
// Given a code block's text and its index in the block list, an element for its header or none.
using CodeBlockAction =
    std::function<std::optional<ui::Element>(std::string_view code, std::size_t index)>;

// The pieces a line may break between: words with the one space that stands for the white space
// after them, and single East Asian wide characters with the closing punctuation glued to them.
// Joined, they are the text with each run of white space one space (an ideographic space stays
// unless other white space comes before it).
std::vector<std::string> split_inline_wrap_tokens(std::string_view text);

// One element for a run list, its white space made single outside code. Every wrap token of a
// link is a link token of its own. `link_index` is shared by every call of one drawing.
ui::Element render_inline_spans_with_links(const MdSpans& spans, std::string_view font_family,
                                           std::uint32_t color, float text_size, float line_height,
                                           const VopTheme& theme, unsigned& link_index,
                                           const LinkDrawer& draw_link);

// Accent-coloured text without action: the link drawer of render_markdown.
ui::TextRun draw_plain_link(const LinkToken& token);

// What the drawing leaves out of a long paragraph or a large table is said under it in the
// language of `locale` (the page's: Chinese for "zh", "zh-CN"…, else English).
ui::Element render_markdown_interactive(std::string_view text, const VopTheme& theme,
                                        const MarkdownTypography& typography,
                                        const ImageLookup& find_image, const LinkDrawer& draw_link,
                                        const CodeBlockAction& code_action,
                                        std::string_view locale = {});

// The standard typography, no fetched pictures, links as coloured text, no code-block controls.
ui::Element render_markdown(std::string_view text, const VopTheme& theme,
                            std::string_view locale = {});

// The note under a paragraph cut after its first ui::kMaxParagraphCharacters characters, in the
// language of `locale`.
std::string paragraph_cut_note(std::string_view locale);
// Cuts a text element's runs to what one paragraph lays out and ends them with that note on a
// line of its own in `note_color`; true when it cut.
bool cap_text(ui::Element& text, ui::Color note_color, std::string_view locale);

// The code as lines in the theme's mono family with a colouring that needs no language: comment
// lines, trailing "//" comments, strings, numbers and keywords. At most 280 lines are drawn, and
// no more characters than one paragraph lays out, with a note in the language of `locale`.
ui::Element render_highlighted_code(std::string_view code, const VopTheme& theme,
                                    std::string_view locale = {});

}  // namespace markdown
