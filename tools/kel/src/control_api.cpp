/*
 * Installs the /_standin/ control routes, which change or read the daemon's script, simulated
 * disk, sessions, logins, OAuth clients and request log while it runs. The POST routes go through
 * control_post, which checks control_allowed, parses the body and sends the handler's Reply; the
 * two GET routes make the same check themselves. The route handlers hold references to the daemon
 * and the log, so both must outlive the route table.
 */
#include "hox_rpc.hpp"
#include "http_reply.hpp"
#include "login_service.hpp"
#include "routes.hpp"

namespace kel {

// An empty configured token turns the whole control API off. Without that test a request lacking
// the header would match, since get_header_value then gives an empty string and two empty strings
// compare equal. The caller must be on loopback as well as know the token.
bool control_allowed(const DaemonContext& daemon, const httplib::Request& req) {
    if (daemon.options.control_token.empty() || !is_loopback_address(req.remote_addr)) return false;
    return constant_time_equal(req.get_header_value("x-standin-control"), daemon.options.control_token);
}

namespace {

using ControlHandler = std::function<Reply(const Json& body)>;

void control_post(RouteTable& routes, DaemonContext& daemon, const char* path, ControlHandler handler) {
    routes.post(path, kControl, [&daemon, handler](const httplib::Request& req, httplib::Response& res) {
        // Checked before the body is parsed, so a refused caller gets 403 whatever it sent.
        if (!control_allowed(daemon, req)) return send_reply(res, plain_failure(403, "FORBIDDEN", "control API needs its token"));
        // An empty body counts as {}, so routes that need no input can be called without one. Any
        // other body must be valid JSON, or the handler is not run.
        Json body = Json::object();
        if (!req.body.empty()) {
            auto parsed = parse_json(req.body);
            if (!parsed) return send_reply(res, plain_failure(400, "BAD_REQUEST", parsed.error()));
            body = std::move(*parsed);
        }
        send_reply(res, handler(body));
    });
}

}  // namespace

void install_control_api(RouteTable& routes, DaemonContext& daemon, RequestLog& log) {
    control_post(routes, daemon, "/_standin/script", [&daemon](const Json& body) {
        if (!body.is_object()) return plain_failure(400, "BAD_REQUEST", "script patch must be an object");
        daemon.script.merge(body);
        return Reply{200, Json{{"ok", true}}};
    });
    control_post(routes, daemon, "/_standin/faults", [&daemon](const Json& body) {
        Json rules = body.is_array() ? body : body.value("faults", Json());
        if (!rules.is_array()) return plain_failure(400, "BAD_REQUEST", "faults must be an array of rules");
        daemon.script.set_faults(rules);
        return Reply{200, Json{{"ok", true}}};
    });
    // A disk with this much free space from now on: {"freeBytes":n}; {"freeBytes":null} gives the
    // disk back its own.
    control_post(routes, daemon, "/_standin/disk", [](const Json& body) {
        // A missing key reads as null, so an empty body also ends the simulation. Negative and
        // fractional numbers are refused because only unsigned integers pass; 0 is accepted as a
        // count.
        const Json free = body.is_object() ? body.value("freeBytes", Json()) : Json();
        if (!free.is_null() && !free.is_number_unsigned())
            return plain_failure(400, "BAD_REQUEST", "freeBytes must be a count of bytes or null");
        simulate_free_disk_bytes(free.is_null() ? std::nullopt : std::optional(free.get<std::uint64_t>()));
        return Reply{200, Json{{"ok", true}}};
    });
    // What the simulated disk has left, as {"freeBytes":n}; null without one.
    routes.get("/_standin/disk", kControl, [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (!control_allowed(daemon, req)) return send_reply(res, plain_failure(403, "FORBIDDEN", "control API needs its token"));
        const auto free = simulated_free_disk_bytes();
        // Tests the optional, not the number, so a simulated 0 is reported as 0 and not as null.
        send_reply(res, Reply{200, Json{{"ok", true}, {"freeBytes", free ? Json(*free) : Json()}}});
    });
    // Resets the script, the simulated disk and the log; this handler does not itself touch
    // sessions, logins or OAuth clients.
    control_post(routes, daemon, "/_standin/reset", [&daemon, &log](const Json&) {
        daemon.script.reset();
        simulate_free_disk_bytes(std::nullopt);
        log.clear();
        return Reply{200, Json{{"ok", true}}};
    });
    // A page session as a page join would create it, for tests of session-scoped RPC and uploads.
    control_post(routes, daemon, "/_standin/session", [&daemon](const Json&) {
        auto [id, token] = daemon.sessions.create_page_session();
        return Reply{200, Json{{"ok", true}, {"sessionId", id}, {"sessionToken", token}}};
    });
    // Approves waiting wallet requests by id: {"token":id} or {"tokens":[id…]}.
    control_post(routes, daemon, "/_standin/approve", [&daemon](const Json& body) {
        // A single token is wrapped in an array so that both forms share the loop. An object with
        // neither key gives [null], which approves nothing and still answers ok with approved 0.
        Json ids = body.is_object() && body.contains("tokens") ? body["tokens"] : Json::array({body.value("token", Json())});
        if (!ids.is_array()) return plain_failure(400, "BAD_REQUEST", "tokens must be an array of request ids");
        size_t approved = 0;
        for (const auto& id : ids)
            if (id.is_string() && approve_wallet_request(daemon, id.get<std::string>())) ++approved;
        return Reply{200, Json{{"ok", true}, {"approved", approved}}};
    });
    control_post(routes, daemon, "/_standin/expire", [&daemon](const Json&) {
        return Reply{200, Json{{"ok", true}, {"expired", daemon.logins.expire_access_tokens()}}};
    });
    // {"hours":n}: OAuth clients act as if n hours had passed since their last use.
    control_post(routes, daemon, "/_standin/age-clients", [&daemon](const Json& body) {
        const Json hours = body.is_object() ? body.value("hours", Json()) : Json();
        // An unsigned value too large for int64_t turns negative in the conversion, so the lower
        // bound refuses it too. The upper bound is 24 * 365 = 8760 hours.
        if (!hours.is_number_integer() || hours.get<int64_t>() < 0 || hours.get<int64_t>() > 24 * 365)
            return plain_failure(400, "BAD_REQUEST", "hours must be a whole number from 0 to 8760");
        std::lock_guard lock(daemon.oauth.mutex);
        daemon.oauth.age_clients(std::chrono::hours(hours.get<int64_t>()));
        return Reply{200, Json{{"ok", true}}};
    });
    // The request log is kept only while asked for: {"keep":true} starts it, {"keep":false} stops
    // and empties it.
    control_post(routes, daemon, "/_standin/requests", [&log](const Json& body) {
        // Unlike freeBytes, a missing keep has no meaning of its own: it reads as null, which is
        // no boolean, and gets 400.
        const Json keep = body.is_object() ? body.value("keep", Json()) : Json();
        if (!keep.is_boolean())
            return plain_failure(400, "BAD_REQUEST", "keep must be true or false");
        log.keep(keep.get<bool>());
        return Reply{200, Json{{"ok", true}, {"keeping", log.keeping()}}};
    });
    routes.get("/_standin/requests", kControl, [&daemon, &log](const httplib::Request& req, httplib::Response& res) {
        if (!control_allowed(daemon, req)) return send_reply(res, plain_failure(403, "FORBIDDEN", "control API needs its token"));
        send_reply(res, Reply{200, Json{{"ok", true},
                                        {"keeping", log.keeping()},
                                        {"requests", log.entries()}}});
    });
}

}  // namespace kel
