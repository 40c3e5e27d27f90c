/*
 * Turns parsed markdown blocks into one column of UI elements. Each call builds a short-lived
 * drawing object that fixes its sizes from the typography, then walks the blocks in order and
 * hands each to the overload for its kind. Headings, paragraphs, list items and quotes share one
 * path that cuts overlong text, draws the spans and adds a note when something was left out. A
 * running link number, the current block index and a flag for a preceding image pass from block to
 * block, so the blocks must be drawn in document order. Pictures, diagrams and tables are scaled
 * or cut here to fit the column.
 */
#include "render/markdown/markdown_render.hpp"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "core/language.hpp"
#include "core/ui_text.hpp"
#include "ui/svg/svg_raster.hpp"
#include "render/markdown/mermaid.hpp"
#include "render/markdown/tex_math.hpp"
#include "runtime/unicode_text.hpp"

namespace markdown {
namespace {

using ui::Color;
using ui::Length;

constexpr std::string_view kSerifFamily = "Georgia";
constexpr float kSvgBoxHeight = 480;
constexpr float kDiagramBoxHeight = 440;
constexpr float kDiagramPlaceholderHeight = 120;
// Wider tables cannot be read anyway, and every cell is a text to lay out: 2,000 columns once took
// 22 s to draw, 64 columns of 20,000 rows 4 s and 1.1 GB. The parse keeps what is drawn; the
// rest is left out with a note.
constexpr std::size_t kMaxTableColumns = MdBlock::Table::kMaxTableColumns;

// The markdown renderer's own notes, from the catalogues' [markdown] section.
const core::UiTexts& markdown_texts() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and later drawings reuse the same object.
    static const core::UiTexts texts("markdown");
    return texts;
}

// What stands where a diagram is still being drawn, or where it was too large to draw.
std::string_view diagram_placeholder(bool drawing, std::string_view locale) {
    return markdown_texts()(
        drawing ? std::string_view("Drawing the diagram\u2026") : kDiagramTooLarge, locale);
}

std::string columns_cut_note(std::size_t shown, std::size_t all, std::string_view locale) {
    return markdown_texts().format("Showing the first {0} of {1} columns.", locale,
                                   {std::to_string(shown), std::to_string(all)});
}

std::string rows_cut_note(std::size_t shown, std::size_t all, std::string_view locale) {
    return markdown_texts().format("Showing the first {0} of {1} rows.", locale,
                                   {std::to_string(shown), std::to_string(all)});
}

// Counts UTF-8 characters by skipping continuation bytes, those whose top two bits are 10. "é"
// takes two bytes, but only the first is counted, so it adds 1.
std::size_t characters(std::string_view text) {
    return std::size_t(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The spans cut after their first ui::kMaxParagraphCharacters characters; none when they are
// within it.
std::optional<MdSpans> capped(const MdSpans& spans) {
    // Counted in full before anything is copied, so a paragraph within the limit costs no copy and
    // the caller draws its own spans.
    std::size_t held = 0;
    for (const MdSpan& s : spans) held += characters(s.text);
    if (held <= ui::kMaxParagraphCharacters) return std::nullopt;
    MdSpans kept;
    // The budget is shared by the spans in order. The loop relies on keep_characters lowering it
    // by what each span keeps; once it is zero, the remaining spans are dropped whole instead of
    // being kept empty.
    std::size_t budget = ui::kMaxParagraphCharacters;
    for (auto s = spans.begin(); s != spans.end() && budget > 0; ++s) {
        kept.push_back(*s);
        ui::keep_characters(kept.back().text, budget);
    }
    return kept;
}

using ui::rgb;

// The sizes of one drawing, derived once from the typography.
struct Metrics {
    // Members are initialised in declaration order, and line, the quote sizes and the others are
    // computed from s and line. Keep s first and line ahead of quote_line, or they would be
    // computed from values not yet set.
    float s = 13.5f;  // body text size
    float width = 680;
    float block_gap = 10;
    float line = 23;  // body line height
    float quote_size = 0, quote_line = 0;
    float table_head_size = 0, table_body_size = 0;
    float math_size = 0;
    float caption_size = 0, caption_line = 0;
    std::string_view heading_font, body_font;

    // Text size and width are clamped, block_gap is taken as given, and each derived size has a
    // floor so small body text stays legible. With the default 13.5: line is round(23.22) = 23,
    // quote_size 12.69, table_body_size max(11.88, 12) = 12, math_size 15 and caption_line 18.63.
    Metrics(const MarkdownTypography& t, const VopTheme& theme)
        : s(std::clamp(t.text_size, 12.f, 24.f)),
          width(std::clamp(t.max_width, 240.f, 1080.f)),
          block_gap(t.block_gap),
          line(std::round(1.72f * s)),
          quote_size(std::max(0.94f * s, 12.5f)),
          quote_line(std::max(0.94f * line, 20.f)),
          table_head_size(std::max(0.86f * s, 11.5f)),
          table_body_size(std::max(0.88f * s, 12.f)),
          math_size(std::max(s + 1.5f, 15.f)),
          caption_size(std::max(0.84f * s, 12.f)),
          caption_line(std::max(1.38f * s, 18.f)),
          heading_font(t.serif ? kSerifFamily : theme.font_heading),
          body_font(t.serif ? kSerifFamily : theme.font_body) {}

    // Every level outside 1 to 3 shares the default size. For a body size of 13.5 the results are
    // 23.22, 19.17, 16 (the floor, as 1.18 * 13.5 is 15.93) and 14.175.
    float heading_size(unsigned level) const {
        switch (level) {
            case 1:
                return std::max(1.72f * s, 22.f);
            case 2:
                return std::max(1.42f * s, 19.f);
            case 3:
                return std::max(1.18f * s, 16.f);
            default:
                return std::max(1.05f * s, 14.f);
        }
    }
};

// This space comes on top of the gap the root column puts between blocks. Level 2 gets more than
// level 1.
float heading_top_padding(unsigned level) {
    switch (level) {
        case 1:
            return 14;
        case 2:
            return 16;
        case 3:
            return 10;
        default:
            return 6;
    }
}

// Takes the sides clockwise from the top, the same order in which the bare pixel values are passed
// throughout the drawing.
ui::Edges<Length> edges(float top, float right, float bottom, float left) {
    return {Length::px(top), Length::px(right), Length::px(bottom), Length::px(left)};
}

// One drawing: the blocks in order, with the link index and the image flag that run across them.
class Drawing {
public:
    // The theme and the callbacks are held by reference and the locale as a view, so whatever the
    // caller passes must outlive the drawing.
    Drawing(const VopTheme& theme, const MarkdownTypography& typography,
            const ImageLookup& find_image, const LinkDrawer& draw_link,
            const CodeBlockAction& code_action, std::string_view locale)
        : theme_(theme),
          m_(typography, theme),
          find_image_(find_image),
          draw_link_(draw_link),
          code_action_(code_action),
          locale_(locale) {}

    ui::Element draw(const std::vector<MdBlock>& blocks) {
        auto root = ui::div().flex_col().w_full().gap(m_.block_gap);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // Set before the visit because a code block passes it on to the host's callback while
            // it is being drawn.
            index_ = i;
            // Overload resolution picks the add for the block's type, so a new alternative in the
            // variant needs its own add before this compiles.
            std::visit([&](const auto& block) { add(root, block); }, blocks[i].v);
            // Updated only after the block is drawn, so a paragraph sees whether the block before
            // it was an image. Any other block clears it, which means only the first paragraph
            // after an image can be a caption.
            after_image_ = std::holds_alternative<MdBlock::Image>(blocks[i].v);
        }
        return root;
    }

private:
    // Common path for headings, paragraphs, list items and quote lines. Uncut text comes back as
    // the bare text element; cut text is wrapped in a column with the note below it. Links beyond
    // the cut are never passed on, so they take no link number.
    ui::Element runs(const MdSpans& spans, std::string_view font, std::uint32_t color, float size,
                     float line) {
        const std::optional<MdSpans> cut = capped(spans);
        ui::Element text = render_inline_spans_with_links(cut ? *cut : spans, font, color, size,
                                                          line, theme_, link_index_, draw_link_);
        if (!cut) return text;
        return ui::div().flex_col().w_full().gap(4).child(std::move(text)).child(
            note(paragraph_cut_note(locale_)));
    }

    ui::Element note(std::string text) const {
        return ui::text(std::move(text))
            .text_size(m_.table_body_size)
            .text_color(rgb(theme_.text_muted));
    }

    void add(ui::Element& root, const MdBlock::Heading& b) {
        // The block is const, so the spans are copied before being made bold; italics and links
        // inside the heading survive.
        MdSpans spans = b.spans;
        for (auto& s : spans) s.bold = true;
        // The line height follows the heading's own size: a level 1 heading at 23.22 gets
        // round(30.65) = 31.
        const float size = m_.heading_size(b.level);
        root.child(
            ui::div()
                .flex_col()
                .w_full()
                .padding(edges(heading_top_padding(b.level), 0, 2, 0))
                .child(runs(spans, m_.heading_font, theme_.text, size, std::round(size * 1.32f))));
    }

    void add(ui::Element& root, const MdBlock::Paragraph& b) {
        if (is_caption(b.spans)) {
            root.child(ui::div()
                           .flex_col()
                           .w_full()
                           .mt(-4)  // pulled up towards the picture
                           .padding(edges(0, 0, 6, 0))
                           .child(runs(b.spans, m_.body_font, theme_.text_muted, m_.caption_size,
                                       m_.caption_line)));
            return;
        }
        root.child(runs(b.spans, m_.body_font, theme_.text, m_.s, m_.line));
    }

    // A paragraph right after an image is a caption when each of its spans is italic, a link or
    // blank. The blank case lets an italic title and a link be separated by a space, while a
    // single plain word makes it an ordinary paragraph. The empty check is needed because all_of
    // is true for an empty list.
    bool is_caption(const MdSpans& spans) const {
        return after_image_ && !spans.empty() && std::ranges::all_of(spans, [](const MdSpan& s) {
                   return s.italic || s.link || runtime::is_blank(s.text);
               });
    }

    void add(ui::Element& root, const MdBlock::ListItem& b) {
        // The marker is tested for presence, not value, so an item numbered 0 still shows "0."
        // rather than a bullet. Unnumbered items get a filled bullet at the top level and a hollow
        // one below it.
        std::string marker = b.marker       ? std::to_string(*b.marker) + "."
                             : b.depth == 0 ? "\u2022"
                                            : "\u25E6";
        // The indent is 6 at depth 0, 22 at depth 1 and stops growing at 70 from depth 4 on, so
        // deep nesting cannot use up the column.
        const float indent = 6 + 16 * float(std::min<unsigned>(b.depth, 4));
        // The marker has the same size and line height as the text and both start at the top,
        // which keeps it level with the first line of a wrapped item. The zero minimum width lets
        // the text column shrink and wrap instead of pushing past the row.
        root.child(ui::div()
                       .flex_row()
                       .items_start()
                       .w_full()
                       .gap(8)
                       .padding(edges(0, 0, 0, indent))
                       .child(ui::text(marker)
                                  .min_w(16)
                                  .text_size(m_.s)
                                  .line_height_px(m_.line)
                                  .font_weight(600)
                                  .text_color(rgb(theme_.accent)))
                       .child(ui::div().flex_col().flex_1().min_w(0).child(
                           runs(b.spans, m_.body_font, theme_.text, m_.s, m_.line))));
    }

    void add(ui::Element& root, const MdBlock::Quote& b) {
        auto quote = ui::div()
                         .flex_col()
                         .w_full()
                         .my(Length::px(4))
                         .px(16)
                         .py(12)
                         .gap(8)
                         .bg(rgb(theme_.surface_muted))
                         .border(1, rgb(theme_.border));
        // Each quoted line is drawn by its own call, so the character limit and its note apply per
        // line, not to the quote as a whole.
        for (const auto& line : b.lines)
            quote.child(runs(line, m_.body_font, theme_.text_muted, m_.quote_size, m_.quote_line));
        root.child(std::move(quote));
    }

    void add(ui::Element& root, const MdBlock::Image& b) {
        // Inline SVG is rendered here and never reaches the host's lookup. The return stands
        // outside the inner test, so a failed SVG does not fall through to the loading box.
        if (b.url.size() >= 18 && b.url.starts_with("data:image/svg+xml")) {
            // A picture that fails leaves no trace; a caption after it still counts as one.
            if (auto svg = ui::render_svg_data_uri(b.url)) root.child(svg_figure(*svg));
            return;
        }
        // The lookup may be an empty function, as it is in render_markdown, and calling an empty
        // std::function throws; hence the test first.
        if (auto found = find_image_ ? find_image_(b.url) : std::nullopt) {
            root.child(raster_figure(*found));
            return;
        }
        // Reached when there is no lookup or it has no picture for this URL. The box shows the alt
        // text if there is one, otherwise the loading note.
        root.child(ui::div()
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .w_full()
                       .min_h(120)
                       .my(Length::px(4))
                       .px(16)
                       .py(20)
                       .bg(rgb(theme_.surface_muted))
                       .border(1, rgb(theme_.border))
                       .child(ui::text(!b.alt.empty()
                                           ? std::string_view(b.alt)
                                           : markdown_texts()("Loading figure\u2026", locale_))
                                  .text_size(12.5f)
                                  .text_color(rgb(theme_.text_muted))));
    }

    ui::Element figure(float padding) const {
        return ui::div()
            .flex_col()
            .items_center()
            .w_full()
            .my(Length::px(6))
            .p(padding)
            .bg(rgb(theme_.surface))
            .border(1, rgb(theme_.border));
    }

    ui::Element svg_figure(const ui::SvgRaster& svg) const {
        const float w = svg.width, h = svg.height;
        // Never enlarged, but never smaller than 40 px a side; in a column narrower than that it
        // shrinks to the column's width and keeps its proportions.
        const float k =
            std::min({m_.width / std::max(w, 1.f), kSvgBoxHeight / std::max(h, 1.f), 1.f});
        const float dw = std::max(w * k, 40.f), dh = std::max(h * k, 40.f);
        return figure(8).child(
            ui::img(svg.image).w(dw).max_w(Length::pct(100)).aspect_ratio(dw / dh));
    }

    ui::Element raster_figure(const FoundImage& found) const {
        const float W = m_.width;
        // Used when the pixel size is unknown or has a zero side: full width, with a height of 60
        // percent of it held between 180 and 400. A width of 680 gives 408, cut to 400.
        float dw = W, dh = std::min(400.f, std::max(180.f, 0.6f * W));
        if (found.size && found.size->first > 0 && found.size->second > 0) {
            const float ratio = float(found.size->first) / float(found.size->second);
            // The picture keeps its own width between a minimum of 220 (or the column, if
            // narrower) and the column width. So 100 by 50 is enlarged to 220 by 110, and 1360 by
            // 680 shrinks to 680 by 340 in a 680 column.
            dw = std::max(std::min(W, 220.f), std::min(W, float(found.size->first)));
            dh = dw / ratio;
            if (dh > 500) {
                // Tall pictures are fitted by height instead: 400 by 1600 would be 1600 high, so
                // it becomes 125 by 500. The floor of 64 applies to very narrow ones, such as 100
                // by 2000, where 500 * 0.05 is only 25.
                dw = std::max(500 * ratio, 64.f);
                dh = 500;
            } else {
                dw = std::max(dw, 64.f);
                // Keeps wide strips visible: 2000 by 100 in a 680 column would be 34 high and is
                // raised to 64.
                dh = std::max(dh, 64.f);
            }
        }
        return figure(6).overflow_hidden().child(
            ui::img(found.image).w(dw).h(dh).max_w(Length::pct(100)));
    }

    void add(ui::Element& root, const MdBlock::CodeBlock& b) {
        // The host is asked for every code block, with or without a language. The index counts
        // blocks of all kinds, so a code block after a heading and a paragraph has index 2.
        std::optional<ui::Element> action =
            code_action_ ? code_action_(b.code, index_) : std::nullopt;
        auto block = ui::div()
                         .flex_col()
                         .w_full()
                         .my(Length::px(4))
                         .rounded(6)
                         .bg(rgb(theme_.surface_muted))
                         .border(1, rgb(theme_.border))
                         .overflow_hidden();
        // A block with neither a language nor a control gets no header bar. With a control alone,
        // the bar still needs a label on its left and shows "code".
        if (!b.lang.empty() || action) {
            auto header = ui::div()
                              .flex_row()
                              .items_center()
                              .justify_between()
                              .px(12)
                              .py(5)
                              .border_widths({0, 0, 1, 0})
                              .border_color(rgb(theme_.border))
                              .child(ui::text(b.lang.empty() ? std::string_view("code") : b.lang)
                                         .font_family(theme_.font_mono)
                                         .text_size(10.5f)
                                         .font_weight(600)
                                         .text_color(rgb(theme_.text_muted)));
            if (action) header.child(std::move(*action));
            block.child(std::move(header));
        }
        block.child(
            ui::div().flex_col().px(14).py(11).child(render_highlighted_code(b.code, theme_, locale_)));
        root.child(std::move(block));
    }

    void add(ui::Element& root, const MdBlock::Math& b) {
        root.child(render_latex_math(b.latex, true, m_.math_size, theme_));
    }

    void add(ui::Element& root, const MdBlock::Mermaid& b) {
        using State = DiagramPicture::State;
        // Asked again on every build of the page, so the same source can show a placeholder in one
        // build and the picture in a later one.
        const DiagramPicture diagram = mermaid_picture(b.source);
        if (diagram.state == State::Drawn) {
            // The picture is dereferenced without a test, which relies on it being set whenever
            // the state is Drawn. Scaling works as for SVG figures but with the diagram height
            // limit: 1000 by 880 in a 680 column gives min(0.68, 0.5, 1) = 0.5, so 500 by 440.
            const float w = diagram.picture->width, h = diagram.picture->height;
            const float k =
                std::min({m_.width / std::max(w, 1.f), kDiagramBoxHeight / std::max(h, 1.f), 1.f});
            root.child(ui::div()
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .w_full()
                           .p(10)
                           .bg(rgb(0xffffff))
                           .border(1, rgb(theme_.border))
                           .overflow_hidden()
                           .child(ui::img(diagram.picture->image)
                                      .w(std::max(w * k, 1.f))
                                      .h(std::max(h * k, 1.f))
                                      .max_w(Length::pct(100))));
            return;
        }
        if (diagram.state != State::Unreadable) {
            // Made in the background: the page is built again when the picture is ready.
            root.child(ui::div()
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .w_full()
                           .min_h(kDiagramPlaceholderHeight)
                           .p(10)
                           .bg(rgb(0xffffff))
                           .border(1, rgb(theme_.border))
                           .child(ui::text(diagram_placeholder(diagram.state == State::Drawing, locale_))
                                      .text_size(12.5f)
                                      .text_color(rgb(theme_.text_muted))));
            return;
        }
        // A diagram that does not render shows its source.
        auto source = ui::text(b.source);
        // This text does not go through runs, so it has to be capped here, while the element is
        // still a named object and before it is moved into the box.
        cap_text(source, rgb(theme_.text_muted), locale_);
        root.child(ui::div()
                       .flex_col()
                       .w_full()
                       .p(10)
                       .bg(rgb(theme_.surface_muted))
                       .border(1, rgb(theme_.border))
                       .child(std::move(source)
                                  .font_family(theme_.font_mono)
                                  .text_size(11.5f)
                                  .text_color(rgb(theme_.text))));
    }

    // Cells share the row's width equally whatever they contain. Since each row is laid out on its
    // own, columns line up only between rows that have the same number of cells.
    ui::Element table_row(const std::vector<std::string>& cells, float size, int weight,
                          float pad_y, bool bottom_border) const {
        auto row = ui::div().flex_row().w_full().py(pad_y).px(8).gap(10);
        if (bottom_border) row.border_widths({0, 0, 1, 0}).border_color(rgb(theme_.border));
        for (const auto& cell : cells | std::views::take(kMaxTableColumns)) {
            auto text = ui::text(cell);
            // Cells are plain strings rather than spans, so each is capped on its own and carries
            // its own note inside the cell.
            cap_text(text, rgb(theme_.text_muted), locale_);
            row.child(std::move(text).flex_1().min_w(0).text_size(size).font_weight(weight).text_color(
                rgb(theme_.text)));
        }
        return row;
    }

    void add(ui::Element& root, const MdBlock::Table& b) {
        auto table = ui::div()
                         .flex_col()
                         .w_full()
                         .my(Length::px(6))
                         .border_widths({2, 0, 2, 0})
                         .border_color(rgb(theme_.border));
        if (!b.header.empty()) table.child(table_row(b.header, m_.table_head_size, 700, 7, true));
        // The last row has no line under it because the table's own bottom border closes it.
        for (std::size_t i = 0; i < b.rows.size(); ++i)
            table.child(table_row(b.rows[i], m_.table_body_size, 400, 6, i + 1 < b.rows.size()));
        root.child(std::move(table));
        // The two notes are independent and both can appear. Columns are compared with the drawing
        // limit, while rows are compared with the total the parse counted: with 500 rows held and
        // a row_count of 20000, the note reads "Showing the first 500 of 20000 rows."
        if (b.columns > kMaxTableColumns)
            root.child(note(columns_cut_note(kMaxTableColumns, b.columns, locale_)));
        if (b.rows.size() < b.row_count)
            root.child(note(rows_cut_note(b.rows.size(), b.row_count, locale_)));
    }

    void add(ui::Element& root, const MdBlock::Rule&) {
        root.child(ui::div().w_full().h(1).my(Length::px(10)).bg(rgb(theme_.border)));
    }

    const VopTheme& theme_;
    Metrics m_;
    const ImageLookup& find_image_;
    const LinkDrawer& draw_link_;
    const CodeBlockAction& code_action_;
    std::string_view locale_;
    // Passed by reference to every inline drawing call, so numbering continues across blocks. It
    // is not reset by draw, which is why each drawing object serves a single text.
    unsigned link_index_ = 0;
    std::size_t index_ = 0;
    bool after_image_ = false;
};

}  // namespace

ui::Element render_markdown_interactive(std::string_view text, const VopTheme& theme,
                                        const MarkdownTypography& typography,
                                        const ImageLookup& find_image, const LinkDrawer& draw_link,
                                        const CodeBlockAction& code_action,
                                        std::string_view locale) {
    Drawing drawing(theme, typography, find_image, draw_link, code_action, locale);
    // The parsed blocks are a temporary that lives until draw returns, which covers the references
    // the overloads take into them.
    return drawing.draw(parse_markdown_blocks(text));
}

ui::Element render_markdown(std::string_view text, const VopTheme& theme,
                            std::string_view locale) {
    // The two empty functions mean "no callback" and are tested before use. The link drawer is
    // handed on without such a test in this code, so it gets a real function even for plain links.
    static const ImageLookup no_images;
    static const LinkDrawer plain_links = draw_plain_link;
    static const CodeBlockAction no_action;
    return render_markdown_interactive(text, theme, MarkdownTypography{}, no_images, plain_links,
                                       no_action, locale);
}

std::string paragraph_cut_note(std::string_view locale) {
    const std::string shown = std::to_string(ui::kMaxParagraphCharacters);
    return markdown_texts().format("Showing the first {0} characters of this paragraph.", locale,
                                   {shown});
}

// Unlike the note for spans, this one is added as a run of the same text, so the caller still
// holds a single text element and can go on setting its font, size and width.
bool cap_text(ui::Element& text, ui::Color note_color, std::string_view locale) {
    // A character takes at least a byte and an inline picture counts as one, so runs of no more
    // bytes than the cap hold no more characters; counting them was most of a short text's cost.
    std::size_t at_most = 0;
    for (const auto& run : text.runs) at_most += run.image ? 1 : run.text.size();
    if (at_most <= ui::kMaxParagraphCharacters) return false;
    // The byte count above is only an upper bound. Text in multi-byte characters can exceed it and
    // still fit, so this exact check may find nothing to cut, and then no note is added.
    if (!ui::cap_paragraph(text.runs)) return false;
    // Only the colour is set, leaving the note's other text properties to the element it belongs
    // to.
    ui::TextRefinement muted;
    muted.color = note_color;
    text.run("\n" + paragraph_cut_note(locale), muted);
    return true;
}

}  // namespace markdown
