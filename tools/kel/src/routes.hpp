#pragma once

#include <httplib.h>

#include "daemon_context.hpp"
#include "gated_server.hpp"
#include "hox_rpc.hpp"
#include "request_log.hpp"
#include "route_table.hpp"
#include "vhosts.hpp"

namespace kel {

// Every route of the daemon, each with its gate.
RouteTable daemon_routes(DaemonContext& daemon, RequestLog& log);

// Installs the routes of `daemon_routes`, the Host/Origin checks, the gates, the fault rules and
// the request log on one listener. All listeners of a daemon share the same context.
void install_routes(httplib::Server& server, DaemonContext& daemon, RequestLog& log);

// What the server does with a request from its head alone: the body each route may carry (a
// signed-in file-service RPC 12 MiB, a signed-in caller's other calls 4 MiB, OAuth registration
// 16 KiB, uploads spooled to disk up to 48 MiB, anything else without a credential 64 KiB), which
// allowance it is held under, and whether a route that needs a credential is answered without
// reading its body.
HeadVerdict screen_request_head(DaemonContext& daemon, const httplib::Request& head);

// Whether the connecting socket of a request belongs to the daemon's own account (the kernel's
// socket table): what lets mesh-peer relays and channel chat through without a credential.
bool from_own_account(const httplib::Request& req);

// Applies the first matching fault rule. True when the rule answered (or dropped) the request.
bool apply_fault(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res, const Json* rpc);

// 401 with `WWW-Authenticate: Bearer` and the "authentication required" body.
void send_unauthorized(httplib::Response& res);

// A mesh peer's tree, or the answer refusing the request (credentials sent, unknown peer).
std::expected<HoxTree, Reply> peer_tree(DaemonContext& daemon, const httplib::Request& req, const HostInfo& host);

// Only a loopback caller presenting the control token given at start may steer the daemon.
bool control_allowed(const DaemonContext& daemon, const httplib::Request& req);

// The control API under /_standin/ (only with a control token: `--control-token-file`, the
// environment's KEL_STANDIN_CONTROL_TOKEN, or `--control-token`).
void install_control_api(RouteTable& routes, DaemonContext& daemon, RequestLog& log);

}  // namespace kel
