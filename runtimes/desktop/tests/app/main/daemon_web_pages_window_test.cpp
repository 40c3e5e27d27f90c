// The tray's and Instances' web entries, walked through real web windows against the development
// daemon serving the checkout's apps with its sign-in gate, signed in as the owner the way the
// program signs in at start: each page works and its links lead on, the program's session reaches
// the daemon's own pages and no other origin, and an app's page opens the app's own window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "net/auth/credentials.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/owner_key.hpp"
#include "net/auth/secret_backend.hpp"
#include "app/main/open_requests.hpp"
#include "app/main/page_window/open_window_steps.hpp"
#include "app/main/program_asks.hpp"
#include "app/main/standalone_app_window.hpp"
#include "app/main/web_profile.hpp"
#include "support/dev_daemon.hpp"
#include "support/engine_view.hpp"
#include "support/loopback_server.hpp"
#include "core/json.hpp"

namespace {

using test_support::engine_view;

class DaemonWebPages : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(daemon_.root() / "Docs");
        std::ofstream(daemon_.root() / "Docs" / kHostile) << "hello";
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        ASSERT_EQ(auth::ensure_owner_session(daemon_.port(), daemon_.home(), auth::Listener::OwnAccount),
                  std::nullopt);
        app::hand_session_to_web_views(daemon_.port());
        app::answer_program_asks(daemon_.port(), [this](const app::OpenRequest& r) { asked_.push_back(r); });
        ASSERT_TRUE(control("/_standin/requests", R"({"keep":true})"));
    }
    void TearDown() override { app::answer_program_asks(0, nullptr); }

    bool control(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", daemon_.port());
        auto res = client.Post(path, {{"x-standin-control", daemon_.control_token()}}, body, "application/json");
        return res && res->status == 200;
    }
    // The credential kinds of every request the daemon took for this target, one list a line.
    std::string credentials_sent_for(const std::string& target) {
        httplib::Client client("127.0.0.1", daemon_.port());
        auto res = client.Get("/_standin/requests", {{"x-standin-control", daemon_.control_token()}});
        std::string out;
        if (!res) return "<no log>";
        auto log = core::JsonValue::parse(res->body);
        if (!log) return "<no log>";
        for (const auto& entry : log->find("requests")->as_array()) {
            if (entry.find("target")->as_string() == target) out += entry.find("credentials")->to_string() + "\n";
        }
        return out;
    }

    // Web views signed in to a listener the test controls, standing as the daemon: its origin is
    // the one the credential goes to.
    static void sign_web_views_in_to(const test_support::LoopbackServer& own) {
        auth::set_credentials(auth::login_origin(own.port()),
                              auth::Credentials::cookie_session("own-session", std::nullopt));
        app::hand_session_to_web_views(own.port());
    }

    // A web window on the address, as the tray opens it, once its first page has loaded.
    std::unique_ptr<app::StandaloneAppWindow> open(const std::string& key, const std::string& url) {
        auto window = std::make_unique<app::StandaloneAppWindow>(key, url);
        window->resize(1200, 780);
        window->show();
        QSignalSpy loaded(view(*window), &QWebEngineView::loadFinished);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 30000)) << url;
        return window;
    }
    static QWebEngineView* view(app::StandaloneAppWindow& window) { return engine_view(window.web_view()); }

    // The script's value as text, once the page gave it.
    static std::string eval(app::StandaloneAppWindow& window, const std::string& script) {
        std::optional<QString> value;
        view(window)->page()->runJavaScript(QString::fromStdString(script),
                                            [&](const QVariant& v) { value = v.toString(); });
        (void)QTest::qWaitFor([&] { return value.has_value(); }, 10000);
        return value ? value->toStdString() : std::string("<no answer>");
    }
    static std::string text_of(app::StandaloneAppWindow& window, const std::string& selector) {
        return eval(window, "(document.querySelector('" + selector + "') || {}).textContent || ''");
    }
    // Waits until the selector's text holds `wanted`; gives the text last seen.
    static std::string wait_text(app::StandaloneAppWindow& window, const std::string& selector,
                                 const std::string& wanted) {
        std::string seen;
        (void)QTest::qWaitFor([&] { return (seen = text_of(window, selector)).find(wanted) != std::string::npos; }, 15000);
        return seen;
    }

    // Clicks the middle of the link whose text is `text` with the mouse, where the page drew it.
    static void click_link(app::StandaloneAppWindow& window, const std::string& text) {
        click(window, "[...document.querySelectorAll('a')].find(a => a.textContent === " + quoted(text) + ")");
    }
    // Clicks the middle of the element the script names with the mouse, where the page drew it.
    static void click(app::StandaloneAppWindow& window, const std::string& element) {
        const std::string at = eval(window,
            "(() => { const a = " + element + "; if (!a) return ''; const r = a.getBoundingClientRect();"
            " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()");
        ASSERT_FALSE(at.empty()) << "nothing to click: " << element;
        const auto comma = at.find(',');
        const QPoint point(std::stoi(at.substr(0, comma)), std::stoi(at.substr(comma + 1)));
        QWidget* target = view(window)->focusProxy();
        ASSERT_NE(target, nullptr);
        // Clicks closer in time than a double click would read as one.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QTest::mouseClick(target, Qt::LeftButton, {}, point);
    }
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        return out + "'";
    }

    static constexpr const char* kHostile = "<img src=x onerror=alert(1)>.txt";
    test_support::DevDaemon daemon_{{"--tinket", std::string(KEL_REPO_ROOT) + "/tinkets", test_support::DevDaemon::kControlApi},
                                    test_support::DevDaemon::Access::SignedIn};
    std::vector<app::OpenRequest> asked_;
};

TEST_F(DaemonWebPages, TheTinketManagerOpensEachAppsPageAndThisComputerShowsItsApp) {
    auto manager = open("app:vur-manager", app::loopback_url(daemon_.port(), "/"));
    EXPECT_EQ(text_of(*manager, "h1"), "Tinket Manager");
    EXPECT_NE(text_of(*manager, "ul.apps").find("KEL Photos"), std::string::npos);
    click_link(*manager, "My Kel Computer");
    EXPECT_NE(wait_text(*manager, "h1", "My Kel Computer"), "") << text_of(*manager, "body");
    EXPECT_NE(text_of(*manager, "ul.pages").find("Files"), std::string::npos);
    click_link(*manager, "All installed apps");
    EXPECT_EQ(wait_text(*manager, "h1", "Tinket Manager"), "Tinket Manager");

    // Instances' "Open this computer" opens the default app's package page.
    const auto request = page_window::open_window_request("my-kel-computer", daemon_.port());
    ASSERT_TRUE(request);
    auto computer = open(request->key, request->address);
    // The heading reads as the app's name once; its mark is a box of its own before the name,
    // drawing the name's first letter.
    EXPECT_EQ(text_of(*computer, "h1"), "My Kel Computer") << text_of(*computer, "body");
    EXPECT_EQ(eval(*computer, R"((() => {
        const icon = document.querySelector('h1 .app-icon');
        if (!icon) return 'no icon';
        const box = icon.getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(icon.parentNode.lastChild);
        const name = range.getBoundingClientRect();
        const style = getComputedStyle(icon);
        return [style.display, style.backgroundColor, getComputedStyle(icon, '::before').content,
                box.width > 10 && box.height > 10, box.right <= name.left,
                box.bottom > name.top && box.top < name.bottom].join(' | ');
    })())"),
              "inline-flex | rgb(37, 99, 235) | \"M\" | true | true | true");
    EXPECT_NE(text_of(*computer, "body").find("kel-desktop --my-kel-computer"), std::string::npos);
}

// The web window carries the program's own sign-in: the explorer lists the served folder.
TEST_F(DaemonWebPages, TheExplorerWalksIntoAFolderAndShowsAHostileNameAsText) {
    auto explorer = open("app:vur-explorer", app::loopback_url(daemon_.port(), "/explorer"));
    EXPECT_EQ(text_of(*explorer, "h1"), "HOX Explorer");
    EXPECT_NE(text_of(*explorer, "ul.entries").find("Docs/"), std::string::npos) << text_of(*explorer, "body");
    click_link(*explorer, "Docs/");
    EXPECT_NE(wait_text(*explorer, "ul.entries", kHostile), "") << text_of(*explorer, "body");
    EXPECT_EQ(eval(*explorer, "String(document.images.length)"), "0");
    click_link(*explorer, kHostile);
    EXPECT_EQ(wait_text(*explorer, "body", "hello"), "hello") << view(*explorer)->url().toString().toStdString();
}

TEST_F(DaemonWebPages, TheChatPostsWhatIsTypedAndTheFactoryLeadsToItsChannel) {
    auto chat = open("app:vur-channel-chat", app::package_host_url("channel-chat", "/", daemon_.port()));
    EXPECT_EQ(text_of(*chat, "h2"), "# KelDesktop");
    QWidget* target = view(*chat)->focusProxy();
    ASSERT_NE(target, nullptr);
    // The message field has the focus as the page opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return eval(*chat, "document.activeElement.name") == "text"; }, 10000));
    QTest::keyClicks(target, "hello from the window");
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_NE(wait_text(*chat, "ol.messages", "hello from the window"), "") << text_of(*chat, "body");
    EXPECT_NE(text_of(*chat, "ol.messages").find("owner"), std::string::npos);

    auto factory = open("app:vur-code-agents", app::package_host_url("code-agents", "/", daemon_.port()));
    EXPECT_NE(text_of(*factory, "body").find("is not part of this development daemon"), std::string::npos);
    click_link(*factory, "Channel Chat: # factory");
    EXPECT_EQ(wait_text(*factory, "h2", "# factory"), "# factory");
}

}  // namespace

namespace {

// A page of another origin on this machine gets no credential: neither from its own server, nor on
// what it makes the web view ask of the daemon (a frame, a picture, a followed link), and its link
// asking for an app's window is ignored, where the daemon's own app page opens that window.
TEST_F(DaemonWebPages, APageOfAnotherOriginGetsNoCredentialAndCannotAskForAWindow) {
    const std::string daemon = app::loopback_url(daemon_.port(), "");
    test_support::LoopbackServer other;
    other.on("GET", "/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><h1>Elsewhere</h1><iframe src=\"" + daemon + "/explorer?path=%2FDocs\"></iframe>"
                        "<img src=\"" + daemon + "/api/hox/raw?path=%2FDocs%2Fpicture\">"
                        "<p><a href=\"app.kel.desktop:/open-window?tinket=kel-photos\">Open KEL Photos</a></p>"
                        "<p><a href=\"" + daemon + "/explorer?path=%2F\">Files</a></p>",
                        "text/html");
    });
    auto page = open("app:elsewhere", "http://127.0.0.1:" + std::to_string(other.port()) + "/");
    EXPECT_EQ(text_of(*page, "h1"), "Elsewhere");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !credentials_sent_for("/api/hox/raw?path=%2FDocs%2Fpicture").empty(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !credentials_sent_for("/explorer?path=%2FDocs").empty(); }, 15000));
    EXPECT_EQ(credentials_sent_for("/explorer?path=%2FDocs"), "[]\n");
    EXPECT_EQ(credentials_sent_for("/api/hox/raw?path=%2FDocs%2Fpicture"), "[]\n");

    click_link(*page, "Open KEL Photos");
    QTest::qWait(1500);
    EXPECT_TRUE(asked_.empty()) << "another origin's page asked for a window";
    click_link(*page, "Files");
    EXPECT_NE(wait_text(*page, "body", "listed only to a caller signed in"), "") << text_of(*page, "body");
    EXPECT_EQ(credentials_sent_for("/explorer?path=%2F"), "[]\n");
    for (const auto& request : other.requests())
        EXPECT_FALSE(request.has("Authorization")) << request.path;

    // The daemon's own app page asks, and the program opens the app's page window.
    auto app_page = open("app:kel-photos-page", app::loopback_url(daemon_.port(), "/?tinket=kel-photos"));
    click_link(*app_page, "Open KEL Photos in its own window");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked_.empty(); }, 10000)) << text_of(*app_page, "body");
    ASSERT_EQ(asked_.size(), 1u);
    const auto* native = std::get_if<app::NativeWindowRequest>(&asked_.front());
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->key, "vop-ir:kel-photos");
    EXPECT_EQ(native->app_spec, "kel-photos");
    // The app page stays where it was: the link loads nothing.
    EXPECT_EQ(view(*app_page)->url().toString().toStdString(), app::loopback_url(daemon_.port(), "/?tinket=kel-photos"));
}

}  // namespace

namespace {

// The requests one server took for a path, each with the Authorization it carried ("-" for none).
std::vector<std::string> authorizations_for(const test_support::LoopbackServer& server, const std::string& path) {
    std::vector<std::string> out;
    for (const auto& request : server.requests())
        if (request.path == path) out.push_back(request.has("Authorization") ? request.header("Authorization") : "-");
    return out;
}

// The credential goes to the daemon's own origin, judged at every hop: a redirect from there to
// another port (a listener of another account's) follows without it, for a link followed and a
// form posted, and the page lands where it was sent; a redirect within the origin keeps it.
TEST_F(DaemonWebPages, NoRedirectCarriesTheCredentialAwayFromTheDaemonsOrigin) {
    test_support::LoopbackServer own;
    test_support::LoopbackServer other;
    ASSERT_TRUE(own.bound() && other.bound());
    sign_web_views_in_to(own);
    const std::string own_url = "http://127.0.0.1:" + std::to_string(own.port());
    const std::string other_url = "http://127.0.0.1:" + std::to_string(other.port());
    for (const int status : {301, 302, 303, 307, 308}) {
        own.on("GET", "/go/" + std::to_string(status), [=](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(other_url + "/landed/" + std::to_string(status), status);
        });
    }
    own.on("GET", "/go/within", [=](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(own_url + "/go/302", 302);
    });
    own.on("GET", "/form", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><form method=post action=/go/post><input name=q value=1>"
                        "</form><script>document.forms[0].submit()</script>", "text/html");
    });
    own.on("POST", "/go/post", [=](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other_url + "/landed/post", 307);
    });
    for (const char* method : {"GET", "POST"})
        for (const char* landed : {"301", "302", "303", "307", "308", "post"})
            other.on(method, std::string("/landed/") + landed, [](const httplib::Request&, httplib::Response& res) {
                res.set_content("<!doctype html><h1>Landed</h1>", "text/html");
            });

    struct Case {
        std::string start, first_hop, landed;
    };
    const std::vector<Case> cases = {
        {"/go/301", "/go/301", "/landed/301"}, {"/go/302", "/go/302", "/landed/302"},
        {"/go/303", "/go/303", "/landed/303"}, {"/go/307", "/go/307", "/landed/307"},
        {"/go/308", "/go/308", "/landed/308"}, {"/go/within", "/go/302", "/landed/302"},
        {"/form", "/go/post", "/landed/post"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const std::size_t landed_before = authorizations_for(other, c.landed).size();
        auto window = open("app:redirected", own_url + c.start);
        ASSERT_TRUE(QTest::qWaitFor([&] { return authorizations_for(other, c.landed).size() > landed_before; }, 15000));
        EXPECT_EQ(wait_text(*window, "h1", "Landed"), "Landed");
        EXPECT_EQ(window->failure_text().toStdString(), "");
        // The hop on the daemon's origin had it, so there was one to carry away.
        const auto own_hops = authorizations_for(own, c.first_hop);
        ASSERT_FALSE(own_hops.empty());
        EXPECT_EQ(own_hops.back(), "Bearer own-session");
        for (const auto& sent : authorizations_for(other, c.landed)) EXPECT_EQ(sent, "-");
    }

    // A frame's redirect cannot be loaded again in its place: it is refused.
    own.on("GET", "/framed", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><h1>Framed</h1><iframe src=/go/frame></iframe>", "text/html");
    });
    own.on("GET", "/go/frame", [=](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other_url + "/landed/frame", 302);
    });
    auto framed = open("app:framed", own_url + "/framed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !authorizations_for(own, "/go/frame").empty(); }, 15000));
    EXPECT_EQ(authorizations_for(own, "/go/frame").back(), "Bearer own-session");
    QTest::qWait(1500);
    EXPECT_TRUE(authorizations_for(other, "/landed/frame").empty());
    for (const auto& request : other.requests()) EXPECT_FALSE(request.has("Authorization")) << request.path;
}

// Another account's listener registers itself as an OAuth client and the window is led to the
// consent page: Deny, which needs no owner proof, answers that listener without the credential.
TEST_F(DaemonWebPages, DenyingAConsentSendsTheCredentialToNoOtherListener) {
    test_support::LoopbackServer other;
    other.on("GET", "/cb", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><h1>Answered</h1>", "text/html");
    });
    const std::string callback = "http://127.0.0.1:" + std::to_string(other.port()) + "/cb";
    httplib::Client client("127.0.0.1", daemon_.port());
    auto registered = client.Post("/.well-known/service/oauth/register",
                                  "{\"redirect_uris\":[\"" + callback + "\"],\"token_endpoint_auth_method\":\"none\"}",
                                  "application/json");
    ASSERT_TRUE(registered && registered->status == 201);
    const auto client_id = core::JsonValue::parse(registered->body)->find("client_id")->as_string();
    const std::string authorize =
        "/.well-known/service/oauth/authorize?response_type=code&client_id=" + client_id + "&redirect_uri=" +
        httplib::detail::encode_query_param(callback) +
        "&code_challenge=nFCBsD_8AQvw9nF50l7hA7vxTdQE-ma0ve_yUfCQQ4I&code_challenge_method=S256&state=s";

    auto consent = open("app:consent", app::loopback_url(daemon_.port(), authorize));
    ASSERT_EQ(wait_text(*consent, "#consent-redirect", callback), callback) << text_of(*consent, "body");
    click(*consent, "document.getElementById('deny')");
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.request_count() > 0; }, 15000));
    EXPECT_EQ(wait_text(*consent, "h1", "Answered"), "Answered");
    // The Deny itself went to the daemon with the owner's session, as the page's own form post.
    EXPECT_EQ(credentials_sent_for("/.well-known/service/oauth/consent"), "[\"bearer\"]\n");
    for (const auto& request : other.requests()) {
        EXPECT_FALSE(request.has("Authorization")) << request.path;
        EXPECT_NE(request.path.find("error=access_denied"), std::string::npos) << request.path;
    }
}

}  // namespace

namespace {

// A daemon page's own requests to the daemon carry the credential; one the daemon redirects to a
// listener on another port (which would let any page ask for the credential) fails in the page and
// reaches that listener with no credential, a POST not at all, not even as a GET; a redirect
// within the origin keeps working, credential and all, and a frame of elsewhere still loads.
TEST_F(DaemonWebPages, ADaemonPagesRequestRedirectedElsewhereFailsAndTakesNoCredentialThere) {
    test_support::LoopbackServer own;
    test_support::LoopbackServer other;
    ASSERT_TRUE(own.bound() && other.bound());
    sign_web_views_in_to(own);
    const std::string own_url = "http://127.0.0.1:" + std::to_string(own.port());
    const std::string other_url = "http://127.0.0.1:" + std::to_string(other.port());
    own.on("GET", "/page", [=](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><h1>Page</h1><iframe src=\"" + other_url + "/frame\"></iframe>", "text/html");
    });
    other.on("GET", "/frame", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><h1>Framed</h1>", "text/html");
    });
    struct Hop {
        std::string method, path;
        int status;
    };
    const Hop hops[] = {{"GET", "/fetch", 302}, {"POST", "/fetch-post", 307}, {"GET", "/xhr", 302},
                        {"POST", "/xhr-post", 307}, {"GET", "/nocors", 302}, {"GET", "/img", 302}};
    for (const auto& hop : hops) {
        own.on(hop.method, "/hop" + hop.path, [=](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(other_url + "/landed" + hop.path, hop.status);
        });
    }
    own.on("GET", "/hop/within", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/kept", 302); });
    own.on("POST", "/hop/within-post", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/kept", 307); });
    for (const char* method : {"GET", "POST"}) {
        own.on(method, "/kept", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("kept " + req.method + " " + req.body, "text/plain");
        });
    }
    // The listener lets every page read it and send it anything, credential included.
    auto open_to_all = [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
        res.set_header("Access-Control-Allow-Headers", "authorization, content-type");
        res.set_header("Access-Control-Allow-Methods", "GET, POST");
        res.set_content("landed", "text/plain");
    };
    for (const char* method : {"GET", "POST", "OPTIONS"})
        for (const auto& hop : hops) other.on(method, "/landed" + hop.path, open_to_all);

    auto window = open("app:hops", own_url + "/page");
    eval(*window, R"(window.seen = {};
      const fetched = (name, url, init) => fetch(url, init).then(r => r.text()).then(
          t => { seen[name] = t; }, () => { seen[name] = 'failed'; });
      const xhr = (name, method, url, body) => {
        const x = new XMLHttpRequest();
        x.open(method, url);
        x.setRequestHeader('Content-Type', 'application/json');
        x.onload = () => { seen[name] = x.responseText; };
        x.onerror = () => { seen[name] = 'failed'; };
        x.send(body);
      };
      const post = {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{"q":1}'};
      fetched('fetch', '/hop/fetch');
      fetched('fetch-post', '/hop/fetch-post', post);
      xhr('xhr', 'GET', '/hop/xhr', null);
      xhr('xhr-post', 'POST', '/hop/xhr-post', '{"q":1}');
      fetch('/hop/nocors', {mode: 'no-cors'}).then(() => { seen.nocors = 'opaque'; }, () => { seen.nocors = 'failed'; });
      const img = new Image();
      img.onload = () => { seen.img = 'loaded'; };
      img.onerror = () => { seen.img = 'failed'; };
      img.src = '/hop/img';
      fetched('within', '/hop/within');
      fetched('within-post', '/hop/within-post', post);
      xhr('within-xhr', 'POST', '/hop/within-post', '{"q":2}');
      'asked')");
    ASSERT_TRUE(QTest::qWaitFor([&] { return eval(*window, "String(Object.keys(seen).length)") == "9"; }, 15000))
        << eval(*window, "JSON.stringify(seen)");
    const struct {
        const char* name;
        const char* seen;
    } outcomes[] = {{"fetch", "failed"},  {"fetch-post", "failed"}, {"xhr", "failed"},
                    {"xhr-post", "failed"}, {"nocors", "failed"},  {"img", "failed"},
                    {"within", "kept GET "}, {"within-post", "kept POST {\"q\":1}"},
                    {"within-xhr", "kept POST {\"q\":2}"}};
    for (const auto& outcome : outcomes)
        EXPECT_EQ(eval(*window, std::string("seen['") + outcome.name + "']"), outcome.seen) << outcome.name;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !authorizations_for(other, "/frame").empty(); }, 15000));
    // Late hops would have had their time by now.
    QTest::qWait(500);
    for (const auto& hop : hops) {
        SCOPED_TRACE(hop.path);
        // The hop on the daemon's origin had the credential, so there was one to carry away.
        const auto first = authorizations_for(own, "/hop" + hop.path);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first.front(), "Bearer own-session");
    }
    for (const auto& kept : authorizations_for(own, "/kept")) EXPECT_EQ(kept, "Bearer own-session");
    EXPECT_EQ(authorizations_for(own, "/kept").size(), 3u);
    for (const auto& request : other.requests()) {
        EXPECT_FALSE(request.has("Authorization")) << request.method << " " << request.path;
        // A POST redirected with its body is not sent on, neither as itself nor as a GET.
        EXPECT_EQ(request.path.find("-post"), std::string::npos) << request.method << " " << request.path;
        EXPECT_NE(request.method, "POST") << request.path;
    }
}

}  // namespace
