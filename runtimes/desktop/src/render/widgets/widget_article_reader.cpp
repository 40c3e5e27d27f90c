// Native article reader: the article in a centred column on the reader's paper, with a back link
// and the window's reader preferences as pills. Every reader of a window shares the preferences.

#include <array>
#include <string>

#include "render/renderer/context_flags.hpp"
#include "render/renderer/href_route.hpp"
#include "render/renderer/render_input.hpp"
#include "render/widgets/view_widgets.hpp"
#include "render/widgets/widget_kit.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_chrome.hpp"
#include "render/site_reader/nav_target.hpp"

namespace renderer {
namespace {

using widget::rgb;

// The initialisers are positional, in the order the last line shows: background, surface, subtle
// surface, border, text, muted text. Any name without its own palette, "auto" included, takes the
// colours of the current theme.
widget::PageColours paper_colours(std::string_view paper, const VopTheme& t) {
    if (paper == "paper") return {0xf7f5ee, 0xfcfbf7, 0xefeadd, 0xded7c6, 0x1b1a17, 0x5d584e};
    if (paper == "sepia") return {0xf1e8d6, 0xf7f0e2, 0xe8dcc4, 0xd4c5a9, 0x2a2116, 0x695843};
    if (paper == "night") return {0x0b1211, 0x111b19, 0x182623, 0x243632, 0xe6efec, 0x93a6a0};
    return {t.bg, t.surface, t.surface_muted, t.border, t.text, t.text_muted};
}

// Maximum column width in pixels. Any measure other than "wide" or "narrow" gets the middle width
// of 760.
float column_width(std::string_view measure) {
    if (measure == "wide") return 900;
    if (measure == "narrow") return 640;
    return 760;
}

// One preference button as data: `prefix` plus the node id forms the element id, and `key` with
// `value` is what a click sends to the host. The views point at string literals, so they outlive
// the row.
struct PillRow {
    std::string_view prefix, label, key, value;
    bool active;
};

std::optional<ui::Element> back_link(const VopJsonNode& node, runtime::PageView store,
                                     const core::JsonObject& scope, const core::JsonObject& ctx,
                                     const widget::PageColours& paper, const UiCx& cx) {
    const auto in = RenderInput::reading(node, store, scope, ctx);
    // A missing `backHref` leads to "/articles". Either way the address is resolved against the
    // store, and one that does not resolve yields no link at all.
    auto target = site_reader::resolve_site_or_app_nav_target(
        store, in.text("backHref").value_or("/articles"));
    if (!target) return std::nullopt;
    // The link lets the click go on to enclosing views.
    return ui::div()
        .with_id("rdr-back-" + node.id)
        .cursor_pointer()
        .px(10)
        .py(4)
        .rounded(6)
        .bg(rgb(paper.subtle))
        .border(1, rgb(paper.border))
        .text_size(12)
        .font_weight(500)
        .text_color(rgb(paper.text))
        .on_click([cx, id = node.id, step = make_page_nav_step(*target)](const ui::MouseEvent&,
                                                                         ui::EventContext&) {
            // The handler owns copies of the node id and the navigation step, since it runs on a
            // later click, after this render call has returned.
            cx.with_host([&](NodeHost& host) { host.vop_dispatch_events(id, {step}, {}); });
        })
        .child(ui::text(in.text("backLabel").value_or("← All Articles")));
}

}  // namespace

// The caller decides `active`; a click only reports the key and value to the host and changes
// nothing in this element. The new state shows once a later render reads the changed preference
// from the store. `key` and `value` are moved into the handler, so they are taken by value.
ui::Element render_reader_pref_pill(std::string id, std::string_view label, bool active,
                                    std::string key, std::string value, const PillColours& colours,
                                    const UiCx& cx) {
    return ui::div()
        .with_id(id)
        .cursor_pointer()
        .px(8)
        .py(3)
        .rounded(5)
        .bg(rgb(active ? colours.accent : colours.subtle))
        .border(1, rgb(active ? colours.accent : colours.border))
        .text_color(rgb(active ? colours.on_accent : colours.text))
        .font_weight(active ? 600 : 400)
        .text_size(11)
        // The pill lets the click go on to enclosing views.
        .on_click([cx, key = std::move(key), value = std::move(value)](const ui::MouseEvent&,
                                                                       ui::EventContext&) {
            cx.with_host([&](AppWidgetHost& host) { host.vop_set_reader_pref(key, value); });
        })
        .child(ui::text(label));
}

ui::Element render_native_article_reader(const VopJsonNode& node, runtime::PageView store,
                                         VopTheme theme, const core::JsonObject& scope,
                                         const core::JsonObject& ctx, const UiCx& cx) {
    const auto paper = paper_colours(store.page_chrome().reader_paper(), theme);
    // The same paper colours go into two places: `paper` dresses the frame, header and pills here,
    // while `reader` carries them to the children so that their text and surfaces match the page.
    const VopTheme reader = widget::with_page_colours(theme, paper);
    const float scale = store.page_chrome().reader_scale();
    const std::string_view measure = store.page_chrome().reader_measure();
    const std::string_view paper_name = store.page_chrome().reader_paper();

    auto header = ui::div()
                      .flex_row()
                      .flex_wrap()
                      .items_center()
                      .justify_between()
                      .w_full()
                      .gap(10)
                      .border_widths({0, 0, 1, 0})
                      .border_color(rgb(paper.border));
    header.style.padding.bottom = ui::Length::px(12);
    // With a link the two header groups sit at opposite ends of the row; without one the controls
    // are the header's only child.
    if (auto link = back_link(node, store, scope, ctx, paper, cx)) header.child(std::move(*link));

    // Four groups share this table, and within each group the conditions exclude one another. The
    // three scale ranges meet without a gap, so a scale of 0.9 lights A-, 1.0 lights A and 1.2
    // lights A+. Any measure except "wide", "narrow" included, lights Comfort. A paper name
    // outside the four listed lights no paper pill, although paper_colours still draws it in theme
    // colours.
    const std::array<PillRow, 11> pills{{
        {"rdr-ff-sans-", "Sans", "font", "sans", !store.page_chrome().reader_serif()},
        {"rdr-ff-serif-", "Serif", "font", "serif", store.page_chrome().reader_serif()},
        {"rdr-sz-sm-", "A-", "scale", "sm", scale < 0.96f},
        {"rdr-sz-md-", "A", "scale", "md", scale >= 0.96f && scale <= 1.06f},
        {"rdr-sz-lg-", "A+", "scale", "lg", scale > 1.06f},
        {"rdr-mw-comf-", "Comfort", "measure", "comfort", measure != "wide"},
        {"rdr-mw-wide-", "Wide", "measure", "wide", measure == "wide"},
        {"rdr-pp-auto-", "Clean", "paper", "auto", paper_name == "auto"},
        {"rdr-pp-paper-", "Paper", "paper", "paper", paper_name == "paper"},
        {"rdr-pp-sepia-", "Sepia", "paper", "sepia", paper_name == "sepia"},
        {"rdr-pp-night-", "Night", "paper", "night", paper_name == "night"},
    }};
    // The accent pair comes from the reader theme and the rest from the paper, so resting pills
    // blend with the page and the active one stands out.
    const PillColours colours{reader.accent, reader.on_accent, paper.subtle, paper.border,
                              paper.text};
    auto controls = ui::div().flex_row().flex_wrap().items_center().gap(6);
    for (const auto& p : pills)
        controls.child(render_reader_pref_pill(std::string(p.prefix) + node.id, p.label, p.active,
                                               std::string(p.key), std::string(p.value), colours,
                                               cx));
    header.child(std::move(controls));

    // The context arrives as a const reference, so a copy is flagged. Only the article's children
    // see the flag; the back link above was built with the unflagged context.
    core::JsonObject reader_ctx = ctx;
    set_context_flag(reader_ctx, context_key::kInArticleReader);
    // Full width with a cap and automatic side margins: the column fills a narrow window and stays
    // centred in a wide one.
    auto column = ui::div()
                      .flex_col()
                      .w_full()
                      .max_w(column_width(measure))
                      .mx_auto()
                      .px(40)
                      .py(34)
                      .gap(22)
                      .rounded(12)
                      .bg(rgb(paper.surface))
                      .border(1, rgb(paper.border))
                      .child(std::move(header));
    // A node without children still gets its header and controls, which matches the minimum of
    // zero in its registration.
    if (node.children)
        for (const auto& child : *node.children)
            column.child(widget::draw(child, store, reader, scope, reader_ctx, cx));
    // The outer box paints the paper background around the column, so the colour also covers the
    // space beside it in a wide window.
    return ui::div()
        .flex_col()
        .w_full()
        .px(24)
        .py(28)
        .bg(rgb(paper.background))
        .child(std::move(column));
}

}  // namespace renderer
