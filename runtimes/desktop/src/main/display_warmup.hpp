#pragma once

// Libraries the application object loads on the main thread, loaded ahead on a thread of their own
// while the daemon is checked: the font configuration and the GL driver behind the shared context.
// A library loaded twice is loaded once, so the application finds them ready, or waits for a load
// already under way; nothing else about the start changes.

namespace app {

// Blocking: reads the font configuration and loads the GL driver a display will use.
void load_display_libraries();

// The same on a detached thread; a thread that cannot start only loses the head start.
void warm_display_libraries();

}  // namespace app
