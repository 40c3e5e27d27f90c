/*
 * Draws the rule table as a titled panel of clickable rows and closes it with a muted note on how
 * far the settings reach. Each row reads its rule through privacy_rule_on while the panel is
 * built, and its click captures the opposite value. That click goes through the host as a prop
 * override on the same node, which the next render reads back, so the panel keeps no state of its
 * own.
 */
#include "render/ostrivel_studios/privacy_guardrails.hpp"

#include <string>

#include "render/ostrivel_studios/studio_parts.hpp"
#include "render/ostrivel_studios/thumbs.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/render_input.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_page_session.hpp"

namespace ostrivel_studios {

bool privacy_rule_on(const VopJsonNode& node, runtime::PageView store, std::string_view key) {
    // Both object arguments are this one empty object, so the answer comes from the node and its
    // overrides alone.
    static const core::JsonObject kNoScope;
    // A key with no flag counts as on: a node that never set a rule shows ON until a click writes
    // false.
    return renderer::RenderInput::reading(node, store, kNoScope, kNoScope).flag(key).value_or(true);
}

ui::Element render_privacy_guardrails_panel(const VopJsonNode& node, runtime::PageView store,
                                            VopTheme theme, const renderer::UiCx& cx) {
    // The English wording is itself what gets looked up, so rewording a label here or in the rule
    // table also changes its lookup.
    const auto text = [&](std::string_view english) {
        return std::string(renderer::ui_text(english, store.page_session().locale()));
    };
    ui::Element panel = build_chart_panel_shell(text("🛡️ Safe-Share & Automated Privacy Guardrails"),
                                                text("Preferences · not enforced"), theme)
                            .rounded(theme.radius_sm);
    for (std::size_t i = 0; i < kPrivacyRules.size(); ++i) {
        const PrivacyRule& rule = kPrivacyRules[i];
        const bool on = privacy_rule_on(node, store, rule.key);
        // The id joins node id and row index, so a node "m1" gets "priv-rule-m1-0" to
        // "priv-rule-m1-3" and the rows of two panels on a page stay apart.
        panel.children.push_back(
            ui::div()
                .with_id("priv-rule-" + node.id + "-" + std::to_string(i))
                .cursor_pointer()
                .flex_row()
                .items_center()
                .justify_between()
                .w_full()
                .px(8)
                .py(6)
                .rounded(4)
                .bg(rgb(theme.surface_muted))
                .child(ui::div().text_size(12).text_color(rgb(theme.text)).run(text(rule.label)))
                .child(ui::div()
                           .px(8)
                           .py(2)
                           .rounded(4)
                           .text_size(10.5f)
                           .font_weight(600)
                           .bg(rgb(on ? theme.accent : theme.surface))
                           .text_color(rgb(on ? theme.on_accent : theme.text_muted))
                           .run(text(on ? "ON" : "OFF")))
                // The listener writes the opposite of what this render showed.
                .on_click(set_props_click(cx, node.id, {{std::string(rule.key), !on}})));
    }
    panel.children.push_back(
        ui::div()
            .text_size(11)
            .text_color(rgb(theme.text_muted))
            .run(text("Saved in this window only; nothing applies these rules to shares or "
                      "exports yet.")));
    return panel;
}

}  // namespace ostrivel_studios
