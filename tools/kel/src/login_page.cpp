#include "http_reply.hpp"
#include "login_service.hpp"
#include "routes.hpp"
#include "web_pages.hpp"

namespace kel {

namespace {

Json query_object(const httplib::Request& req) {
    Json params = Json::object();
    for (const auto& [key, value] : req.params) params[key] = value;
    return params;
}

void serve_login(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    if (apply_fault(daemon, req, res, nullptr)) return;
    const std::string boot_token = daemon.sessions.issue_boot_token("login");
    // The client's sign-in view boots from JSON; a browser gets the page itself.
    if (req.get_header_value("x-vop-boot-refresh") == "1")
        return send_json(res, 200, Json{{"ok", true}, {"page", "login"}, {"bootToken", boot_token}});
    Json payload = {{"page", "login"}, {"bootToken", boot_token}, {"urlParams", query_object(req)}};
    std::string body = "<h1>Sign in</h1>";
    // An authorize request waiting for consent gets its Approve and Deny choices, posted with the
    // request's single-use ticket; approving asks for the access key unless an owner session is
    // there.
    const std::string ticket = req.get_param_value("consent");
    if (!ticket.empty()) {
        // The name is the client's own claim, so it is shown as such, with where the answer goes.
        if (auto consent = describe_consent(daemon, ticket)) {
            const std::string name = consent->client_name.empty()
                                         ? "An application that gave no name"
                                         : "An application calling itself &ldquo;" +
                                               html_escape(consent->client_name) + "&rdquo;";
            body += "<p id=\"consent-client\">" + name + " asks <span id=\"consent-scope\">" +
                    html_escape(consent->asks_for) +
                    "</span>.</p><p>Approving sends the sign-in to <code id=\"consent-redirect\">" +
                    html_escape(consent->redirect_uri) + "</code>.</p>"
                    "<form method=\"post\" action=\"/.well-known/service/oauth/consent\">"
                    "<input type=\"hidden\" name=\"ticket\" value=\"" +
                    html_escape(ticket) +
                    "\">"
                    "<label>Access key <input type=\"password\" name=\"accessKey\" "
                    "autocomplete=\"off\"></label> "
                    "<button type=\"submit\" name=\"decision\" value=\"approve\" "
                    "id=\"approve\">Approve</button> "
                    "<button type=\"submit\" name=\"decision\" value=\"deny\" "
                    "id=\"deny\">Deny</button></form>";
        } else {
            body += "<p id=\"consent-client\">This sign-in request is unknown or expired.</p>";
        }
    }
    res.set_content(boot_page_html("Sign In", payload, body), "text/html; charset=utf-8");
}

}  // namespace

// `GET /.well-known/service/login` (also with a trailing "/"): the sign-in page's boot token for the
// client, or the browser's sign-in and consent page.
void install_login_page(RouteTable& routes, DaemonContext& daemon) {
    for (const char* path : {"/.well-known/service/login", "/.well-known/service/login/"}) {
        routes.get(path, public_because("the sign-in page"),
                   [&daemon](const httplib::Request& req, httplib::Response& res) { serve_login(daemon, req, res); });
    }
}

}  // namespace kel
