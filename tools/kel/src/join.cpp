/*
 * Answers a client's request to open a page: it checks the boot token and the login, builds a
 * render frame, and sends that frame with a new page session. Control runs from `handle_join` to
 * `answer_join` to `render_message`, which takes the page's tree from a fixture file if there is
 * one and otherwise from `builtin_tree`. The built-in trees are plain JSON nodes whose texts pass
 * through `tr` for the page's language. `page_known` applies the same name check and the same two
 * sources without making a session.
 */
#include <fstream>
#include <sstream>

#include "http_reply.hpp"
#include "login_service.hpp"
#include "routes.hpp"
#include "vhosts.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

// Pages of the login service: their frames may run service calls and polls.
bool is_login_service_page(const std::string& page) { return page == "login" || page == "user" || page == "admin"; }

// These names get a bare tree that shows only the page name, so they can be joined without a
// fixture. `builtin_title` has no entry for them, so their title stays the page name as well.
bool is_web_page(const std::string& page) {
    return page == "index" || page == "explorer" || page == "desktop-workspace" || page == "ostrivel" || page == "app";
}

// The built-in pages' texts in the page's language: Chinese for any "zh" locale, else English as
// written below. Names, keys and addresses stay as they are.
struct PageText {
    // `english` is both the lookup key and the text shown when no translation applies.
    std::string_view english, chinese;
};
// `tr` finds a row by exact comparison with the English text at the call. Change a wording here
// and at its call together, or Chinese pages fall back to English for it. Placeholders such as
// `{0}` must appear in both columns.
constexpr PageText kPageTexts[] = {
    {"Sign in", "登录"},
    {"Sign in with a code sent to your e-mail, or with this daemon's access key.",
     "用发到你邮箱的验证码登录，或用这个守护进程的访问密钥登录。"},
    {"Email", "邮箱"},
    {"Send code", "发送验证码"},
    {"Code", "验证码"},
    {"The code from the e-mail", "邮件里的验证码"},
    {"Access key", "访问密钥"},
    {"The key in the daemon's home", "守护进程主目录里的密钥"},
    {"Claim this machine", "认领这台机器"},
    {"My account", "我的账户"},
    {"Your account on this daemon.", "你在这个守护进程上的账户。"},
    {"Profile", "个人资料"},
    {"How this daemon knows you.", "这个守护进程如何识别你。"},
    {"Site admin", "站点管理"},
    {"Not signed in.", "未登录。"},
    {"Signed in as {0} ({1})", "已登录：{0}（{1}）"},
    {"Owner: {0}", "所有者：{0}"},
    {"owner", "所有者"},
    {"admin", "管理员"},
    {"Only the owner or an admin manages this daemon.", "只有所有者或管理员可以管理这个守护进程。"},
    {"This development daemon serves the apps and files under its root to this machine only.",
     "这个开发用守护进程只向本机提供其根目录下的应用和文件。"},
};

// "zh", "zh-CN" and "zh_TW" match; "zho" does not, because a separator must follow the two
// letters. An empty locale counts as English, in line with the "en" that `render_message` puts in
// the frame.
bool chinese(std::string_view locale) { return locale == "zh" || locale.starts_with("zh-") || locale.starts_with("zh_"); }

// `english` in the page's language, with `{0}`, `{1}` … replaced by `values`.
std::string tr(std::string_view locale, std::string_view english, std::initializer_list<std::string_view> values = {}) {
    std::string text(english);
    if (chinese(locale))
        for (const auto& t : kPageTexts)
            if (t.english == english) text = t.chinese;
    // The position of a value picks its placeholder: "Signed in as {0} ({1})" with "Ada" and
    // "owner" becomes "Signed in as Ada (owner)". Translations may therefore put the placeholders
    // in another order.
    size_t index = 0;
    for (std::string_view value : values) {
        const std::string place = "{" + std::to_string(index++) + "}";
        // Replaces the first occurrence only, and a value whose placeholder is absent from the
        // text is passed over.
        if (const auto at = text.find(place); at != std::string::npos) text.replace(at, place.size(), value);
    }
    return text;
}

// A leaf still carries `children`, as an empty array, so every node has the same four members.
Json node(const std::string& id, const std::string& type, Json props, Json children = Json::array()) {
    return Json{{"id", id}, {"type", type}, {"props", std::move(props)}, {"children", std::move(children)}};
}

// The sign-in view, laid out like the program's own pages: a heading and a lead, then the e-mail
// code and the access key, each with its fields and a primary button.
Json login_tree(std::string_view locale) {
    // The nodes are wired together by id: "$input.login-email" names the input node `login-email`,
    // and `applyResult` targets the claim button itself to put `claimed` into its state. Renaming
    // an id means changing each string that refers to it. The e-mail address feeds both the
    // send-code call and the sign-in call.
    return node(
        "login", "view", {{"layout", {{"direction", "column"}, {"gap", "sm"}}}, {"style", {{"padding", "28px 24px"}}}},
        {node("login-title", "text", {{"content", tr(locale, "Sign in")}, {"level", 1}}),
         node("login-lead", "text",
              {{"content", tr(locale, "Sign in with a code sent to your e-mail, or with this daemon's access key.")},
               {"intent", "muted"}}),
         node("login-email", "input", {{"label", tr(locale, "Email")}, {"placeholder", "you@example.org"}}),
         node("login-send-code", "action",
              {{"label", tr(locale, "Send code")},
               {"cooldownSeconds", 30},
               {"serviceCall",
                {{"path", "/.well-known/service/api/email/sendCode"},
                 {"args", {{"email", "$input.login-email"}}}}}}),
         node("login-code", "input", {{"label", tr(locale, "Code")}, {"placeholder", tr(locale, "The code from the e-mail")}}),
         node("login-submit", "action",
              {{"label", tr(locale, "Sign in")},
               {"variant", "primary"},
               {"serviceCall",
                {{"path", "/.well-known/service/api/email/login"},
                 {"args", {{"email", "$input.login-email"}, {"code", "$input.login-code"}}}}},
               {"hrefOnSuccess", "/"}}),
         node("login-key-divider", "divider", Json::object()),
         node("login-claim-key", "input",
              {{"label", tr(locale, "Access key")}, {"placeholder", tr(locale, "The key in the daemon's home")}, {"type", "password"}}),
         node("login-claim-regen-btn", "action",
              {{"label", tr(locale, "Claim this machine")},
               {"variant", "primary"},
               {"serviceCall",
                {{"path", "/_kel/security/first-owner/knock"},
                 {"args", {{"accessKey", "$input.login-claim-key"}}}}},
               {"applyResult",
                {{{"target", "login-claim-regen-btn"},
                  {"set", {{"state", {{"claimed", "$result.claimed"}}}}}}}}})});
}

// `extra` holds further props such as `level` or `intent` and must be a JSON object, since
// `content` is set on it by key. A `content` already in it is overwritten.
Json text_node(const std::string& id, const std::string& content, Json extra = Json::object()) {
    extra["content"] = content;
    return node(id, "text", std::move(extra));
}

Json link_node(const std::string& id, const std::string& label, const std::string& href) {
    return node(id, "action", {{"label", label}, {"href", href}});
}

// A daemon page laid out like the sign-in view: a heading, a lead, its lines, then its links.
Json account_page(const std::string& page, const std::string& heading, const std::string& lead, Json lines,
                  Json links) {
    // Ids are prefixed with the page name, so page "user" gets "user-title", "user-lead" and
    // "user-links".
    Json children = Json::array({text_node(page + "-title", heading, {{"level", 1}}),
                                 text_node(page + "-lead", lead, {{"intent", "muted"}})});
    // `lines` is this function's own copy, so its elements can be moved out. It must be an array
    // of nodes, as each element becomes a child of the page.
    for (auto& line : lines) children.push_back(std::move(line));
    children.push_back(node(page + "-links", "view", {{"layout", {{"direction", "row"}, {"gap", "sm"}}}}, std::move(links)));
    return node(page, "view", {{"layout", {{"direction", "column"}, {"gap", "sm"}}}, {"style", {{"padding", "28px 24px"}}}},
                std::move(children));
}

Json identity_lines(const std::string& page, const std::optional<Identity>& identity, std::string_view locale) {
    if (!identity) return Json::array({text_node(page + "-user", tr(locale, "Not signed in."))});
    // The role goes through `tr` on its own, so "owner" and "admin" are translated while a role
    // without a table row is shown as it is. The temporary strings behind the views live until the
    // outer `tr` call has returned.
    return Json::array({text_node(page + "-user", tr(locale, "Signed in as {0} ({1})",
                                                     {identity->display_name, tr(locale, identity->role)})),
                        text_node(page + "-did", identity->did, {{"intent", "muted"}})});
}

// False without an identity, so a true result also tells callers that `identity` may be
// dereferenced; the admin page relies on this for the display name.
bool is_admin(const std::optional<Identity>& identity) {
    return identity && (identity->role == "owner" || identity->role == "admin");
}

// The built-in tree of a page, when it has one. Every node is of a type the program draws, and the
// links lead to the other account pages, never back to the page itself.
std::optional<Json> builtin_tree(const std::string& page, const std::optional<Identity>& identity,
                                 std::string_view locale) {
    if (page == "login") return login_tree(locale);
    // Used by the "user" and "admin" pages only. The "my" pages build their own links, which keeps
    // them from linking to themselves.
    const auto my_link = [&] { return link_node(page + "-my", tr(locale, "My account"), "/my"); };
    // Any name starting with "my-" gets the same account page, under its own ids: "my-files"
    // yields "my-files-title" and so on.
    if (page == "my" || page.starts_with("my-")) {
        Json links = Json::array({link_node(page + "-profile", tr(locale, "Profile"), "/.well-known/service/user")});
        if (is_admin(identity))
            links.push_back(link_node(page + "-admin", tr(locale, "Site admin"), "/.well-known/service/admin"));
        return account_page(page, tr(locale, "My account"), tr(locale, "Your account on this daemon."),
                            identity_lines(page, identity, locale), std::move(links));
    }
    if (page == "user")
        return account_page(page, tr(locale, "Profile"), tr(locale, "How this daemon knows you."),
                            identity_lines(page, identity, locale), Json::array({my_link()}));
    if (page == "admin") {
        Json lines = Json::array({text_node(page + "-owner", is_admin(identity)
                                                                 ? tr(locale, "Owner: {0}", {identity->display_name})
                                                                 : tr(locale, "Only the owner or an admin manages this daemon."))});
        return account_page(
            page, tr(locale, "Site admin"),
            tr(locale, "This development daemon serves the apps and files under its root to this machine only."),
            std::move(lines), Json::array({my_link()}));
    }
    if (is_web_page(page))
        return node(page, "view", {{"layout", {{"direction", "column"}}}}, {text_node(page + "-title", page)});
    // Nothing here means the page exists only if it has a fixture. Whether there is a tree depends
    // on the page name alone, not on identity or locale, and `page_known` counts on that.
    return std::nullopt;
}

// The conditions mirror those of `builtin_tree`, so a page added there needs an entry here too, or
// its title stays the bare page name.
std::optional<std::string> builtin_title(const std::string& page, std::string_view locale) {
    if (page == "login") return tr(locale, "Sign in");
    if (page == "my" || page.starts_with("my-")) return tr(locale, "My account");
    if (page == "user") return tr(locale, "Profile");
    if (page == "admin") return tr(locale, "Site admin");
    return std::nullopt;
}

// Page names become fixture file names: plain names only.
bool is_page_name(const std::string& page) {
    // No slash or backslash passes, and "." and ".." are refused, so the name stays a single path
    // component under the `pages` folder. The cast to `uint8_t` matters because `isalnum` is
    // undefined for negative `char` values, which non-ASCII bytes can be.
    return !page.empty() && page.size() <= 200 && page != "." && page != ".." &&
           std::ranges::all_of(page, [](char c) { return std::isalnum(uint8_t(c)) || c == '-' || c == '_' || c == '.'; });
}

fs::path fixture_file(const DaemonContext& daemon, const std::string& page) { return daemon.fixtures / "pages" / (page + ".json"); }

// The render message of a page: members from its fixture over the defaults. A fixture is either a
// frame (an object with `root`) or the tree itself.
std::expected<Json, std::string> render_message(DaemonContext& daemon, const std::string& page, const std::string& locale,
                                                const std::string& tinket, const std::optional<Identity>& identity) {
    // Checked before the name is used in a path; `fixture_file` itself checks nothing.
    if (!is_page_name(page)) return std::unexpected("no page " + page);
    Json frame = {{"type", "vop"},
                  {"action", "render"},
                  {"page", page},
                  {"locale", locale.empty() ? "en" : locale},
                  {"title", page},
                  {"tinket", tinket},
                  {"authCapabilities", is_login_service_page(page)},
                  {"my", "/my"},
                  {"sessionContext", session_context(identity)}};
    const fs::path file = fixture_file(daemon, page);
    std::error_code ec;
    // With the error code overload a failed lookup counts as no fixture instead of throwing, and
    // the built-in tree is tried next.
    if (fs::is_regular_file(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = parse_json(text.str());
        // A broken fixture is an error and does not fall back to the built-in tree, so a mistake
        // in the file shows up at the join.
        if (!parsed || !parsed->is_object()) return std::unexpected("page " + page + " has no valid JSON tree");
        if (parsed->contains("root")) {
            // The fixture's members replace the defaults, for example `title` or `locale`, and may
            // add new ones. `type` and `action` are held back so that the message stays a "vop"
            // render whatever the file says.
            for (const auto& [key, value] : parsed->items())
                if (key != "type" && key != "action") frame[key] = value;
        } else {
            // A bare tree replaces nothing but `root`. The title then stays the page name, even
            // for a page such as "user" that has a built-in title, because the function returns
            // before that is looked up.
            frame["root"] = *parsed;
        }
        return frame;
    }
    auto tree = builtin_tree(page, identity, locale);
    if (!tree) return std::unexpected("no page " + page);
    frame["root"] = std::move(*tree);
    if (auto title = builtin_title(page, locale)) frame["title"] = *title;
    return frame;
}

// A missing member and one of another type both give an empty string, so callers treat them alike:
// a body with `"page": 5` is handled as one without a page.
std::string string_member(const Json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

// Here `error` is a plain string, unlike the object with `message` and `code` that `plain_failure`
// builds.
void send_join_error(httplib::Response& res, int status, const std::string& error) {
    send_json(res, status, Json{{"ok", false}, {"error", error}});
}

// A new page session and the page's render frame, as the join answers them.
void answer_join(DaemonContext& daemon, httplib::Response& res, const std::string& page, const std::string& locale,
                 const std::string& tinket, const std::optional<Identity>& identity) {
    // The frame is rendered before the session is created, so a page that cannot be rendered
    // leaves no session behind. That failure still goes out with status 200, as a single
    // `session_error` message.
    auto frame = render_message(daemon, page, locale, tinket, identity);
    if (!frame) return send_json(res, 200, Json{{"messages", {{{"type", "session_error"}, {"error", frame.error()}}}}});
    auto [id, token] = daemon.sessions.create_page_session();
    // The session message comes first and the render frame second.
    send_json(res, 200, Json{{"messages", {{{"type", "session"}, {"sessionId", id}, {"sessionToken", token}}, std::move(*frame)}}});
}

void handle_join(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    // When a scripted fault applies, the join ends here, before the body is parsed or a boot token
    // is consumed.
    if (apply_fault(daemon, req, res, nullptr)) return;
    auto parsed = parse_json(req.body);
    if (!parsed || !parsed->is_object()) return send_join_error(res, 400, "join body must be a JSON object");
    const Json& body = *parsed;
    const std::string page = string_member(body, "page");
    const std::string locale = string_member(body, "locale");
    const std::string boot_token = string_member(body, "bootToken");

    if (string_member(body, "type") == "join_session") {
        // Upload sessions belong to cookie sessions only.
        auto cookie = login_cookie(req);
        auto identity = cookie ? daemon.logins.identity_for(*cookie) : std::nullopt;
        // Having no cookie and having a cookie without an identity end the same way. This comes
        // before the boot token check, so a 401 here leaves the token unconsumed.
        if (!identity) return send_join_error(res, 401, "sign-in required");
        HostInfo host = classify_host(req.get_header_value("Host"), daemon.options.allow_hosts);
        std::string tinket = string_member(body, "tinket");
        if (!boot_token.empty()) {
            if (!daemon.sessions.consume_boot_token(boot_token, page)) return send_join_error(res, 400, "invalid boot token");
            // An explicit tinket wins. Otherwise the request's host decides: a package host for
            // "notes" gives "notes", and any other kind of host gives "identity".
            if (tinket.empty()) tinket = host.kind == HostKind::Package ? host.package : "identity";
        } else if (!is_valid_package_name(tinket)) {
            return send_join_error(res, 400, "join_session needs a bootToken or a tinket");
        }
        // The "explorer" default is applied only now, so the boot token above was checked against
        // the page name exactly as the client sent it.
        return answer_join(daemon, res, page.empty() ? "explorer" : page, locale, tinket, identity);
    }

    // The order of the tests matters: `consume_boot_token` runs only when both strings are
    // present. All three failures share one answer.
    if (page.empty() || boot_token.empty() || !daemon.sessions.consume_boot_token(boot_token, page))
        return send_join_error(res, 400, "invalid boot token");
    auto identity = request_identity(req, daemon.logins);
    // The login page must be reachable while signed out, so it alone goes on without an identity;
    // its frame then gets the session context of nobody.
    if (!identity && page != "login") return send_join_error(res, 401, "sign-in required");
    answer_join(daemon, res, page, locale, "identity", identity);
}

}  // namespace

// A fixture counts by its presence and is not parsed, so a known page can still answer a join with
// `session_error` if its JSON is broken. Passing no identity and "en" to `builtin_tree` is enough,
// as neither affects whether a tree exists.
bool page_known(DaemonContext& daemon, const std::string& page) {
    if (!is_page_name(page)) return false;
    std::error_code ec;
    return fs::is_regular_file(fixture_file(daemon, page), ec) || builtin_tree(page, std::nullopt, "en").has_value();
}

// `POST /api/vop/join`: a page join (boot token of a daemon page) or an upload join (`join_session`).
void install_join(RouteTable& routes, DaemonContext& daemon) {
    // The handler keeps a reference to `daemon`, which must outlive the route table's use of it.
    routes.post("/api/vop/join",
                public_because("a join spends a page's boot token, and every page but sign-in needs a login too"),
                [&daemon](const httplib::Request& req, httplib::Response& res) { handle_join(daemon, req, res); });
}

}  // namespace kel
