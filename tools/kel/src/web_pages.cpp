#include "web_pages.hpp"

#include <cctype>
#include <fstream>
#include <regex>

#include "auth_gate.hpp"
#include "encoding.hpp"
#include "exec_actions.hpp"
#include "hox_rpc.hpp"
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
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string boot_page_html(const std::string& title, const Json& payload, const std::string& body_html,
                           std::string_view css) {
    const std::string style = css.empty() ? std::string() : "<style>" + std::string(css) + "</style>";
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html_escape(title) + "</title>" +
           style + boot_script_element(payload) + "</head><body><main id=\"app\">" + body_html +
           "</main></body></html>";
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
    std::string_view sentence;  // what stands at this address in the full daemon, and what works here
};

// Addresses whose pages belong to parts of the full daemon that this one does not have.
constexpr WebPageText kWebPageTexts[] = {
    {"desktop-workspace", "Web Desktop",
     "The full daemon serves its workspace desktop here, which links every installed app; this development "
     "daemon has none. The Tinket Manager below lists and opens the same apps."},
    {"code-agents", "KEL Factory",
     "KEL Factory, the full daemon's factory of code agents, is not part of this development daemon. Its "
     "agents talk in the factory channel, which the Channel Chat page below reads and posts to."},
};

struct AppPage {
    std::string id;
    std::string title;
};

struct InstalledApp {
    std::string id;
    std::string name;
    std::vector<AppPage> pages;
};

// An app's own English text for a `$t(key)` title, else the title as written.
std::string app_text(const std::string& text, const std::map<std::string, std::string>& english) {
    static const std::regex key(R"(^\$t\(([^)]+)\)$)");
    std::smatch m;
    if (!std::regex_match(text, m, key)) return text;
    auto found = english.find(m[1].str());
    return found == english.end() ? m[1].str() : found->second;
}

// The app's name and pages as its `app.vop` declares them; none when it has no such file.
std::optional<InstalledApp> read_installed_app(const std::filesystem::path& app_dir) {
    std::ifstream in(app_dir / ".vop" / "app.vop");
    if (!in) return std::nullopt;
    static const std::regex title_line(R"re(^title\s+"([^"]*)")re");
    static const std::regex page_line(R"re(^page\s+([A-Za-z0-9_-]+)\s+"[^"]*"(?:\s+title="([^"]*)")?)re");
    static const std::regex text_line(R"re(^\s*"([^"]+)"\s*:\s*"([^"]*)")re");
    std::string title;
    std::vector<std::pair<std::string, std::string>> pages;
    std::map<std::string, std::string> english;
    bool in_english = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (line.starts_with("locale ")) in_english = line.starts_with("locale en ");
        else if (line.starts_with("}")) in_english = false;
        else if (in_english && std::regex_search(line, m, text_line)) english[m[1].str()] = m[2].str();
        else if (std::regex_search(line, m, title_line)) title = m[1].str();
        else if (std::regex_search(line, m, page_line)) pages.emplace_back(m[1].str(), m[2].str());
    }
    InstalledApp app{app_dir.filename().string(), app_text(title, english), {}};
    if (app.name.empty()) app.name = app.id;
    for (const auto& [id, page_title] : pages)
        app.pages.push_back({id, page_title.empty() ? id : app_text(page_title, english)});
    return app;
}

// Every app of the package folders, by id, the first folder holding an id winning.
std::vector<InstalledApp> installed_apps(const DaemonContext& daemon) {
    std::vector<InstalledApp> apps;
    for (const auto& dir : daemon.package_dirs) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string id = it->path().filename().string();
            if (!is_valid_package_name(id) || std::ranges::any_of(apps, [&](const auto& a) { return a.id == id; }))
                continue;
            if (auto app = read_installed_app(it->path())) apps.push_back(std::move(*app));
        }
    }
    std::ranges::sort(apps, {}, &InstalledApp::id);
    return apps;
}

// The first character of the text (a whole UTF-8 sequence), an ASCII letter in upper case.
std::string first_letter(const std::string& text) {
    if (text.empty()) return "?";
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return std::string(1, char(std::toupper(lead)));
    std::size_t length = 1;
    while (length < text.size() && length < 4 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
    return text.substr(0, length);
}

// The app's mark: a box holding the first letter of its name, so every app has one without an
// image of its own. The style sheet draws the letter, so the mark adds nothing to the text of the
// heading or row it stands in: they read, and copy, as the app's name.
std::string app_icon_html(const InstalledApp& app) {
    return "<span class=\"app-icon\" data-letter=\"" + html_escape(first_letter(app.name)) +
           "\" aria-hidden=\"true\"></span>";
}

constexpr std::string_view kAppIconCss =
    ".app-icon{display:inline-flex;align-items:center;justify-content:center;box-sizing:border-box;"
    "width:1.6em;height:1.6em;margin-right:.45em;border-radius:.4em;background:#2563eb;color:#fff;"
    "font-size:.8em;font-weight:700;line-height:1;vertical-align:middle}"
    ".app-icon::before{content:attr(data-letter)}";

std::string manager_body(const DaemonContext& daemon) {
    const auto apps = installed_apps(daemon);
    std::string body = "<h1>Tinket Manager</h1><p>" + std::to_string(apps.size()) +
                       (apps.size() == 1 ? " app is" : " apps are") + " installed.</p><ul class=\"apps\">";
    for (const auto& app : apps) {
        body += "<li>" + app_icon_html(app) + "<a href=\"/?tinket=" + percent_encode(app.id) + "\">" +
                html_escape(app.name) + "</a> <small>" + html_escape(app.id) + " · " +
                std::to_string(app.pages.size()) + (app.pages.size() == 1 ? " page" : " pages") + "</small></li>";
    }
    return body + "</ul><p><a href=\"/explorer\">HOX Explorer</a> lists the served files.</p>";
}

// KEL Desktop's own URL scheme, the one its sign-in returns through.
constexpr std::string_view kDesktopScheme = "app.kel.desktop";

// Under the app's own Host, "/" is this page, so the way back to the list names localhost.
std::string app_body(const InstalledApp& app, const std::string& port) {
    std::string body = "<h1>" + app_icon_html(app) + html_escape(app.name) + "</h1><p>The app <code>" +
                       html_escape(app.id) + "</code> has these pages:</p><ul class=\"pages\">";
    for (const auto& page : app.pages)
        body += "<li>" + html_escape(page.title) + " <small>" + html_escape(page.id) + "</small></li>";
    // The link asks KEL Desktop, through its own URL scheme, for the app's page window; a plain
    // browser hands it to whatever the desktop registered for that scheme.
    body += "</ul><p><a class=\"open-app\" href=\"" + std::string(kDesktopScheme) + ":/open-window?tinket=" +
            percent_encode(app.id) + "\">Open " + html_escape(app.name) +
            " in its own window</a></p><p>KEL Desktop draws this app in a window of its own; from a terminal, "
            "start it with <code>kel-desktop --" +
            html_escape(app.id) + "</code>.</p>";
    const std::string manager = port.empty() ? "/" : "http://localhost:" + port + "/";
    return body + "<p><a href=\"" + manager + "\">All installed apps</a></p>";
}

std::string human_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// One folder of the served tree: its parent, its folders (each opening here) and its files (each
// opening its bytes). Listing needs what the file service needs.
std::string explorer_body(DaemonContext& daemon, const httplib::Request& req) {
    std::string folder = req.has_param("path") ? req.get_param_value("path") : "/";
    std::string body = "<h1>HOX Explorer</h1>";
    if (!request_allowed(req, daemon.logins, daemon.open)) {
        return body + "<p>The served files are listed only to a caller signed in to this daemon, and this "
                      "window is not. KEL Desktop shows the same files signed in: the Files page of My Kel "
                      "Computer, in the window the tray's Open KEL Desktop opens.</p>";
    }
    body += "<p>Folder <code>" + html_escape(folder) + "</code></p>";
    Json entries = Json::array();
    // The file service answers a page at a time; the folder is shown whole up to a bound.
    constexpr int kPage = 96;
    constexpr size_t kShownEntries = 2000;
    while (entries.size() < kShownEntries) {
        const Reply listed = hox_list(daemon.tree(), Json{{"path", folder}, {"options", {{"limit", kPage}, {"offset", entries.size()}}}});
        if (listed.status != 200) {
            const Json& error = listed.body.value("error", Json::object());
            return body + "<p>This folder cannot be listed: " + html_escape(error.value("message", "unknown error")) +
                   ".</p><p><a href=\"/explorer\">Back to the top folder</a></p>";
        }
        for (const auto& entry : listed.body["data"]) entries.push_back(entry);
        if (listed.body["data"].size() < size_t(kPage)) break;
    }
    body += "<ul class=\"entries\">";
    if (folder != "/") {
        const auto slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
        const std::string parent = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
        body += "<li><a href=\"/explorer?path=" + percent_encode(parent) + "\">.. (up)</a></li>";
    }
    for (const auto& entry : entries) {
        const std::string path = entry.value("path", "");
        const Json& meta = entry.value("meta", Json::object());
        const std::string name = html_escape(meta.value("fileName", entry.value("id", "")));
        if (meta.value("kind", "") == "fs:dir") {
            body += "<li class=\"folder\"><a href=\"/explorer?path=" + percent_encode(path) + "\">" + name +
                    "/</a></li>";
        } else {
            body += "<li class=\"file\"><a href=\"/api/hox/raw?path=" + percent_encode(path) + "\">" + name +
                    "</a> <small>" + human_size(meta.value("size", std::uint64_t(0))) + "</small></li>";
        }
    }
    if (entries.empty()) body += "<li>This folder is empty.</li>";
    return body + "</ul>";
}

constexpr std::string_view kChatChannel = "KelDesktop";

bool is_channel_slug(const std::string& s) {
    return !s.empty() && s.size() <= 64 &&
           std::ranges::all_of(s, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

// The channel a chat request names, else the desktop's own.
std::string chat_channel(const httplib::Request& req) {
    const std::string asked = req.get_param_value("channel");
    return is_channel_slug(asked) ? asked : std::string(kChatChannel);
}

// The channels the daemon holds messages of, with the desktop's own ones first.
std::vector<std::string> chat_channels(const DaemonContext& daemon) {
    std::vector<std::string> channels = {"KelDesktop", "Kel", "factory"};
    std::vector<std::string> stored;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(daemon.home / "chat", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string slug = it->path().stem().string();
        if (it->path().extension() == ".jsonl" && is_channel_slug(slug) && std::ranges::find(channels, slug) == channels.end())
            stored.push_back(slug);
    }
    std::ranges::sort(stored);
    channels.insert(channels.end(), stored.begin(), stored.end());
    return channels;
}

// A channel's last messages and a form that posts to it; the form's answer comes back here.
std::string chat_body(DaemonContext& daemon, const httplib::Request& req) {
    const std::string channel = chat_channel(req);
    std::string body = "<h1>Channel Chat</h1><nav><ul class=\"channels\">";
    for (const auto& slug : chat_channels(daemon)) {
        body += slug == channel ? "<li><strong># " + html_escape(slug) + "</strong></li>"
                                : "<li><a href=\"/?channel=" + percent_encode(slug) + "\"># " + html_escape(slug) + "</a></li>";
    }
    body += "</ul></nav><h2># " + html_escape(channel) + "</h2>";
    const auto read = run_chat_action(daemon, "/channels/" + channel + "/.actions/read-messages", Json::object(),
                                      daemon.home / "chat");
    const Json messages = read && read->status == 200 ? read->body["data"]["messages"] : Json::array();
    if (req.get_param_value("posted") == "0")
        body += "<p role=\"alert\">The message was not posted: it was empty, longer than 65,536 bytes, or could not be stored.</p>";
    body += "<ol class=\"messages\">";
    for (const auto& message : messages) {
        body += "<li><b>" + html_escape(message.value("author", "")) + "</b> " + html_escape(message.value("text", "")) +
                "</li>";
    }
    if (messages.empty()) body += "<li>No messages yet.</li>";
    return body + "</ol><form method=\"post\" action=\"/\"><input type=\"hidden\" name=\"channel\" value=\"" +
           html_escape(channel) + "\"><label>Message <input name=\"text\" required autofocus></label> "
           "<button type=\"submit\">Send</button></form>";
}

// The page of an address this daemon has no part for: what stands there in the full daemon, and
// links to the pages here that work, never to this one.
std::string stand_in_body(const std::string& tinket, const std::string& port) {
    const WebPageText* text = nullptr;
    for (const auto& candidate : kWebPageTexts) {
        if (candidate.tinket == tinket) text = &candidate;
    }
    std::string body = "<h1>" + html_escape(text ? std::string(text->title) : tinket) + "</h1><p>" +
                       (text ? html_escape(std::string(text->sentence))
                             : std::string("The development daemon has no app of this name installed.")) +
                       "</p>";
    if (port.empty()) return body + "<p><a href=\"/\">Tinket Manager</a></p>";
    struct Link {
        const char* tinket;
        std::string url;
        const char* name;
    };
    const std::string local = "http://localhost:" + port;
    const Link links[] = {
        {"tinket-manager", local + "/", "Tinket Manager"},
        {"explorer", local + "/explorer", "HOX Explorer"},
        {"channel-chat", "http://channel-chat.localhost:" + port + (tinket == "code-agents" ? "/?channel=factory" : "/"),
         tinket == "code-agents" ? "Channel Chat: # factory" : "Channel Chat"},
    };
    body += "<ul>";
    for (const auto& link : links) {
        if (link.tinket != tinket) body += "<li><a href=\"" + link.url + "\">" + link.name + "</a></li>";
    }
    return body + "</ul>";
}

struct WebPage {
    std::string title;  // what a window showing the page is named: the page's heading, in words
    std::string body;
};

WebPage web_page(DaemonContext& daemon, const httplib::Request& req, const std::string& tinket,
                 const std::string& port) {
    if (tinket == "tinket-manager") return {"Tinket Manager", manager_body(daemon)};
    if (tinket == "explorer") return {"HOX Explorer", explorer_body(daemon, req)};
    if (tinket == "channel-chat") return {"Channel Chat", chat_body(daemon, req)};
    // The workspace service's address shows the app that serves it.
    const std::string app_id = tinket == "ostrivel" ? "vaultrin" : tinket;
    for (const auto& app : installed_apps(daemon)) {
        if (app.id == app_id) return {app.name, app_body(app, port)};
    }
    for (const auto& text : kWebPageTexts) {
        if (text.tinket == tinket) return {std::string(text.title), stand_in_body(tinket, port)};
    }
    return {tinket, stand_in_body(tinket, port)};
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
    // A page may list the served files for a signed-in caller: no cache keeps it.
    res.set_header("Cache-Control", "no-store");
    const WebPage shown = web_page(daemon, req, tinket, host_port(req));
    res.set_content(boot_page_html(shown.title, payload, shown.body, kAppIconCss), "text/html; charset=utf-8");
}

}  // namespace

// The shell's web windows ask for these: on localhost with the owner's credential, on an app's
// own Host (channel chat's too) with none, from the owner's own account.
void install_web_pages(RouteTable& routes, DaemonContext& daemon) {
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"/", "index"}, {"/explorer", "explorer"}, {"/desktop-workspace", "desktop-workspace"}, {"/ostrivel", "ostrivel"}, {"/app", "app"}};
    for (const auto& [path, page] : pages) {
        routes.get(path, kSignedInOrOwnAccount,
                   [&daemon, page](const httplib::Request& req, httplib::Response& res) { serve_page(daemon, page, req, res); })
            .signed_out_to_sign_in();
    }
    // The chat page's form: the same post the chat listener takes from the owner's account, behind
    // the Host and Origin checks every request passes; the answer goes back to the channel's page.
    routes.post("/", kSignedInOrOwnAccount, [&daemon](const httplib::Request& req, httplib::Response& res) {
        if (!daemon.options.web || tinket_for(daemon, req, "index") != "channel-chat")
            return send_reply(res, plain_failure(404, "NOT_FOUND", "nothing is posted here"));
        const std::string channel = chat_channel(req);
        const auto posted = run_chat_action(daemon, "/channels/" + channel + "/.actions/post",
                                            Json{{"text", req.get_param_value("text")}}, daemon.home / "chat");
        std::string back = "/?channel=" + percent_encode(channel);
        if (!posted || posted->status != 200) back += "&posted=0";
        res.set_redirect(back, 303);
    });
}

}  // namespace kel
