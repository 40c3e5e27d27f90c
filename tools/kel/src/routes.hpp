#pragma once

#include <httplib.h>

#include "daemon_context.hpp"
#include "hox_rpc.hpp"
#include "request_log.hpp"
#include "vhosts.hpp"

namespace kel {

// Installs every handler, the Host/Origin checks, the fault rules and the request log on one
// listener. All listeners of a daemon share the same context.
void install_routes(httplib::Server& server, DaemonContext& daemon, RequestLog& log);

// Applies the first matching fault rule. True when the rule answered (or dropped) the request.
bool apply_fault(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res, const Json* rpc);

// 401 with `WWW-Authenticate: Bearer` and the "authentication required" body.
void send_unauthorized(httplib::Response& res);

// A mesh peer's tree, or the answer refusing the request (credentials sent, unknown peer).
std::expected<HoxTree, Reply> peer_tree(DaemonContext& daemon, const httplib::Request& req, const HostInfo& host);

// The control API under /_standin/ (only with --control-token).
void install_control_api(httplib::Server& server, DaemonContext& daemon, RequestLog& log);

}  // namespace kel
