#pragma once

namespace app_modules {

// The one start-up place of the program and its tools: the generic node renderers, the renderer
// families (explorer, window manager, chat, chrome, view widgets), then each app module's
// renderers, variants of generic nodes, texts, tints and route words (the spatial views, the
// gallery primitives, the photo studios on them, the voice controls, the storage app's words).
// The generic renderer names no app: what an app draws comes in here. Called before anything
// draws; calling it again changes nothing.
void register_all_renderers();

}  // namespace app_modules
