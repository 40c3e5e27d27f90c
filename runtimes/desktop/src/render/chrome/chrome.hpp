#pragma once

// The chrome: the page's frame and bars. The page frame (theme, layout wrapper, scroll area,
// ambient layer, overlays, toast), the app shell, header and footer, the app bar menu and the
// language switcher. It is a room of its own because it draws around a page rather than a node of
// it; the core's view reaches its bar menu and language buttons only through the view's hooks.

namespace renderer {

// Registers `app-header`, `app-shell`, `app-footer` and `locale-switcher` with the node dispatch
// and the bar menu and language buttons as the view's hooks. Calling it again changes nothing.
void register_chrome_renderers();

}  // namespace renderer
