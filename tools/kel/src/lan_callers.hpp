#pragma once

// Callers from the local network, once the daemon listens beyond loopback (the owner's LAN
// switch). The program on this machine always connects over loopback, whatever Host it names, so
// a connection from any other address is another machine's.

#include <httplib.h>

#include "daemon_context.hpp"

namespace kel {

// The connection did not come from this machine's loopback.
bool is_lan_caller(const httplib::Request& req);

// Answers a LAN caller's request that may not be routed and says so: a Host other than one of
// this machine's LAN addresses or an --allow-host name (421), or, without a valid credential, any
// path but the login service's sign-in routes, through which such a caller gets one (401).
bool refuse_lan_caller(const DaemonContext& daemon, const httplib::Request& req,
                       httplib::Response& res);

}  // namespace kel
