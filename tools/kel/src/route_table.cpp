/*
 * Holds the ordered table of routes and decides, before the server picks a handler, whether a
 * request may reach one. Routes are declared first; `install` then checks their examples and
 * registers the handlers, and at request time `admit` looks the route up, asks `gate_admits`, and
 * either answers the refusal itself or returns Unhandled so that routing goes on. Lookup and
 * registration walk the same deque in the same order, so the gate that was checked belongs to the
 * handler that runs.
 */
#include "route_table.hpp"

#include <stdexcept>

#include "daemon_context.hpp"
#include "encoding.hpp"
#include "http_reply.hpp"
#include "routes.hpp"
#include "vhosts.hpp"

namespace kel {

namespace {

// The path a pattern stands for when it is one: letters, digits, "/", "-", "_" and dots (a bare dot
// matches itself too).
std::optional<std::string> plain_path(std::string_view pattern) {
    // Undoes the one escape a plain path needs: `/a\.b` gives `/a.b`. Any other regex syntax, a
    // trailing backslash included, gives nullopt, since no single path can then be read off the
    // pattern.
    std::string path;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size() && pattern[i + 1] == '.') {
            path += '.';
            ++i;
        } else if (std::isalnum(uint8_t(c)) || c == '/' || c == '-' || c == '_' || c == '.') {
            path += c;
        } else {
            return std::nullopt;
        }
    }
    return path;
}

}  // namespace

// Replaces the example that `add` derived. A pattern with groups or classes starts with an empty
// one, which `install` rejects unless the pattern matches the empty path.
Route& Route::with_example(std::string path) {
    example = std::move(path);
    return *this;
}

Route& Route::signed_out_to_sign_in() {
    refusal = Refusal::SignInPage;
    return *this;
}

Route& RouteTable::add(std::string method, std::string pattern, Gate gate) {
    // Both checks run before the row is added, so a rejected declaration leaves no trace in the
    // table.
    if (gate.kind == GateKind::Public && gate.why_public.empty())
        throw std::logic_error("public route " + method + " " + pattern + " gives no reason");
    if (gate.kind != GateKind::Public && !gate.why_public.empty())
        throw std::logic_error("gated route " + method + " " + pattern + " gives a reason to be public");
    // A deque keeps references to its elements valid when it grows at the end, so the returned
    // Route can still be chained on after later additions.
    Route& route = routes_.emplace_back();
    route.method = std::move(method);
    // The example and the matcher both read `pattern`, so they must be built before it is moved
    // into the route below.
    route.example = plain_path(pattern).value_or("");
    route.matcher = std::regex(pattern);
    route.pattern = std::move(pattern);
    route.gate = gate;
    return route;
}

Route& RouteTable::get(std::string pattern, Gate gate, httplib::Server::Handler handler) {
    Route& route = add("GET", std::move(pattern), gate);
    route.handler = std::move(handler);
    return route;
}

Route& RouteTable::post(std::string pattern, Gate gate, httplib::Server::Handler handler) {
    Route& route = add("POST", std::move(pattern), gate);
    route.handler = std::move(handler);
    return route;
}

Route& RouteTable::post(std::string pattern, Gate gate, httplib::Server::HandlerWithContentReader handler) {
    Route& route = add("POST", std::move(pattern), gate);
    route.handler = std::move(handler);
    return route;
}

const Route* RouteTable::find(std::string_view method, const std::string& path) const {
    // Rows hold only GET and POST, so any other method, such as PUT or OPTIONS, finds nothing and
    // gets the 404 in `admit`.
    const std::string_view routed = method == "HEAD" ? std::string_view("GET") : method;
    for (const Route& route : routes_) {
        if (route.method == routed && std::regex_match(path, route.matcher)) return &route;
    }
    return nullptr;
}

void RouteTable::install(httplib::Server& server) const {
    for (const Route& route : routes_) {
        // Run at startup: `/x/(.*)` declared without `with_example` still has an empty example,
        // fails to match and throws here, before the server gets that handler.
        if (!std::regex_match(route.example, route.matcher))
            throw std::logic_error("route " + route.method + " " + route.pattern + " has no example path it matches");
        // `get` stores only the plain Handler, so `std::get` cannot fail; a POST may hold either
        // kind, and the visit picks the matching `Post` overload.
        if (route.method == "GET")
            server.Get(route.pattern, std::get<httplib::Server::Handler>(route.handler));
        else
            std::visit([&](const auto& handler) { server.Post(route.pattern, handler); }, route.handler);
    }
}

bool gate_admits(DaemonContext& daemon, const httplib::Request& req, const Gate& gate) {
    switch (gate.kind) {
        case GateKind::Public: return true;
        case GateKind::Control: return control_allowed(daemon, req);
        case GateKind::SignedIn: return request_allowed(req, daemon.logins, daemon.open);
        case GateKind::SignedInOrOwnAccount:
            // The socket's account is looked up only when the login check has failed.
            return request_allowed(req, daemon.logins, daemon.open) || from_own_account(req);
    }
    return false;
}

void send_to_sign_in(const httplib::Request& req, httplib::Response& res) {
    // Encoding keeps a target such as `/x?a=1&b=2` inside the one `return_to` value; left bare,
    // its `&` would end it.
    const std::string target = req.params.empty() ? req.path : req.target;
    res.set_redirect("/.well-known/service/login?return_to=" + percent_encode(target), 302);
}

httplib::Server::HandlerResponse RouteTable::admit(DaemonContext& daemon, const httplib::Request& req,
                                                   httplib::Response& res) const {
    const Route* route = find(req.method, req.path);
    if (route == nullptr) {
        send_reply(res, plain_failure(404, "NOT_FOUND", "no handler for " + req.method + " " + req.path));
        return httplib::Server::HandlerResponse::Handled;
    }
    // Fault rules are not consulted for an admitted request here; its handler does that, so one
    // request does not take two rules.
    if (gate_admits(daemon, req, route->gate)) return httplib::Server::HandlerResponse::Unhandled;
    if (route->gate.kind == GateKind::Control) {
        send_reply(res, plain_failure(403, "FORBIDDEN", "control API needs its token"));
    } else if (!apply_fault(daemon, req, res, nullptr)) {
        // A mesh peer's Host carries no credential, so the peer's own refusal says what was wrong.
        const HostInfo host = classify_host(req.get_header_value("Host"), daemon.options.allow_hosts);
        // Stays empty when the Host is no peer's, or when the peer checks pass and only the login
        // gate failed; the route's own refusal is then sent.
        std::optional<Reply> peer_refusal;
        if (host.kind == HostKind::MeshPeer) {
            if (auto tree = peer_tree(daemon, req, host); !tree) peer_refusal = tree.error();
        }
        if (peer_refusal)
            send_reply(res, *peer_refusal);
        else if (route->refusal == Refusal::SignInPage)
            send_to_sign_in(req, res);
        else
            send_unauthorized(res);
    }
    return httplib::Server::HandlerResponse::Handled;
}

}  // namespace kel
