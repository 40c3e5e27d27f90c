/*
 * Connects the chrome to the rest of the renderer. Node types are bound by name to adapters that
 * share one signature and forward to the draw functions, leaving out the arguments those do not
 * take. The bar menu and the language buttons go through the view's hooks instead. Until the
 * function here has run, none of these bindings have been made by this code.
 */
#include "render/chrome/chrome.hpp"

#include "render/chrome/app_bar_menu.hpp"
#include "render/chrome/app_chrome.hpp"
#include "render/chrome/locale_switcher.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/ui_text.hpp"
#include "render/renderer/view_hooks.hpp"
#include "runtime/prop_reader.hpp"

namespace renderer {

// The unnamed JSON object in each adapter is the per-node context, which none of these renderers
// receive.
void register_chrome_renderers() {
    register_node_renderer(
        "app-header", [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject&, const UiCx& cx) {
            return render_app_header(node, store, theme, scope, cx);
        });
    register_node_renderer(
        "app-shell", [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                        const core::JsonObject& scope, const core::JsonObject&, const UiCx& cx) {
            return render_app_shell(node, store, theme, scope, cx);
        });
    register_node_renderer(
        "app-footer", [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                         const core::JsonObject& scope, const core::JsonObject&, const UiCx& cx) {
            return render_app_footer(node, store, theme, scope, cx);
        });
    // The switcher takes a reader and a locale instead of the whole page view, so the adapter gets
    // the current locale from the session and adds the group role and label itself.
    register_node_renderer("locale-switcher",
                           [](const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject&, const core::JsonObject&, const UiCx& cx) {
                               // Named, as the window's own language buttons read the same.
                               return render_locale_switcher(runtime::PropReader(node, store),
                                                             store.page_session().locale(), theme,
                                                             cx)
                                   .role(ui::Role::Group)
                                   .label(ui_text("Language", store.page_session().locale()));
                           });
    // Plain assignments, so whatever these two hooks held before is replaced.
    view_hooks().app_bar_menu = render_app_bar_menu;
    view_hooks().locale_utility = render_locale_utility;
}

}  // namespace renderer
