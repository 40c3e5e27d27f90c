#pragma once

#include "daemon_context.hpp"

namespace kel {

// The sidebar configuration: `<fixtures>/workspace.json` with "{port}" filled in, else the built-in
// groups. Returns the whole answer `{"ok":true,"config":…}`.
Json workspace_config_answer(DaemonContext& daemon);

}  // namespace kel
