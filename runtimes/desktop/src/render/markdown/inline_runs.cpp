// Inline runs: one text element whose runs share its lines: bold, italic, struck, code, links
// and formulas, which stand in the line as pictures.

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/image.hpp"
#include "ui/surface/surface.hpp"
#include "ui/text/text.hpp"
#include "render/markdown/markdown_render.hpp"
#include "render/markdown/tex_math.hpp"
#include "runtime/unicode_text.hpp"

namespace markdown {
namespace {

// East Asian wide characters: a line may break before and after each of them.
bool is_wide(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Closing punctuation that stays on the line of the wide character before it.
bool is_glued_closing(char32_t c) {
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

// Where the white space starting at pos ends; an ideographic space in it goes with the rest.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t next = pos;
        const std::optional<char32_t> c = runtime::decode_utf8_at(text, next);
        if (!c || !runtime::is_unicode_whitespace(*c)) break;
        pos = next;
    }
    return pos;
}

ui::TextRun styled_run(std::string_view text, bool bold, bool italic, bool strike) {
    ui::TextRun run;
    run.text = text;
    if (bold) run.style.weight = 700;
    if (italic) run.style.italic = true;
    if (strike) run.style.line_through = true;
    return run;
}

ui::TextRun code_run(std::string_view text, float size, const VopTheme& theme) {
    ui::TextRun run;
    run.text = text;
    run.background = ui::Color::rgb(theme.surface_muted);
    run.style.family = theme.font_mono;
    run.style.size = std::max(size - 1.5f, 10.5f);
    run.style.color = ui::Color::rgb(theme.accent);
    run.padding = std::round(*run.style.size * 0.2f);
    return run;
}

// One paragraph element: the runs share its lines, and its own style is the body text's.
ui::Element paragraph(std::string_view family, std::uint32_t color, float size,
                      float line_height) {
    return ui::div()
        .font_family(family)
        .text_size(size)
        .line_height_px(line_height)
        .text_color(ui::Color::rgb(color))
        .break_words();  // a long URL breaks inside a narrow chat bubble instead of leaving it
}

// Where the first line of text inside a laid-out element sits, from the element's top.
std::optional<float> first_text_baseline(const ui::Element& el, ui::TextStyle text,
                                         float top) {
    el.style.text.apply_to(text);
    if (el.has_text()) {
        const ui::Rect& b = el.layout.bounds;
        const auto& inset = el.layout.content_inset;
        return b.y + inset.top - top +
               ui::shared_text_measurer().first_baseline(el.runs, text,
                                                         b.width - inset.left - inset.right);
    }
    for (const auto& c : el.children)
        if (auto found = first_text_baseline(c, text, top)) return found;
    return std::nullopt;
}

// An inline formula as a picture in the line: drawn once per source, size and colours at twice
// the pixel density, and kept while pages rebuild.
std::shared_ptr<const ui::InlineImage> inline_formula(std::string_view latex, float size,
                                                      const VopTheme& theme) {
    static std::unordered_map<std::string, std::shared_ptr<const ui::InlineImage>> cache;
    std::string key(latex);
    key += '\0';
    key += std::to_string(size) + ' ' + std::to_string(theme.text) + ' ' +
           std::to_string(theme.text_muted) + ' ';
    key += theme.font_mono;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto surface = std::make_shared<ui::Surface>();
    surface->set_viewport({4096, 1024});
    surface->set_root(
        ui::div().items_start().child(render_latex_math(latex, false, size, theme)));
    const ui::Element& math = surface->root().children.front();
    const ui::Rect box = math.layout.bounds;
    auto picture = std::make_shared<ui::InlineImage>();
    picture->width = std::ceil(box.width);
    picture->height = std::ceil(box.height);
    picture->baseline = first_text_baseline(math, {}, box.y).value_or(picture->height);
    // The formula stays laid out, so a screen of another pixel ratio gets it drawn afresh.
    auto draw = [surface, box, width = picture->width](QSize pixels) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            const qreal scale = qreal(pixels.width()) / width;
            p.scale(scale, scale);
            p.translate(-box.x, -box.y);
            surface->paint(p);
        }
        return image;
    };
    const QSize pixels(std::max(1, int(picture->width * 2)), std::max(1, int(picture->height * 2)));
    picture->image = std::make_shared<ui::Image>(draw(pixels), draw);
    if (cache.size() > 512) cache.clear();  // bounded: the formulas of the pages open
    return cache.emplace(std::move(key), std::move(picture)).first->second;
}

// Hands each wrap token of the text to `take` in order, as a view valid for the call.
template <class Token>
void walk_wrap_tokens(std::string_view text, Token&& take) {
    std::string word;
    auto flush = [&] {
        if (!word.empty()) take(std::string_view(word));
        word.clear();
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const std::optional<char32_t> c = runtime::decode_utf8_at(text, pos);
        const std::string_view bytes = text.substr(start, pos - start);
        if (c && is_wide(*c)) {
            flush();
            word = bytes;
            for (std::size_t next = pos; next < text.size(); pos = next) {
                const std::optional<char32_t> g = runtime::decode_utf8_at(text, next);
                if (!g || !is_glued_closing(*g)) break;
                word += text.substr(pos, next - pos);
            }
            flush();
        } else if (c && runtime::is_unicode_whitespace(*c)) {
            word += ' ';
            pos = skip_white_space(text, pos);
            flush();
        } else {
            word += bytes;  // an ill-formed byte stays as it came, inside its word
        }
    }
    flush();
}

}  // namespace

ui::TextRun draw_plain_link(const LinkToken& token) {
    ui::TextRun run = styled_run(token.text, token.bold, token.italic, false);
    run.style.family = std::string(token.font_family);
    run.style.size = token.text_size;
    run.style.color = ui::Color::rgb(token.color);
    return run;
}

std::vector<std::string> split_inline_wrap_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    walk_wrap_tokens(text, [&](std::string_view token) { tokens.emplace_back(token); });
    return tokens;
}

ui::Element render_inline_spans_with_links(const MdSpans& spans, std::string_view font_family,
                                           std::uint32_t color, float text_size, float line_height,
                                           const VopTheme& theme, unsigned& link_index,
                                           const LinkDrawer& draw_link) {
    auto text = paragraph(font_family, color, text_size, line_height).w_full();
    std::string_view target_before;  // the link of the last run, when it is a link token
    auto link_run = [&](std::string_view token, std::string_view target, std::string_view family,
                        bool bold, bool italic, float size) {
        ui::TextRun run = draw_link(LinkToken{.index = ++link_index,
                                              .text = token,
                                              .target = target,
                                              .font_family = family,
                                              .bold = bold,
                                              .italic = italic,
                                              .text_size = size,
                                              .line_height = line_height,
                                              .color = theme.accent,
                                              .hover_bg = theme.accent_bg});
        // The tokens of one link act as one, with its first token's handlers: a click on any of
        // them follows it and the pointer over one lights them all.
        const ui::TextRun* before = text.runs.empty() ? nullptr : &text.runs.back();
        if (run.link && before && before->link && target_before == target) {
            auto joined = std::make_shared<ui::Element>(*run.link);
            joined->handlers = before->link->handlers;
            run.link = std::move(joined);
        }
        target_before = target;
        return run;
    };
    // The runs share one paragraph's lines, so white space is made single here, across runs too:
    // white space that starts a run after a run ending in a space is left out.
    bool after_space = false;   // the last run ends in a space
    bool plain_before = false;  // and is plain text, not a link
    for (const MdSpan& span : spans) {
        if (span.math) {
            ui::TextRun formula;
            formula.text = span.text;
            formula.image = inline_formula(span.text, text_size, theme);
            text.run(std::move(formula));
        } else if (span.code) {  // code keeps its spaces
            text.run(span.link ? link_run(span.text, *span.link, theme.font_mono, true, false,
                                          std::max(text_size - 1, 11.f))
                               : code_run(span.text, text_size, theme));
        }
        if (span.math || span.code) {
            after_space = plain_before = false;
            continue;
        }
        std::string_view source = span.text;
        if (after_space && !span.link) source.remove_prefix(skip_white_space(source, 0));
        if (span.link) {
            const std::vector<std::string> tokens = split_inline_wrap_tokens(source);
            if (tokens.empty()) continue;
            if (after_space && plain_before && tokens.front() == " ") {
                // The link's own space stands for both.
                text.runs.back().text.pop_back();
                if (text.runs.back().text.empty()) text.runs.pop_back();
            }
            // Each word of a link is a link token of its own, numbered in drawing order.
            for (const std::string& token : tokens)
                text.run(
                    link_run(token, *span.link, font_family, span.bold, span.italic, text_size));
            after_space = tokens.back().back() == ' ';
            plain_before = false;
        } else {
            std::string joined;
            walk_wrap_tokens(source, [&](std::string_view token) { joined += token; });
            if (joined.empty()) continue;
            after_space = joined.back() == ' ';
            plain_before = true;
            text.run(styled_run(joined, span.bold, span.italic, span.strike));
        }
    }
    return text;
}

}  // namespace markdown
