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
        const std::string at = eval(window,
            "(() => { const a = [...document.querySelectorAll('a')].find(a => a.textContent === " +
            quoted(text) + "); if (!a) return ''; const r = a.getBoundingClientRect();"
            " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()");
        ASSERT_FALSE(at.empty()) << "no link " << text;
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
    EXPECT_NE(text_of(*computer, "h1").find("My Kel Computer"), std::string::npos) << text_of(*computer, "body");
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
