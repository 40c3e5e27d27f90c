#pragma once

#include <deque>
#include <regex>
#include <string>
#include <string_view>
#include <variant>

#include <httplib.h>

namespace kel {

struct DaemonContext;

// Who may reach a route. A route names its gate where it is declared; a request that no route of
// the table matches is refused, so forgetting a check can no longer leave a route open.
enum class GateKind {
    SignedIn,              // a live login (under `--open`, any loopback caller too)
    SignedInOrOwnAccount,  // that, or a connection from a socket of the daemon's own account
    Control,               // the control token the daemon was started with
    Public,                // anyone, for the reason the route gives
};

struct Gate {
    GateKind kind;
    std::string_view why_public;  // one line, for a public route only
};

inline constexpr Gate kSignedIn{GateKind::SignedIn, {}};
inline constexpr Gate kSignedInOrOwnAccount{GateKind::SignedInOrOwnAccount, {}};
inline constexpr Gate kControl{GateKind::Control, {}};
constexpr Gate public_because(std::string_view why) { return Gate{GateKind::Public, why}; }

// How a refused request is answered: 401 for a call, the sign-in page for a page a browser opens
// (control routes: 403).
enum class Refusal { Unauthorized, SignInPage };

struct Route {
    std::string method;   // "GET" (which answers HEAD as well) or "POST"
    std::string pattern;  // matched against the whole path, as cpp-httplib's router matches it
    Gate gate;
    Refusal refusal = Refusal::Unauthorized;
    // A path the pattern matches: the pattern itself when it is a plain path, else given.
    std::string example;
    std::regex matcher;
    std::variant<httplib::Server::Handler, httplib::Server::HandlerWithContentReader> handler;

    Route& with_example(std::string path);
    Route& signed_out_to_sign_in();
};

// Every route of the daemon with its gate. Handlers reach cpp-httplib's router only through
// `install`, and `admit` runs before routing, so a route registered on the server past the table
// is never reached.
class RouteTable {
public:
    // A public gate without its reason is a mistake in the table, thrown at once.
    Route& get(std::string pattern, Gate gate, httplib::Server::Handler handler);
    Route& post(std::string pattern, Gate gate, httplib::Server::Handler handler);
    Route& post(std::string pattern, Gate gate, httplib::Server::HandlerWithContentReader handler);

    const std::deque<Route>& routes() const { return routes_; }
    // The route a request reaches: the first of its method (HEAD counting as GET) whose pattern
    // matches the whole path, as the router picks it.
    const Route* find(std::string_view method, const std::string& path) const;

    // Registers every handler on the server, in table order. Throws when a route's example is not
    // a path its pattern matches.
    void install(httplib::Server& server) const;

    // Before routing: 404 for a request no route matches, the route's refusal for one its gate
    // does not let through (a fault rule may answer it instead, as the handler would have let it);
    // Unhandled for the rest.
    httplib::Server::HandlerResponse admit(DaemonContext& daemon, const httplib::Request& req,
                                           httplib::Response& res) const;

private:
    Route& add(std::string method, std::string pattern, Gate gate);
    std::deque<Route> routes_;
};

// Whether the request passes the gate.
bool gate_admits(DaemonContext& daemon, const httplib::Request& req, const Gate& gate);

// 302 to the sign-in page, which comes back to the request's own target.
void send_to_sign_in(const httplib::Request& req, httplib::Response& res);

}  // namespace kel
