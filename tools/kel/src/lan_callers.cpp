#include "lan_callers.hpp"

#include <array>
#include <string_view>

#include "auth_gate.hpp"
#include "http_reply.hpp"
#include "routes.hpp"
#include "vhosts.hpp"

namespace kel {

namespace {

// What another machine may reach before it signs in: the sign-in ceremonies, OAuth and the
// session read, each of which hands out nothing of the owner's without its own proof. The rest
// (files, pages, media, the workspace and mesh set-up) needs a login.
constexpr std::array<std::string_view, 4> kSignInPrefixes = {
    "/.well-known/service/api/",
    "/.well-known/service/oauth/",
    "/.well-known/service/login",
    "/.well-known/service/wallet/",
};

bool is_sign_in_path(std::string_view path) {
    if (path.find("..") != std::string_view::npos) return false;
    for (std::string_view prefix : kSignInPrefixes)
        if (path.starts_with(prefix)) return true;
    return false;
}

}  // namespace

bool is_lan_caller(const httplib::Request& req) {
    return !is_loopback_address(req.remote_addr);
}

bool refuse_lan_caller(const DaemonContext& daemon, const httplib::Request& req,
                       httplib::Response& res) {
    if (!is_lan_caller(req)) return false;
    // Loopback, package and mesh-peer names mean this machine's own programs; from elsewhere they
    // are someone posing as one.
    const std::string host = req.get_header_value("Host");
    if (classify_host(host, daemon.options.allow_hosts).kind != HostKind::Named) {
        send_reply(res, plain_failure(421, "FORBIDDEN",
                                      "host " + host + " is not served to the local network"));
        return true;
    }
    if (request_identity(req, daemon.logins) || is_sign_in_path(req.path)) return false;
    send_unauthorized(res);
    return true;
}

}  // namespace kel
