#pragma once

#include <httplib.h>

#include "daemon_context.hpp"
#include "request_log.hpp"

namespace kel {

// Installs every handler, the Host/Origin checks, the fault rules and the request log on one
// listener. All listeners of a daemon share the same context.
void install_routes(httplib::Server& server, DaemonContext& daemon, RequestLog& log);

// The control API under /_standin/ (only with --control-token).
void install_control_api(httplib::Server& server, DaemonContext& daemon, RequestLog& log);

}  // namespace kel
