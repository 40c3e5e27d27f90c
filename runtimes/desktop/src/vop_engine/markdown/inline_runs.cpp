// Inline runs: one text element for a uniform run list, else one element per wrap token, code
// chip, math span and link token, so that lines break between tokens.

#include <algorithm>

#include "vop_engine/markdown/markdown_render.hpp"
#include "vop_engine/markdown/tex_math.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace markdown {
namespace {

bool is_wide(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Closing punctuation that must not start a line after a wide character.
bool is_glued(char32_t c) {
    switch (c) {
        case 0x3001:
        case 0x3002:
        case 0x300B:
        case 0x300D:
        case 0x300F:
        case 0x2019:
        case 0x201D:
        case 0xFF01:
        case 0xFF09:
        case 0xFF0C:
        case 0xFF1A:
        case 0xFF1B:
        case 0xFF1F:
            return true;
        default:
            return false;
    }
}

// The scalar value at pos (an ill-formed byte reads as itself, never wide or white space).
char32_t next_char(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    if (auto c = runtime::decode_utf8_at(text, pos)) return *c;
    pos = start + 1;
    return 0xFFFFFFFF;
}

ui::Element styled_text(std::string_view text, std::string_view family, std::uint32_t color,
                        float size, float line_height, bool bold, bool italic, bool strike) {
    auto el = ui::text(text)
                  .font_family(family)
                  .text_size(size)
                  .line_height_px(line_height)
                  .text_color(ui::Color::rgb(color));
    if (bold) el.font_weight(700);
    if (italic) el.italic();
    if (strike) el.line_through();
    return el;
}

bool is_uniform(const MdSpans& spans) {
    if (spans.empty()) return false;
    const MdSpan& first = spans.front();
    return std::ranges::all_of(spans, [&](const MdSpan& s) {
        return !s.code && !s.math && !s.link && s.bold == first.bold && s.italic == first.italic &&
               s.strike == first.strike;
    });
}

ui::Element code_chip(const MdSpan& span, float size, float line_height, const VopTheme& theme) {
    return ui::text(span.text)
        .mx(ui::Length::px(1.5f))
        .px(5)
        .py(1)
        .rounded(4)
        .bg(ui::Color::rgb(theme.surface_muted))
        .border(1, ui::Color::rgb(theme.border))
        .font_family(theme.font_mono)
        .text_size(std::max(size - 1.5f, 10.5f))
        .line_height_px(std::max(line_height - 4, 16.f))
        .text_color(ui::Color::rgb(theme.accent));
}

}  // namespace

std::vector<std::string> split_inline_wrap_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string word;
    auto flush_word = [&] {
        if (!word.empty()) tokens.push_back(std::exchange(word, {}));
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = next_char(text, pos);
        if (is_wide(c)) {
            flush_word();
            std::string token(text.substr(start, pos - start));
            while (pos < text.size()) {
                std::size_t after = pos;
                if (!is_glued(next_char(text, after))) break;
                token.append(text.substr(pos, after - pos));
                pos = after;
            }
            tokens.push_back(std::move(token));
        } else if (runtime::is_unicode_whitespace(c)) {
            word += ' ';
            while (pos < text.size()) {
                std::size_t after = pos;
                if (!runtime::is_unicode_whitespace(next_char(text, after))) break;
                pos = after;
            }
            flush_word();
        } else {
            word.append(text.substr(start, pos - start));
        }
    }
    flush_word();
    return tokens;
}

ui::Element draw_plain_link(const LinkToken& token) {
    return styled_text(token.text, token.font_family, token.color, token.text_size,
                       token.line_height, token.bold, token.italic, false);
}

ui::Element render_inline_spans_with_links(const MdSpans& spans, std::string_view font_family,
                                           std::uint32_t color, float text_size, float line_height,
                                           const VopTheme& theme, unsigned& link_index,
                                           const LinkDrawer& draw_link) {
    if (is_uniform(spans)) {
        // Plain paragraphs cost one element however long they are.
        std::string joined;
        for (const auto& s : spans) joined += s.text;
        const MdSpan& first = spans.front();
        return styled_text(joined, font_family, color, text_size, line_height, first.bold,
                           first.italic, first.strike)
            .w_full();
    }
    auto row = ui::div().flex_row().flex_wrap().items_center().w_full();
    auto link_token = [&](std::string_view text, std::string_view target, std::string_view family,
                          bool bold, bool italic, float size) {
        return draw_link(LinkToken{.index = ++link_index,
                                   .text = text,
                                   .target = target,
                                   .font_family = family,
                                   .bold = bold,
                                   .italic = italic,
                                   .text_size = size,
                                   .line_height = line_height,
                                   .color = theme.accent,
                                   .hover_bg = theme.accent_bg});
    };
    for (const MdSpan& span : spans) {
        if (span.math) {
            row.child(render_latex_math(span.text, false, text_size, theme));
        } else if (span.code && !span.link) {
            row.child(code_chip(span, text_size, line_height, theme));
        } else if (span.code) {
            row.child(link_token(span.text, *span.link, theme.font_mono, true, false,
                                 std::max(text_size - 1, 11.f)));
        } else if (span.link) {
            for (const auto& token : split_inline_wrap_tokens(span.text))
                row.child(
                    link_token(token, *span.link, font_family, span.bold, span.italic, text_size));
        } else {
            for (const auto& token : split_inline_wrap_tokens(span.text))
                row.child(styled_text(token, font_family, color, text_size, line_height, span.bold,
                                      span.italic, span.strike));
        }
    }
    return row;
}

}  // namespace markdown
