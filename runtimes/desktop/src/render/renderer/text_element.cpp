/*
 * Turns a text and its props into a styled element. styled_text sets size, weight, font, line
 * height, alignment and box; the helpers it calls read the style object's strings first and fall
 * back to other props or the theme when a value is absent or unreadable. render_text_element then
 * picks the ending: a row with a copy button, a link that navigates in the app, a text that copies
 * an outside address, or just coloured text. render_plain_text uses the same styled_text with
 * default props, so both routes look alike.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "ui/surface/surface.hpp"
#include "render/markdown/markdown_render.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/href_route.hpp"
#include "render/renderer/link_guards.hpp"
#include "render/renderer/text_node.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"
#include "render/site_reader/nav_target.hpp"

namespace renderer {
namespace {

using ui::rgb;

// A missing object, a missing key and a value that is not a string all count as absent, so a bare
// number under "fontSize" is ignored. The view points into the JSON object and must not outlive
// it.
std::optional<std::string_view> str_in(const core::JsonObject* obj, std::string_view key) {
    if (!obj) return std::nullopt;
    const auto* v = obj->find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->as_string());
}

// The first source that gives a size wins: the style's fontSize, the named scale, the heading
// level, then the body size. An unreadable fontSize or an unknown scale name falls through to the
// next source.
float font_size(const TextProps& p, const VopTheme& t, std::optional<std::string_view> scale,
                std::optional<std::uint64_t> level) {
    if (auto fs = str_in(p.style, "fontSize"))
        if (auto px = parse_css_px(*fs)) return *px;
    if (scale) {
        const std::string_view s = *scale;
        // The cap and the floors keep extreme themes readable: a heading size of 40 would give
        // 47.2 and is held at 42, and a body size of 13 keeps "sm" at 13 instead of 12.
        if (s == "xl") return std::min(t.heading_size * 1.18f, 42.f);
        if (s == "lg") return t.heading_size;
        if (s == "md") return t.subheading_size;
        if (s == "sm") return std::max(t.body_size - 1.f, 13.f);
        if (s == "xs") return std::max(t.caption_size - 0.5f, 11.5f);
        if (s == "caption") return t.caption_size;
        if (s == "hero") return t.title_size;
        if (s == "base") return t.body_size;
    }
    if (level) {
        switch (*level) {
            case 1:
                return t.title_size;
            case 2:
                return t.heading_size;
            case 3:
                return t.subheading_size;
            case 4:
                // A body size of 14 gives 16 here, and 15 gives 16.5. Level 0 and levels from 5 up
                // take the plain body size.
                return std::max(t.body_size + 1.5f, 16.f);
            default:
                return t.body_size;
        }
    }
    return t.body_size;
}

// A fontWeight in the style hides the weight prop even when its word is not known here: "900" in
// the style with the prop "bold" gives the default, 700 for a heading and 400 otherwise.
int font_weight(const TextProps& p, bool heading) {
    auto word = str_in(p.style, "fontWeight");
    if (!word) word = p.weight;
    if (word) {
        const std::string_view w = *word;
        if (w == "300" || w == "light") return 300;
        if (w == "500" || w == "medium") return 500;
        if (w == "600" || w == "semibold") return 600;
        if (w == "700" || w == "800" || w == "bold") return 700;
    }
    return heading ? 700 : 400;
}

// Kept apart from the intent's colour because render_text_element must know whether the style set
// one: a link with a colour of its own does not take the accent.
std::optional<ui::Color> style_color(const TextProps& p, const VopTheme& t) {
    auto css = str_in(p.style, "color");
    if (!css) return std::nullopt;
    return resolve_css_rgba(*css, t);
}

std::uint32_t intent_color(const VopTheme& t, std::string_view intent) {
    if (intent == "info") return t.info;
    if (intent == "muted") return t.text_muted;
    if (intent == "error" || intent == "danger") return t.danger;
    if (intent == "accent") return t.accent;
    if (intent == "success") return t.success;
    if (intent == "warning") return t.warning;
    // An unknown or empty intent reads as ordinary text; render_plain_text relies on this by
    // passing an empty one.
    return t.text;
}

// The style's family comes first, then the heading font for headings and large scales, then the
// mono font for code. No result leaves the element's font unset.
std::optional<std::string_view> font_family(const TextProps& p, const VopTheme& t, bool heading,
                                            std::optional<std::string_view> scale) {
    if (auto family = str_in(p.style, "fontFamily")) {
        // Words are looked for anywhere in the lowercased list, so "JetBrains Mono" matches and
        // the group tested first wins: "Menlo, serif" is mono.
        const std::string lower = runtime::ascii_lower(*family);
        auto has = [&](std::initializer_list<std::string_view> words) {
            for (auto w : words)
                if (lower.find(w) != std::string::npos) return true;
            return false;
        };
        if (has({"mono", "jetbrains", "menlo"})) return t.font_mono;
        // "sans-serif" holds "serif": the sans words are tested first so it stays sans.
        if (has({"sans"})) return t.font_body;
        if (has({"serif", "song", "newsreader", "wenkai"})) return "Songti SC";
        if (has({"outfit", "avenir", "grotesk"})) return "Avenir Next";
        // A family that holds none of the words still gets the body font, even on a heading.
        return t.font_body;
    }
    if (heading || scale == "xl" || scale == "lg" || scale == "hero") return t.font_heading;
    if (p.format == "code") return t.font_mono;
    return std::nullopt;
}

std::optional<float> line_height(const TextProps& p, bool heading, float size) {
    if (auto lh = str_in(p.style, "lineHeight")) {
        auto t = runtime::trim_unicode_whitespace(*lh);
        double v = 0;
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole trimmed string must be one number, so "1.5" is taken while "24px" is not. A
        // value outside 0.9 to 2.5 is not clamped; it is dropped and the size rules below decide.
        if (ec == std::errc() && ptr == t.data() + t.size() && std::isfinite(v) && v >= 0.9 &&
            v <= 2.5)
            return float(v);
    }
    // Running text from 14 to 18 px gets airy lines and headings from 28 px tight ones. For the
    // sizes between and around them no result leaves the element's line height unset.
    if (!heading && size >= 14 && size <= 18) return 1.62f;
    if (heading && size >= 28) return 1.1f;
    return std::nullopt;
}

// Alignment only shows in a box wider than its text, hence the full width. The style's word hides
// the align prop, and a word other than "right" or "center" changes nothing.
void apply_alignment(ui::Element& e, const TextProps& p) {
    auto word = str_in(p.style, "textAlign");
    if (!word) word = p.align;
    if (word == "right")
        e.w_full().text_align(ui::TextAlign::Right);
    else if (word == "center")
        e.w_full().text_align(ui::TextAlign::Center);
}

// Reads the CSS shorthand in its order of top, right, bottom, left: "4px 8px" gives 4 above and
// below and 8 at the sides, and with three values the second serves both sides. With no value or
// more than four there is no result, and the caller leaves the padding alone.
std::optional<ui::Edges<ui::Length>> css_padding(std::string_view text) {
    std::vector<float> v;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto start = text.find_first_not_of(" \t\n\r\f", pos);
        if (start == std::string_view::npos) break;
        auto end = text.find_first_of(" \t\n\r\f", start);
        if (end == std::string_view::npos) end = text.size();
        if (auto px = parse_css_px(text.substr(start, end - start))) v.push_back(*px);
        pos = end;
    }
    auto L = [](float p) { return ui::Length::px(p); };
    switch (v.size()) {
        case 1:
            return ui::Edges<ui::Length>{L(v[0]), L(v[0]), L(v[0]), L(v[0])};
        case 2:
            return ui::Edges<ui::Length>{L(v[0]), L(v[1]), L(v[0]), L(v[1])};
        case 3:
            return ui::Edges<ui::Length>{L(v[0]), L(v[1]), L(v[2]), L(v[1])};
        case 4:
            return ui::Edges<ui::Length>{L(v[0]), L(v[1]), L(v[2]), L(v[3])};
        default:
            return std::nullopt;
    }
}

void apply_style_box(ui::Element& e, const core::JsonObject& style) {
    if (auto p = str_in(&style, "padding"))
        if (auto edges = css_padding(*p)) e.padding(*edges);
    if (str_in(&style, "whiteSpace") == "nowrap") {
        e.nowrap();
        // The ellipsis is honoured only together with "nowrap", since it needs a single line, and
        // the full width gives that line an edge to be cut at.
        if (str_in(&style, "textOverflow") == "ellipsis") e.w_full().truncate();
    }
    if (auto m = str_in(&style, "marginTop"))
        if (auto px = parse_css_px(*m)) e.mt(*px);
    if (auto m = str_in(&style, "marginBottom"))
        if (auto px = parse_css_px(*m)) e.mb(*px);
    // Offsets count only for an absolute box. An inset of "0" pins all four sides and the separate
    // sides are then not read; otherwise a side that is absent or unreadable stays unset.
    if (str_in(&style, "position") == "absolute") {
        e.absolute();
        if (str_in(&style, "inset") == "0") {
            e.inset(0);
        } else {
            auto side = [&](std::string_view key, auto set) {
                if (auto v = str_in(&style, key))
                    if (auto px = parse_css_px(*v)) set(*px);
            };
            side("top", [&](float v) { e.top(v); });
            side("right", [&](float v) { e.right(v); });
            side("bottom", [&](float v) { e.bottom(v); });
            side("left", [&](float v) { e.left(v); });
        }
    }
}

// The entry's id is part of the result because one node drawn for several entries has the same
// node_part each time.
std::string element_id(std::string_view prefix, const TextElementCall& c) {
    return std::string(prefix) + c.node_part + "-" + c.entry_id;
}

ui::Element copy_row(ui::Element text, const TextElementCall& c) {
    // With a minimum width of zero a long text can shrink and wrap inside the row; otherwise it
    // would push the button out, which itself does not shrink.
    text.flex_1().min_w(0);
    // A refused text copies nothing and says nothing.
    auto button = copy_button(element_id("vop-copy-text-", c), c.call.store.page_session().locale(),
                              c.call.theme, c.call.theme.surface_muted, c.call.theme.text_muted, 6,
                              1.5f, [t = c.text](const ui::MouseEvent&, ui::EventContext& ev) {
                                  if (auto clean = sanitize_clipboard_text(t))
                                      ev.write_clipboard(*clean);
                              });
    button.shrink(0);
    return ui::div()
        .flex_row()
        .items_center()
        .w_full()
        .gap(8)
        .child(std::move(text))
        .child(std::move(button));
}

// The text as its props style it, before its colour, copy row or link.
ui::Element styled_text(ui::Element e, const TextProps& p, const VopTheme& theme,
                        std::string_view locale) {
    // Having a level at all makes the text a heading, whatever the number; font, weight and line
    // height depend on this.
    const bool heading = p.level.has_value();
    const float size = font_size(p, theme, p.scale, p.level);
    e.text_size(size).font_weight(font_weight(p, heading));
    // A text past what one paragraph lays out ends its first characters with a line saying so;
    // copying it still copies the whole text.
    markdown::cap_text(e, rgb(theme.text_muted), locale);
    if (auto family = font_family(p, theme, heading, p.scale)) e.font_family(*family);
    if (auto lh = line_height(p, heading, size)) e.line_height(*lh);
    apply_alignment(e, p);
    if (const auto* style = p.style) apply_style_box(e, *style);
    // The announced level must lie in 1 to 6, so 0 becomes 1 and 9 becomes 6.
    if (heading) e.heading(int(std::clamp<std::uint64_t>(*p.level, 1, 6)));
    return e;
}

}  // namespace

ui::Element render_plain_text(std::string text, const VopTheme& theme, std::string_view locale) {
    return styled_text(ui::text(std::move(text)), TextProps{}, theme, locale)
        .text_color(rgb(intent_color(theme, {})));
}

// Takes the call as an rvalue because it may move the text out of it. After styled_text only the
// copy branch may still read c.text; the link branches work from the props, the ids and the render
// input.
ui::Element render_text_element(TextElementCall&& c) {
    const bool heading = c.props.level.has_value();
    const auto css_color = style_color(c.props, c.call.theme);
    const ui::Color color = css_color.value_or(rgb(intent_color(c.call.theme, c.intent)));

    // The text moves into its element unless a copy row still needs it for the clipboard.
    const bool copy = c.props.copyable && !c.text.empty();
    auto e = styled_text(copy ? ui::text(std::string_view(c.text)) : ui::text(std::move(c.text)),
                         c.props, c.call.theme, c.call.store.page_session().locale());

    // Copying is settled before links, so the href of a copyable text is not used.
    if (copy) return copy_row(std::move(e).text_color(color), c);

    const auto href = c.props.href;
    if (!href) return std::move(e).text_color(color);
    // Only a colour from the style, or being a heading, keeps a link from the accent; an intent
    // such as "danger" does not.
    const ui::Color link_color = !css_color && !heading ? rgb(c.call.theme.accent) : color;
    const std::string expanded = c.call.expand(*href);
    // Targets inside the app are tried before outside addresses. An href that is neither leaves
    // the text unclickable and in its ordinary colour.
    if (auto target = site_reader::resolve_site_or_app_nav_target(c.call.store, expanded)) {
        return std::move(e)
            .with_id(element_id("vop-text-lk-", c))
            .role(ui::Role::Link)
            .cursor_pointer()
            .text_color(link_color)
            .hover([](ui::Style& s) { s.opacity = 0.8f; })
            .on_click(
                [cx = c.call.cx, page = *target](const ui::MouseEvent&, ui::EventContext& ev) {
                    // Keeps the click from also reaching a clickable ancestor, such as the row the
                    // text sits in.
                    ev.stop_propagation();
                    cx.with_host([&](NodeHost& host) {
                        host.vop_dispatch_events({}, {make_page_nav_step(page)}, {});
                    });
                });
    }
    if (auto url = sanitize_clipboard_http_url(expanded)) {
        // Outside addresses are offered for copying, never opened from page text.
        return std::move(e)
            .with_id(element_id("vop-text-ext-", c))
            .role(ui::Role::Button)
            .cursor_pointer()
            .text_color(link_color)
            .hover([](ui::Style& s) { s.opacity = 0.8f; })
            .on_click([u = *url](const ui::MouseEvent&, ui::EventContext& ev) {
                ev.stop_propagation();
                ev.write_clipboard(u);
            });
    }
    return std::move(e).text_color(color);
}

}  // namespace renderer
