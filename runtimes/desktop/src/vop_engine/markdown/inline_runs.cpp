// Inline runs: one text element whose runs share its lines: bold, italic, struck, code, links
// and formulas, which stand in the line as pictures.

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "ui/image.hpp"
#include "ui/surface.hpp"
#include "ui/text.hpp"
#include "vop_engine/markdown/markdown_render.hpp"
#include "vop_engine/markdown/tex_math.hpp"

namespace markdown {
namespace {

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

}  // namespace

ui::TextRun draw_plain_link(const LinkToken& token) {
    ui::TextRun run = styled_run(token.text, token.bold, token.italic, false);
    run.style.family = std::string(token.font_family);
    run.style.size = token.text_size;
    run.style.color = ui::Color::rgb(token.color);
    return run;
}

ui::Element render_inline_spans_with_links(const MdSpans& spans, std::string_view font_family,
                                           std::uint32_t color, float text_size, float line_height,
                                           const VopTheme& theme, unsigned& link_index,
                                           const LinkDrawer& draw_link) {
    auto link_run = [&](std::string_view text, std::string_view target, std::string_view family,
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
    auto run_of = [&](const MdSpan& span) {
        if (span.code && span.link)
            return link_run(span.text, *span.link, theme.font_mono, true, false,
                            std::max(text_size - 1, 11.f));
        if (span.code) return code_run(span.text, text_size, theme);
        if (span.link)
            return link_run(span.text, *span.link, font_family, span.bold, span.italic,
                            text_size);
        return styled_run(span.text, span.bold, span.italic, span.strike);
    };
    auto text = paragraph(font_family, color, text_size, line_height).w_full();
    for (const MdSpan& span : spans) {
        if (span.math) {
            ui::TextRun formula;
            formula.text = span.text;
            formula.image = inline_formula(span.text, text_size, theme);
            text.run(std::move(formula));
        } else {
            text.run(run_of(span));
        }
    }
    return text;
}

}  // namespace markdown
