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

struct WebPageText {
    std::string_view tinket;
    std::string_view title;
    std::string_view real;    // what the full daemon serves at this address
    std::string_view native;  // where this checkout shows the same data natively
};

// The web interfaces proper belong to the full daemon; the development daemon serves their boot
// payload (what the program itself reads) and a page that says so instead of a bare app name.
constexpr WebPageText kWebPageTexts[] = {
    {"tinket-manager", "Tinket Manager",
     "the installed apps, each with its name, version and pages, and their installation",
     "the app windows kel-desktop opens by its flags (--my-kel-computer, --kel-photos, --vaultrin, --instances, --showcase-dsl)"},
    {"explorer", "HOX Explorer", "a file browser over the daemon's file service",
     "the Files page of My Kel Computer and the storage app (kel-desktop --vaultrin)"},
    {"desktop-workspace", "Web Desktop", "the workspace desktop that links every installed app",
     "the native desktop shell and the tray"},
    {"ostrivel", "Photos", "the photo library of the workspace",
     "the photos app (kel-desktop --kel-photos)"},
    {"channel-chat", "Channel Chat", "channels and their messages, with posting",
     "the tray's native Channel Chat window"},
    {"code-agents", "KEL Factory", "the factory of code agents", "nothing: it has no native form"},
};

std::string web_page_body(const std::string& tinket, const std::string& port) {
    const WebPageText* text = nullptr;
    for (const auto& candidate : kWebPageTexts) {
        if (candidate.tinket == tinket) text = &candidate;
    }
    const std::string title = text ? std::string(text->title) : tinket;
    std::string body = "<h1>" + html_escape(title) + "</h1><p>This address is served by the development daemon.";
    if (text) {
        body += " The full daemon serves " + html_escape(std::string(text->real)) +
                " here; in this checkout the same data is shown in " + html_escape(std::string(text->native)) + ".";
    } else {
        body += " The full daemon serves this app's web page here; in this checkout it is shown in its native window.";
    }
    body += "</p>";
    if (!port.empty()) {
        body += "<p>Other pages of this daemon:</p><ul>";
        for (const auto& [path, name] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"/", "Tinket Manager"}, {"/explorer", "HOX Explorer"}, {"/desktop-workspace", "Web Desktop"}, {"/ostrivel", "Photos"}}) {
            body += "<li><a href=\"http://localhost:" + port + path + "\">" + name + "</a></li>";
        }
        body += "</ul>";
    }
    return body;
}

// The port of the Host the page was asked under, when it names one of digits only.
std::string host_port(const httplib::Request& req) {
    const std::string host = req.get_header_value("Host");
    const auto colon = host.rfind(':');
    if (colon == std::string::npos || colon + 1 == host.size() || host.size() - colon > 6) return {};
    const std::string port = host.substr(colon + 1);
    return port.find_first_not_of("0123456789") == std::string::npos ? port : std::string();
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
    res.set_content(boot_page_html(tinket, payload, web_page_body(tinket, host_port(req))), "text/html; charset=utf-8");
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
