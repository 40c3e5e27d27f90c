/*
 * Builds the language buttons from the node's props. Codes come from the locales prop, captions
 * from the labels prop, and the current locale picks the highlighted button. Nothing is stored
 * here: a click passes the code to the navigation host.
 */
#include "render/chrome/locale_switcher.hpp"

#include <string>
#include <vector>

#include "render/renderer/widget_props.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {

ui::Element render_locale_switcher(const runtime::PropReader& read, std::string_view current_locale,
                                   VopTheme theme, const UiCx& cx) {
    constexpr std::size_t kMaxButtons = 6;
    std::vector<std::string> codes;
    if (const auto* locales = read.json("locales"); locales && locales->is_array())
        for (const auto& v : locales->as_array())
            if (const auto* s = v.if_string()) codes.push_back(*s);
    // Covers a missing prop, one that is not an array and one without any strings, as entries of
    // other types are skipped above.
    if (codes.empty()) codes = {"en", "zh"};
    const auto* labels = read.json("labels");
    const VopJsonNode& node = read.node();
    // A node without an id gets one derived from its address, so its buttons still have a base for
    // their ids.
    const std::string base = node.id.empty() ? node_address_id("ls-", node) : node.id;

    auto bar = ui::div()
                   .flex_row()
                   .items_center()
                   .gap(4)
                   .p(2)
                   .rounded(theme.radius_sm)
                   .bg(ui::Color::rgb(theme.surface_muted))
                   .border(1, ui::Color::rgb(theme.border));
    // Codes past the sixth are dropped. The index in the id keeps buttons apart even when a code
    // is listed twice.
    for (std::size_t i = 0; i < std::min(codes.size(), kMaxButtons); ++i) {
        const std::string& code = codes[i];
        // The match is exact, so a current locale of "en-US" does not highlight "en".
        const bool active = code == current_locale;
        auto button = ui::div()
                          .with_id(base + "-" + std::to_string(i) + "-" + code)
                          .cursor_pointer()
                          .py(2.5f)
                          .px(7)
                          .rounded(theme.radius_sm)
                          .text_size(10.5f)
                          .font_weight(active ? 600 : 400)
                          .text_color(ui::Color::rgb(active ? theme.text : theme.text_muted))
                          .on_click([cx, code](const ui::MouseEvent&, ui::EventContext&) {
                              // The handler holds its own copy of the code, because the codes
                              // vector is gone once this function returns.
                              cx.with_host(
                                  [&](NavigationHost& host) { host.vop_set_locale(code); });
                          })
                          .child(ui::text(member_str(labels, code).value_or(code)));
        if (active) button.bg(ui::Color::rgb(theme.surface));
        bar.child(std::move(button));
    }
    return bar;
}

}  // namespace renderer
