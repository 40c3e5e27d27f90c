#pragma once

namespace renderer {

// Registers the generic node renderers by type and installs this library's functions in the
// store's outside links; the renderer families of their own folders (the explorer, the window
// manager, chat, the chrome, the view widgets) and the app modules' renderers come in through
// app_modules::register_all_renderers, which calls this first. Calling it again changes nothing.
void register_builtin_renderers();

}  // namespace renderer
