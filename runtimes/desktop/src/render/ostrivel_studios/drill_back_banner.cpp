/*
 * Draws the bar above a drilled library list, with a back button, the drill's title and subtitle,
 * and the number of visible items. What it shows comes from the state keys that make_drill_steps
 * wrote. The button's click writes the same keys back as empty text and sets the view to the
 * drill's origin, which ends the drill and leaves the library in one step.
 */
#include "render/ostrivel_studios/drill_back_banner.hpp"

#include <string>

#include "ui/surface/surface.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/renderer/enclosing_shell.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/page_records.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"

namespace ostrivel_studios {
namespace {

// A missing key and a value that is not text both read as empty. The result points into the scope,
// so it must not outlive it.
std::string_view scope_text(const core::JsonObject& scope, std::string_view key) {
    const auto* value = scope.find(key);
    const auto* text = value ? value->if_string() : nullptr;
    return text ? std::string_view(*text) : std::string_view();
}

using ui::rgb;

}  // namespace

std::optional<ui::Element> render_drill_back_banner(const VopJsonNode& list,
                                                    runtime::PageView store, const VopTheme& theme,
                                                    const core::JsonObject& scope,
                                                    std::size_t visible_count,
                                                    const renderer::UiCx& cx) {
    const std::string_view origin = scope_text(scope, "drillOrigin");
    const std::string_view title = scope_text(scope, "drillTitle");
    // The banner needs a shell's target list and a drill with an origin or a title; either one is
    // enough.
    if (!runtime::is_shell_layout_target_list(runtime::PropReader(list, store)) ||
        (origin.empty() && title.empty()))
        return std::nullopt;
    const std::string_view label = scope_text(scope, "drillLabel");

    // A drill from "cameras" goes back to the view "cameras". One that has only a title has no
    // view to return to, so the shell stays in "library" and just loses the filter.
    core::JsonObject state{{"view", origin.empty() ? std::string_view("library") : origin}};
    // Empty texts take the place of the old values; with an empty kind,
    // filter_and_sort_ostrivel_entries no longer treats the list as drilled. The search, media and
    // GPS keys are not touched.
    for (std::string_view key : {"drillOrigin", "drillLabel", "drillTitle", "drillSubtitle",
                                 "drillKind", "drillValue", "drillLat", "drillLng"})
        state.insert_or_assign(std::string(key), "");
    // Built while rendering, as the click handler has no access to the store. Outside a shell the
    // id is empty, the steps are empty too, and a click changes nothing.
    std::vector<VopEventStep> back =
        make_shell_state_steps(renderer::enclosing_shell_id(store, list.id), std::move(state));
    const std::string_view locale = store.page_session().locale();

    auto button =
        ui::div()
            .with_id("ostrivel-drill-back-btn")
            .cursor_pointer()
            .px(10)
            .py(4)
            .rounded(theme.radius_sm)
            .bg(rgb(theme.surface))
            .border(1, rgb(theme.border))
            .text_size(11.5f)
            .font_weight(600)
            .text_color(rgb(theme.accent))
            .run("← " +
                 std::string(label.empty() ? renderer::ui_text("Collections", locale) : label))
            .on_click([cx, list = list.id, back = std::move(back)](const ui::MouseEvent&,
                                                                   ui::EventContext& e) {
                // Keeps the click from also reaching handlers of the elements around the button.
                e.stop_propagation();
                // The handler owns copies of the list id and the steps, so it does not depend on
                // the node still being there, and the steps remain in place for a second click.
                cx.with_host([&](renderer::NodeHost& h) { h.vop_dispatch_events(list, back, {}); });
            });
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .w_full()
        .px(12)
        .py(8)
        .mb(8)
        .rounded(theme.radius_sm)
        .bg(rgb(theme.surface_muted))
        .border(1, rgb(theme.border))
        .child(
            ui::div()
                .flex_row()
                .items_center()
                .gap(10)
                .child(std::move(button))
                .child(
                    ui::div().text_size(13).font_weight(600).text_color(rgb(theme.text)).run(title))
                .child(ui::div()
                           .text_size(11.5f)
                           .text_color(rgb(theme.text_muted))
                           .run(scope_text(scope, "drillSubtitle"))))
        .child(ui::div()
                   .font_family(theme.font_mono)
                   .text_size(11)
                   .text_color(rgb(theme.text_muted))
                   .run(renderer::ui_format("{0} items", locale, {std::to_string(visible_count)})));
}

}  // namespace ostrivel_studios
