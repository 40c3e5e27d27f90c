#include "web_pages.hpp"

#include "http_reply.hpp"
#include "vhosts.hpp"

namespace kel {

std::string boot_script_element(const Json& payload) {
    std::string json = dump_json(payload);
    std::string escaped;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] == '<' && i + 1 < json.size() && json[i + 1] == '/') {
            escaped += "<\\/";
            ++i;
        } else {
            escaped += json[i];
        }
    }
    return "<script id=\"__vop_boot__\" type=\"application/json\">" + escaped + "</script>";
}

std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string boot_page_html(const std::string& title, const Json& payload, const std::string& body_html) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html_escape(title) + "</title>" +
           boot_script_element(payload) + "</head><body><main id=\"app\">" + body_html + "</main></body></html>";
}

namespace {

// Which app a page shows: the package of the Host, else `?tinket=`, else the page's own app.
std::string tinket_for(const DaemonContext& daemon, const httplib::Request& req, const std::string& page) {
    HostInfo host = classify_host(req.get_header_value("Host"), daemon.options.allow_hosts);
    if (host.kind == HostKind::Package) return host.package;
    std::string asked = req.get_param_value("tinket");
    if (is_valid_package_name(asked)) return asked;
    return page == "index" ? "tinket-manager" : page;
}

void serve_page(DaemonContext& daemon, const std::string& page, const httplib::Request& req, httplib::Response& res) {
    if (!daemon.options.web) return send_reply(res, plain_failure(404, "NOT_FOUND", "the web interface is off"));
    const std::string tinket = tinket_for(daemon, req, page);
    Json url_params = Json::object();
    for (const auto& [key, value] : req.params) url_params[key] = value;
    Json payload = {{"page", page}, {"bootToken", daemon.sessions.issue_boot_token(page)}};
    if (daemon.script.value({"web", "bootTinketName"}) != false) payload["tinketName"] = tinket;
    payload["bindingId"] = tinket + "-main";
    payload["hoxPath"] = "/";
    payload["urlParams"] = url_params;
    res.set_content(boot_page_html(tinket, payload, html_escape(tinket)), "text/html; charset=utf-8");
}

}  // namespace

void install_web_pages(httplib::Server& server, DaemonContext& daemon) {
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"/", "index"}, {"/explorer", "explorer"}, {"/desktop-workspace", "desktop-workspace"}, {"/ostrivel", "ostrivel"}, {"/app", "app"}};
    for (const auto& [path, page] : pages) {
        server.Get(path, [&daemon, page](const httplib::Request& req, httplib::Response& res) { serve_page(daemon, page, req, res); });
    }
}

}  // namespace kel
