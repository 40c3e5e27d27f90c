// The "comments-surface" node: a display-only card with a title, the comment source, an
// empty-state line and, unless switched off, a composer row that is drawn but does nothing.

#include "render/chat/chat_surface.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_session.hpp"

namespace renderer {

// Draws the card of a comments node from its properties: a header with title and source, the
// empty-state line and an optional composer row. Title and empty-state text are resolved against
// scope and ctx, while the source is shown as the raw property. No comments are looked up, so the
// empty-state line is drawn whatever the source says. The function keeps no state and only reads
// the node, the store and the theme.
ui::Element render_comments_surface(const VopJsonNode& node, runtime::PageView store,
                                    VopTheme theme, const core::JsonObject& scope,
                                    const core::JsonObject& ctx) {
    auto rgb = [](std::uint32_t v) { return ui::Color::rgb(v); };
    // A missing title falls back to "Comments" before resolving, so default and given text take
    // the same path. The fallback is not looked up through ui_text, unlike the composer's labels
    // below.
    const std::string title = store.resolve_str_with_args(
        runtime::PropReader(node, store).raw_text("title").value_or("Comments"), scope, ctx);
    const std::string empty = store.resolve_str_with_args(
        runtime::PropReader(node, store).raw_text("emptyText").value_or("No comments yet."), scope,
        ctx);
    // Copied into an owned string, so it does not depend on the temporary reader. When the
    // property is missing it is empty, but its text element is still added, which keeps the title
    // as the first of two children in a row that spreads its ends apart.
    const std::string source(
        runtime::PropReader(node, store).raw_text("commentsSource").value_or(""));
    // Absent means on: only a composer flag that reads as false removes the row.
    const bool with_composer = runtime::PropReader(node, store).flag("composer").value_or(true);

    auto card =
        ui::div()
            .flex_col()
            .w_full()
            .rounded(theme.radius_md)
            .bg(rgb(theme.surface))
            .border(1, rgb(theme.border))
            .overflow_hidden()
            .child(ui::div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .py(8)
                       .px(12)
                       .bg(rgb(theme.surface_muted))
                       .border_widths({0, 0, 1, 0})
                       .border_color(rgb(theme.border))
                       .child(ui::text(title).text_size(12.5f).font_weight(600).text_color(
                           rgb(theme.text)))
                       .child(ui::text(source).text_size(10.5f).text_color(rgb(theme.text_muted))))
            .child(ui::div()
                       .p(14)
                       .text_size(12)
                       .text_color(rgb(theme.text_muted))
                       .child(ui::text(empty)));
    // The row is made of plain boxes and texts, with no id, click handler or native editor, so it
    // takes no input. Both labels follow the page's locale. The row brings its own top rule, so
    // leaving it out leaves no stray line under the empty-state text.
    if (with_composer)
        card.child(
            ui::div()
                .flex_row()
                .items_center()
                .gap(8)
                .py(8)
                .px(12)
                .border_widths({1, 0, 0, 0})
                .border_color(rgb(theme.border))
                .child(ui::div()
                           .grow(1)
                           .shrink(1)
                           .py(6)
                           .px(10)
                           .rounded(theme.radius_sm)
                           .bg(rgb(theme.surface_muted))
                           .border(1, rgb(theme.border))
                           .text_size(11.5f)
                           .text_color(rgb(theme.text_muted))
                           .child(ui::text(
                               ui_text("Write a comment…", store.page_session().locale()))))
                .child(ui::div()
                           .py(6)
                           .px(10)
                           .rounded(theme.radius_sm)
                           .bg(rgb(theme.accent))
                           .text_size(11)
                           .font_weight(500)
                           .text_color(ui::Color::rgb(0xFFFFFF))
                           .child(ui::text(ui_text("Post", store.page_session().locale())))));
    return card;
}

}  // namespace renderer
