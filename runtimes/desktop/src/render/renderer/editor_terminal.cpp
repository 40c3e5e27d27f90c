/*
 * Draws two static cards from node props. The editor resolves its text against the store, then
 * either hands it to the markdown renderer or splits it with editor_lines and numbers the rows,
 * under a header naming the language. The terminal turns a row count into a bounded height and
 * prints one prompt line built from the endpoint and the store's RPC scope. Neither keeps state
 * between renders, so what they show changes only when the props or the store do.
 */
#include "render/renderer/editor_terminal.hpp"

#include <algorithm>
#include <cstdio>

#include "render/markdown/markdown_render.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/widget_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/rpc_scope.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/text_case.hpp"

namespace renderer {
namespace {

using ui::rgb;

// Lines past this count are left out of the listing with no sign that there were more. The
// rendered markdown preview is not cut by it.
constexpr std::size_t kMaxEditorLines = 60;

}  // namespace

// The results are views into the caller's text, so that text must outlive them. For example
// "a\r\n\nb\n" gives "a", "" and "b", and a lone "\n" gives one empty line.
std::vector<std::string_view> editor_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A CR goes only when a line feed follows it, so "a\r" at the very end of the text keeps
        // its CR.
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        // After a final line feed nothing remains, and the loop condition ends the split before an
        // empty last line can be added.
        text.remove_prefix(lf + 1);
    }
    return lines;
}

ui::Element render_editor(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                          const core::JsonObject& scope, const core::JsonObject& ctx) {
    const auto language = runtime::PropReader(node, store).raw_text("language").value_or("text");
    const auto* read_only_prop = runtime::PropReader(node, store).json("readOnly");
    // Only a JSON true counts. The string "true" leaves the node labelled as an editor and keeps
    // markdown in the plain listing.
    const bool read_only = read_only_prop && read_only_prop->is_bool() && read_only_prop->as_bool();
    auto source = runtime::PropReader(node, store).raw_text("content");
    // "value" is read only when "content" gives nothing, and with neither the body has no rows.
    if (!source) source = runtime::PropReader(node, store).raw_text("value");
    const std::string text = store.resolve_str_with_args(source.value_or(""), scope, ctx);

    auto header = ui::div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .py(6)
                      .px(12)
                      .bg(rgb(theme.surface_muted))
                      .border_widths({0, 0, 1, 0})
                      .border_color(rgb(theme.border))
                      .child(ui::text(runtime::unicode_upper(language))
                                 .text_size(11)
                                 .font_weight(600)
                                 .text_color(rgb(theme.text)))
                      .child(ui::text(ui_text(read_only ? "Read-Only" : "Editor",
                                              store.page_session().locale()))
                                 .text_size(10)
                                 .text_color(rgb(theme.text_muted)));
    ui::Element body;
    // The comparison is exact, so "Markdown" gets the numbered listing although its header reads
    // the same.
    if (language == "markdown" && read_only) {
        body = ui::div().p(12).child(markdown::render_markdown(text, theme, store.page_session().locale()));
    } else {
        body = ui::div().flex_col().w_full().p(10).gap(2);
        const auto lines = editor_lines(text);
        for (std::size_t i = 0; i < std::min(lines.size(), kMaxEditorLines); ++i) {
            char number[8];
            // Pads to two characters, so 7 becomes " 7" and the numbers line up to 60. The buffer
            // holds seven digits and the terminator, far more than the line limit needs.
            std::snprintf(number, sizeof number, "%2zu", i + 1);
            body.child(ui::div()
                           .flex_row()
                           .gap(10)
                           .child(ui::text(number)
                                      .w(26)
                                      .text_align(ui::TextAlign::Right)
                                      .text_size(11)
                                      .text_color(rgb(theme.text_muted)))
                           .child(ui::text(lines[i]).flex_1().text_size(11.5f).text_color(
                               rgb(theme.text))));
        }
    }
    return card_shell(theme).child(std::move(header)).child(std::move(body));
}

ui::Element render_terminal_primitive(const VopJsonNode& node, runtime::PageView store,
                                      std::uint32_t border, float radius) {
    // Each row counts as 18 px, and without the prop the height is 432, as for 24 rows. The clamp
    // then keeps it within 240 to 560: 10 rows give 180 and become 240, 20 give 360, and 40 give
    // 720 and become 560.
    const double h = runtime::PropReader(node, store).index("rows")
                         ? double(*runtime::PropReader(node, store).index("rows")) * 18
                         : 432;
    const float min_height = float(std::min(std::max(h, 240.0), 560.0));
    const std::string endpoint(
        runtime::PropReader(node, store).raw_text("endpoint").value_or("/ws/terminal"));
    // Plain text for display, with the endpoint exactly as the prop wrote it, since no resolve
    // step runs on it.
    const std::string prompt = "kel@" + store.rpc_scope().tinket + " " + endpoint + " % ";
    auto header = ui::div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .py(8)
                      .px(12)
                      .bg(rgb(0x1e293b))
                      .border_widths({0, 0, 1, 0})
                      .border_color(rgb(0x334155))
                      .child(ui::text(ui_text("HOX Terminal", store.page_session().locale()))
                                 .text_size(11.5f)
                                 .font_weight(600)
                                 .text_color(rgb(0xe2e8f0)))
                      .child(ui::text(endpoint).text_size(11).text_color(rgb(0x94a3b8)));
    // The colours are fixed, so the card stays dark under any theme; only the border colour and
    // radius come from the caller. Clipping the overflow keeps the header's square background
    // inside the rounded corners.
    return ui::div()
        .with_id("vop-terminal-" + node.id)
        .flex_col()
        .w_full()
        .min_h(min_height)
        .rounded(radius)
        .bg(rgb(0x0f172a))
        .border(1, rgb(border))
        .overflow_hidden()
        .child(std::move(header))
        .child(ui::div()
                   .flex_1()
                   .p(14)
                   .text_size(12.5f)
                   .text_color(rgb(0x38bdf8))
                   .child(ui::text(prompt)));
}

}  // namespace renderer
