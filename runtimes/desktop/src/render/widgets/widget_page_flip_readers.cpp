// The page-flip readers: a kindle-style page of columns, a flipboard pager that turns one child
// at a time, and a book spread of two facing pages. All three draw their children on one reader
// palette chosen by `paper`, at a body size chosen by `fontScale`.

#include <algorithm>
#include <string>

#include "render/renderer/css_values.hpp"
#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {
namespace {

using widget::rgb;

// Sets only what the three readers share; each caller adds its own direction, padding, border and
// shadow. The radius comes from the page theme, the colours from the paper.
ui::Element reader_frame(const VopTheme& theme, const ReaderPalette& p) {
    return ui::div()
        .w_full()
        .rounded(theme.radius_lg)
        .bg(rgb(p.background))
        .text_color(rgb(p.text));
}

// The click stores an absolute index, not a step, so two clicks on the same drawn frame still land
// on one target. At either end the target equals the current page, and the click changes nothing
// visible.
ui::Element flip_button(std::string id, std::string_view label, const VopJsonNode& node,
                        std::size_t target, const VopTheme& theme, const ReaderPalette& p,
                        const UiCx& cx) {
    return ui::div()
        .with_id(id)
        .cursor_pointer()
        .px(10)
        .py(4)
        .rounded(theme.radius_sm)
        .bg(rgb(p.button))
        .text_size(11.5f)
        .text_color(rgb(p.text))
        .on_click(widget::set_prop_on_click(cx, node.id, "activeIndex",
                                            core::JsonValue(std::uint64_t(target))))
        .child(ui::text(label));
}

// A zero basis with equal growth gives two facing pages the same width whatever they hold, and the
// zero minimum lets wide content shrink instead of pushing the other page aside.
ui::Element spread_page(ui::Element content) {
    return ui::div()
        .flex_col()
        .flex_1()
        .basis(ui::Length::pct(0))
        .min_w(0)
        .p(32)
        .child(std::move(content));
}

}  // namespace

// Returns the palette for the reader's own chrome and a theme for its children, both built from
// the same paper so that they cannot drift apart.
std::pair<ReaderPalette, VopTheme> reader_palette(const VopJsonNode& node, runtime::PageView store,
                                                  const VopTheme& theme) {
    const std::string_view paper =
        runtime::PropReader(node, store).raw_text("paper").value_or("clean");
    const std::string_view size =
        runtime::PropReader(node, store).raw_text("fontScale").value_or("md");
    // This is the "clean" paper, and it also serves any name not matched below. The button colour
    // and body size are filled in afterwards, once the paper is known.
    ReaderPalette p{0xfcfbf8, 0xe4e2dc, 0x18181b, 0x52525b, 0xd6d3cb, 0, 0};
    if (paper == "sage")
        p = {0xe7f0e6, 0xc8dac6, 0x1b2b1d, 0x4b634e, 0xb2c9b0, 0, 0};
    else if (paper == "sepia")
        p = {0xf5ecd9, 0xdfd0b4, 0x2c2216, 0x6b5a45, 0xcbb592, 0, 0};
    else if (paper == "night")
        p = {0x13171f, 0x263040, 0xe2e8f0, 0x94a3b8, 0x0b0e14, 0, 0};
    // Has to follow the paper choice, because it mixes that paper's border and background.
    p.button = blend_rgb(p.border, p.background, 0.42f);
    const float scale = size == "sm" ? 0.9f : size == "lg" ? 1.16f : 1.0f;
    // With a theme size of 16, "lg" gives 18.56 and "sm" 14.4. The limits act at the extremes: 20
    // at "lg" would be 23.2 and is held at 22.
    p.body_size = std::clamp(scale * theme.body_size, 13.f, 22.f);
    // Page and surface both take the paper's background, so panels inside a child blend into the
    // page; the button tone serves as their muted surface.
    VopTheme reader = widget::with_page_colours(
        theme, {p.background, p.background, p.button, p.border, p.text, p.muted});
    reader.body_size = p.body_size;
    return {p, reader};
}

ui::Element render_kindle_reader(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                 const core::JsonObject& scope, const core::JsonObject& ctx,
                                 const UiCx& cx) {
    const auto [p, reader] = reader_palette(node, store, theme);
    auto frame = reader_frame(theme, p)
                     .flex()
                     .min_h(440)
                     .p(34)
                     .border(1, rgb(p.border))
                     .shadows(ui::shadow_md());
    // A missing readerCols does not equal "1", so the default is the layout with one column per
    // child.
    if (runtime::PropReader(node, store).raw_text("readerCols") ==
        std::optional<std::string_view>("1")) {
        // The single column stops growing at 680 and is centred, which keeps lines readable in a
        // wide window.
        auto inner = ui::div().flex_col().w_full().max_w(680).mx_auto().gap(20);
        if (node.children)
            for (const auto& child : *node.children)
                inner.child(widget::draw(child, store, reader, scope, ctx, cx));
        return std::move(frame).flex_col().child(std::move(inner));
    }
    frame.flex_row().items(ui::Align::Stretch).gap(28);
    if (node.children)
        for (std::size_t i = 0; i < node.children->size(); ++i) {
            // The rule goes before every column except the first, so three children get two rules
            // and none at the outer edges.
            if (i > 0) frame.child(ui::div().w(1).shrink(0).bg(rgb(p.rule)));
            frame.child(
                ui::div()
                    .flex_col()
                    .flex_1()
                    .basis(ui::Length::pct(0))
                    .min_w(0)
                    .child(widget::draw((*node.children)[i], store, reader, scope, ctx, cx)));
        }
    return frame;
}

ui::Element render_flipboard_pager(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                   const core::JsonObject& scope, const core::JsonObject& ctx,
                                   const UiCx& cx) {
    const auto [p, reader] = reader_palette(node, store, theme);
    const auto& children = *node.children;
    const std::size_t n = children.size();
    // An index stored when there were more children is held at the last one. This needs n above 0,
    // as does n - 1 below.
    const std::size_t i =
        widget::clamp_index(runtime::PropReader(node, store).index("activeIndex"), n);
    // Paging stops at both ends: the targets are fixed when the frame is drawn.
    const std::size_t back = i == 0 ? 0 : i - 1;
    // Of three pages, the last has i at 2 and forward stays 2; the first has back at 0 and forward
    // at 1.
    const std::size_t forward = std::min(i + 1, n - 1);

    auto folio = ui::div()
                     .font_family(theme.font_mono)
                     .text_size(11)
                     .text_color(rgb(p.muted))
                     .child(ui::text("FOLIO " + std::to_string(i + 1) + " / " + std::to_string(n)));
    auto footer =
        ui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .border_widths({1, 0, 0, 0})
            .border_color(rgb(p.border))
            .child(flip_button("fp-prev-" + node.id, "← Flip Back", node, back, theme, p, cx))
            .child(std::move(folio))
            .child(
                flip_button("fp-next-" + node.id, "Flip Forward →", node, forward, theme, p, cx));
    footer.style.padding.top = ui::Length::px(12);
    // Justifying between pushes the footer to the bottom of the minimum height when the child is
    // short.
    return reader_frame(theme, p)
        .relative()
        .flex_col()
        .justify_between()
        .min_h(480)
        .p(34)
        .gap(20)
        .border(1, rgb(p.border))
        .shadows(ui::shadow_md())
        .child(widget::draw(children[i], store, reader, scope, ctx, cx))
        .child(std::move(footer));
}

ui::Element render_book_spread(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                               const core::JsonObject& scope, const core::JsonObject& ctx,
                               const UiCx& cx) {
    const auto [p, reader] = reader_palette(node, store, theme);
    const auto& children = *node.children;
    const std::size_t n = children.size();
    // `activeIndex` counts spreads of two pages, not pages.
    const std::size_t spread =
        widget::clamp_index(runtime::PropReader(node, store).index("activeIndex"), (n + 1) / 2);
    // Five children make three spreads. A stored 9 is held at spread 2, giving left 4 and right 5,
    // so the last spread has no right page.
    const std::size_t left = 2 * spread, right = left + 1;

    auto frame = reader_frame(theme, p)
                     .flex_row()
                     .items(ui::Align::Stretch)
                     .min_h(480)
                     .border(2, rgb(p.rule))
                     .shadows(ui::shadow_lg())
                     .overflow_hidden();
    if (left < n)
        frame.child(spread_page(widget::draw(children[left], store, reader, scope, ctx, cx)));
    // The spine is drawn even when there is no right page; its gradient darkens from the paper
    // colour to the rule colour by the halfway point.
    frame.child(ui::div()
                    .w(14)
                    .shrink(0)
                    .bg_gradient(90, {{rgb(p.background), 0}, {rgb(p.rule), 0.5f}})
                    .border_widths({0, 1, 0, 1})
                    .border_color(rgb(p.border)));
    // With no right page, nothing else in the row grows, so the left page takes all the width
    // beside the spine.
    if (right < n)
        frame.child(spread_page(widget::draw(children[right], store, reader, scope, ctx, cx)));
    return frame;
}

}  // namespace renderer
