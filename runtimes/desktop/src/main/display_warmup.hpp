#pragma once

// Libraries the application object loads on the main thread, loaded ahead on a thread of their own
// while the daemon is checked: the font configuration and, for web views, the GL driver behind the shared context.
// A library loaded twice is loaded once, so the application finds them ready, or waits for a load
// already under way; nothing else about the start changes.

namespace app {

// Blocking: reads the font configuration and, when asked, loads the GL driver a display will use
// (only web views draw through GL).
void load_display_libraries(bool gl_driver);

// The same on a detached thread; a thread that cannot start only loses the head start.
void warm_display_libraries(bool gl_driver);

}  // namespace app
