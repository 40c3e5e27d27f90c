#pragma once

namespace renderer {

// The one start-up place where the node renderers register by type, the app modules register
// their variants of generic nodes and their route words, and the modules of this library install
// their functions in the store's outside links. Called before anything draws;
// calling it again changes nothing.
void register_builtin_renderers();

}  // namespace renderer
