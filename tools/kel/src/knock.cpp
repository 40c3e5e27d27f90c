#include "http_reply.hpp"
#include "login_service.hpp"
#include "routes.hpp"

namespace kel {

namespace {

constexpr const char* kKnockPath = "/_kel/security/first-owner/knock";

}  // namespace

// The first-owner knock: a loopback-only endpoint reporting whether this daemon has its first
// owner, and, while it has none, making a caller that holds the access key that owner.
void install_knock(RouteTable& routes, DaemonContext& daemon) {
    routes.get(kKnockPath, public_because("tells loopback callers only whether the daemon has its owner"),
               [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        if (!is_loopback_address(req.remote_addr)) return send_failure(res, 403, "FORBIDDEN", "the knock is for this machine only");
        send_json(res, 200, Json{{"claimed", knock_claimed(daemon)}});
    });
    routes.post(kKnockPath, public_because("loopback callers only, and claiming the daemon needs its access key"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        if (!is_loopback_address(req.remote_addr)) return send_failure(res, 403, "FORBIDDEN", "the knock is for this machine only");
        if (daemon.script.value({"knock", "claimed"}) != true && !knock_claimed(daemon)) {
            // Any local process can reach this port; only the one holding the access key is the
            // owner.
            if (!is_access_key(daemon, form_field(req, "accessKey")))
                return send_failure(res, 403, "FORBIDDEN",
                                    "claiming this daemon needs its access key");
            std::lock_guard lock(daemon.login_service.mutex);
            if (!daemon.login_service.claimed) {
                daemon.login_service.claimed = true;
                Identity owner = configured_identity(daemon, "knock");
                owner.role = "owner";
                IssuedTokens tokens = daemon.logins.open(owner);
                res.set_header("Set-Cookie", "kel_owner_bootstrap_session=; Path=/; Max-Age=0");
                res.set_header("Set-Cookie", "kel_owner_claim=; Path=/; Max-Age=0");
                return send_json(res, 200, Json{{"ok", true}, {"claimed", true}, {"sessionToken", tokens.access},
                                                {"refreshToken", tokens.refresh}});
            }
        }
        send_failure(res, 409, "ALREADY_CLAIMED", "this daemon already has its owner");
    });
}

}  // namespace kel
