#pragma once

// SIGINT and SIGTERM quit through the application's event loop, so the quit hook runs as it does
// for the tray's Quit. The handler only writes a byte to a pipe; the loop reads it and quits.

namespace app {

// Installs the handlers; call once after the application object exists.
void quit_on_termination_signals();

}  // namespace app
