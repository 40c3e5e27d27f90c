#include <regex>

#include "http_reply.hpp"
#include "login_service.hpp"
#include "routes.hpp"
#include "web_pages.hpp"

namespace kel {

namespace {

bool is_page_segment(const std::string& s) {
    return !s.empty() && s != "." && s != ".." &&
           std::ranges::all_of(s, [](char c) { return std::isalnum(uint8_t(c)) || c == '-' || c == '_' || c == '.'; });
}

// "a/b/" → "a-b"; none when a segment is not a plain name.
std::optional<std::string> page_id_of(const std::string& prefix, const std::string& rest) {
    std::string id = prefix;
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        std::string segment = rest.substr(start, end - start);
        if (!segment.empty()) {
            if (!is_page_segment(segment)) return std::nullopt;
            id += (id.empty() ? "" : "-") + segment;
        }
        start = end + 1;
    }
    if (id.empty()) return std::nullopt;
    return id;
}

void serve_daemon_page(DaemonContext& daemon, const std::optional<std::string>& page, const httplib::Request& req,
                       httplib::Response& res) {
    if (apply_fault(daemon, req, res, nullptr)) return;
    if (!page || !page_known(daemon, *page))
        return send_failure(res, 404, "NOT_FOUND", "no daemon page at " + req.path);
    if (!request_identity(req, daemon.logins)) return send_to_sign_in(req, res);
    Json url_params = Json::object();
    for (const auto& [key, value] : req.params) url_params[key] = value;
    Json payload = {{"page", *page}, {"bootToken", daemon.sessions.issue_boot_token(*page)}, {"urlParams", url_params}};
    res.set_content(boot_page_html(*page, payload, html_escape(*page)), "text/html; charset=utf-8");
}

}  // namespace

// The daemon's own pages: the user's area `/my…` (also `/{locale}/my…`) and login-service pages
// `/.well-known/service/<page>`. Signed-out callers are sent to the sign-in page.
void install_daemon_pages(RouteTable& routes, DaemonContext& daemon) {
    routes.get(R"(/my(/.*)?)", kSignedIn, [&daemon](const httplib::Request& req, httplib::Response& res) {
              serve_daemon_page(daemon, page_id_of("my", req.matches[1].str()), req, res);
          })
        .with_example("/my/files")
        .signed_out_to_sign_in();
    routes.get(R"(/[A-Za-z0-9-]{2,10}/my(/.*)?)", kSignedIn, [&daemon](const httplib::Request& req, httplib::Response& res) {
              serve_daemon_page(daemon, page_id_of("my", req.matches[1].str()), req, res);
          })
        .with_example("/en/my")
        .signed_out_to_sign_in();
    // The invitation page, opened in the browser: `/join` and `/join/{code}`.
    routes.get(R"(/join(/[A-Za-z0-9-]{1,32})?)", public_because("shows only the invitation code in its own address"),
               [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        const std::string code = req.matches[1].length() > 0 ? req.matches[1].str().substr(1) : "";
        res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>Join</title></head><body><h1>Join</h1>" +
                            (code.empty() ? std::string("<p>Enter your invitation code.</p>")
                                          : "<p>Invitation <code>" + html_escape(code) + "</code></p>") +
                            "</body></html>",
                        "text/html; charset=utf-8");
    }).with_example("/join/abc-D");
    // Registered after every fixed login-service path, so those keep their own handlers; the API
    // and OAuth paths are no pages, so a GET there that no route takes is 404.
    routes.get(R"(/\.well-known/service/((?!api/|oauth/).+))", kSignedIn,
               [&daemon](const httplib::Request& req, httplib::Response& res) {
                   serve_daemon_page(daemon, page_id_of("", req.matches[1].str()), req, res);
               })
        .with_example("/.well-known/service/user")
        .signed_out_to_sign_in();
}

}  // namespace kel
