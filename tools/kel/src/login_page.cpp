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
    // An authorize request waiting for consent gets its Approve and Deny choices, each carrying the
    // request's single-use ticket.
    const std::string ticket = req.get_param_value("consent");
    if (!ticket.empty()) {
        const std::string base = "/.well-known/service/oauth/consent?ticket=" + percent_encode(ticket);
        body += "<p>An application asks to sign in as you.</p><p><a id=\"approve\" href=\"" + html_escape(base) +
                "&amp;decision=approve\">Approve</a> <a id=\"deny\" href=\"" + html_escape(base) +
                "&amp;decision=deny\">Deny</a></p>";
    }
    res.set_content(boot_page_html("Sign In", payload, body), "text/html; charset=utf-8");
}

}  // namespace

// `GET /.well-known/service/login` (also with a trailing "/"): the sign-in page's boot token for the
// client, or the browser's sign-in and consent page.
void install_login_page(httplib::Server& server, DaemonContext& daemon) {
    for (const char* path : {"/.well-known/service/login", "/.well-known/service/login/"}) {
        server.Get(path, [&daemon](const httplib::Request& req, httplib::Response& res) { serve_login(daemon, req, res); });
    }
}

}  // namespace kel
