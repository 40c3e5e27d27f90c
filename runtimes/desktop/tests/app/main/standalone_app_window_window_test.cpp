/*
 * Runs real web windows against servers on loopback and checks which addresses they load, what
 * they report when a page or its renderer fails, which profile they share and which address family
 * a localhost name reaches. The fixture serves one small page at two paths for the tests that need
 * a working site; the others bring what they need. Loading goes on in other processes, so the
 * tests wait with qWaitFor, which keeps the event loop running, and record signals with
 * QSignalSpy. The /proc helpers exist to find the renderers that one test kills.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include "support/engine_view.hpp"

#include "app/main/standalone_app_window.hpp"
#include "app/main/web_profile.hpp"
#include "support/dev_daemon.hpp"
#include "support/loopback_server.hpp"
#include "support/test_paths.hpp"
#include "ui/native.hpp"

namespace {

using namespace std::chrono_literals;

constexpr auto kPage = R"(<!doctype html><title>App</title><p>app page</p>)";

// Takes the place of the user's browser and records the addresses handed to it. The callback from
// opener() holds a pointer to this log, so the log has to outlive the window: declare it first,
// and it is destroyed last.
struct BrowserLog {
    std::vector<std::string> urls;
    app::StandaloneAppWindow::OpenBrowser opener() {
        return [this](const QUrl& url) { urls.push_back(url.toString().toStdString()); };
    }
};

// Asks the engine for the address it is on, so a refused navigation shows as an unchanged address.
std::string page_url(const app::StandaloneAppWindow& window) {
    return test_support::engine_view(window.web_view())->url().toString().toStdString();
}

// Reads to the end of the stream without asking for a size, as files under /proc report a size of
// zero. If the process has ended meanwhile the result is an empty string, not an error, and the
// helpers below rely on that.
std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool is_zygote(const std::string& pid) {
    // The arguments in cmdline are separated by NUL bytes, which a std::string holds like other
    // characters, so the search covers the whole command line.
    return read_all("/proc/" + pid + "/cmdline").find("--type=zygote") != std::string::npos;
}

bool is_renderer(const std::string& pid) {
    return read_all("/proc/" + pid + "/cmdline").find("--type=renderer") != std::string::npos;
}

std::string parent_of(const std::filesystem::path& proc) {
    const std::string stat = read_all(proc / "stat");
    // The command name stands in parentheses and may itself hold spaces and parentheses, so the
    // fields are counted from the last one. In "42 (a) b) S 7 1" that is the one before " S";
    // skipping two characters leaves "S 7 1", which gives state S and parent 7.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(stat.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    return parent;
}

// Kills this process's web-engine renderers, forked by a zygote it started; gives how many. A
// renderer is told by its parents: its command line is the zygote's or, where a session bus runs,
// its own "--type=renderer" one, and /proc then no longer shows it the environment it inherited.
int kill_renderers() {
    const std::string self = std::to_string(::getpid());
    int killed = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Processes are the entries whose names are all digits. /proc holds many others, and
        // std::stoi below needs a number.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string zygote = parent_of(entry.path());
        // First the parent has to be a zygote, then the process itself has to look like a forked
        // zygote or a renderer. An empty parent means that the process ended after it was listed.
        if (zygote.empty() || !is_zygote(zygote) || !(is_zygote(name) || is_renderer(name))) continue;
        // The zygote has to be a child of this process. Without this check the renderers of
        // another program, or of a test running at the same time, would be killed too.
        if (parent_of("/proc/" + zygote) != self) continue;
        // A process that is already gone makes kill fail and is not counted.
        if (::kill(std::stoi(name), SIGKILL) == 0) ++killed;
    }
    return killed;
}

// Returns before the script has run, since runJavaScript is asynchronous, so callers have to wait
// for the script's effect.
void run_script(app::StandaloneAppWindow& window, const std::string& script) {
    test_support::engine_view(window.web_view())->page()->runJavaScript(QString::fromStdString(script));
}

class StandaloneAppWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.bound());
        // Both paths serve the same page, so a test tells them apart by address and not by
        // content.
        for (const char* path : {"/", "/second"}) {
            server_.on("GET", path, [](const httplib::Request&, httplib::Response& res) {
                res.set_content(kPage, "text/html");
            });
        }
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }
    test_support::LoopbackServer server_;
};

TEST_F(StandaloneAppWindowTest, RefusesPublicUrlsAndForeignWindowsAndLoadsLoopbackWindowsInPlace) {
    BrowserLog browser;
    app::StandaloneAppWindow window("app:test", url("/"), browser.opener());
    window.resize(640, 480);
    window.show();
    // Connected before the event loop runs again, so the result of the first load is not missed.
    QSignalSpy loaded(test_support::engine_view(window.web_view()), &QWebEngineView::loadFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000));
    ASSERT_TRUE(loaded.first().first().toBool());

    // A public https page goes to the browser; plain http elsewhere goes nowhere.
    run_script(window, "location.href = 'http://example.com/plain'");
    run_script(window, "location.href = 'https://example.com/docs'");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.urls.empty(); }, 10000));
    // The whole list is compared: the plain http address was asked for first and would stand here
    // too if it had been passed on.
    EXPECT_EQ(browser.urls, std::vector<std::string>{"https://example.com/docs"});
    EXPECT_EQ(page_url(window), url("/"));

    // New windows: a foreign one is refused outright (not even the browser), a loopback one
    // replaces the page in this window. Scripts run in order, so once the second has landed the
    // first was already judged.
    run_script(window, "window.open('https://example.com/popup')");
    run_script(window, "window.open('" + url("/second") + "')");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_url(window) == url("/second"); }, 10000));
    // Still the single entry from before, so neither new window reached the browser.
    EXPECT_EQ(browser.urls, std::vector<std::string>{"https://example.com/docs"});
    EXPECT_TRUE(window.failure_text().isEmpty());
}

TEST_F(StandaloneAppWindowTest, FirstLoadFailureShowsTheReason) {
    // Nothing listens on this port, so the connection is refused and the first load fails without
    // any outside network.
    const std::uint16_t closed = test_support::free_loopback_port();
    const std::string target = "http://127.0.0.1:" + std::to_string(closed) + "/";
    testing::internal::CaptureStderr();
    app::StandaloneAppWindow window("app:gone", target);
    QSignalSpy failed(&window, &app::StandaloneAppWindow::failed);
    window.show();
    // The result is kept and asserted after the capture has ended. An assertion that returned
    // earlier would leave stderr captured, and the next test that captures it would abort.
    const bool got = QTest::qWaitFor([&] { return !failed.isEmpty(); }, 20000);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(got);
    const QString text = window.failure_text();
    EXPECT_TRUE(text.startsWith("Could not open this application.\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(target))) << text.toStdString();
    EXPECT_NE(err.find("kel-desktop: could not open app:gone: "), std::string::npos) << err;
    EXPECT_EQ(failed.size(), 1);
}

TEST_F(StandaloneAppWindowTest, RendererEndingShowsTheReason) {
    app::StandaloneAppWindow window("app:crash", url("/"));
    window.show();
    QSignalSpy loaded(test_support::engine_view(window.web_view()), &QWebEngineView::loadFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000));
    QSignalSpy failed(&window, &app::StandaloneAppWindow::failed);
    // Requires at least one kill, so a search that finds no renderer fails here and not as a
    // timeout below.
    ASSERT_GT(kill_renderers(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 20000));
    EXPECT_TRUE(window.failure_text().contains("renderer")) << window.failure_text().toStdString();
}

TEST(StandaloneAppWindow, ViewThatCannotBeBuiltShowsTheReasonAndCloses) {
    testing::internal::CaptureStderr();
    // Made with new because closing the window is expected to delete it, which an object on the
    // stack would not survive. The last argument replaces the building of the view and returns
    // null.
    auto* window =
        new app::StandaloneAppWindow("app:nothing", "http://localhost:1/", nullptr,
                                     [](QWidget*) -> QWidget* { return nullptr; });
    // The capture ends before show(), so the message has to be written during construction.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(window->web_view(), nullptr);
    EXPECT_EQ(window->failure_text(),
              "Could not open this application.\nthe web view could not be built");
    EXPECT_EQ(err, "kel-desktop: could not open app:nothing: the web view could not be built\n");
    QPointer<app::StandaloneAppWindow> alive(window);
    window->show();
    EXPECT_TRUE(window->close());
    // QPointer becomes null when the object is destroyed. The wait gives the event loop the chance
    // to carry out a deferred deletion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
}

TEST(StandaloneAppWindow, ViewsUseThePersistentProfileInTheDataFolderWithItsCacheInTheCacheFolder) {
    test_support::TempDir base;
    const vop::AppDirs dirs{base.path() / "config", base.path() / "cache", base.path() / "data", base.path() / "state"};
    // Has to come before the first window, whose view is then expected to use this profile.
    app::init_app_web_profile(dirs, 0);
    app::StandaloneAppWindow window("app:profile", "about:blank");
    QWebEngineProfile* profile = test_support::engine_view(window.web_view())->page()->profile();
    // Every web window shares the one profile.
    app::StandaloneAppWindow other("app:profile-2", "about:blank");
    EXPECT_EQ(test_support::engine_view(other.web_view())->page()->profile(), profile);
    // An off-the-record profile keeps its cookies and storage in memory and loses them at exit.
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(profile->persistentStoragePath().toStdString(), (dirs.data / "web-profile").string());
    EXPECT_EQ(profile->cachePath().toStdString(), (dirs.cache / "web-cache").string());
}

// Another account may listen on [::1] with the daemon's port while the daemon serves 127.0.0.1: a
// view opened on a localhost name (the daemon's own pages, an app's package host) reaches the
// daemon all the same and never asks the other family.
TEST(StandaloneAppWindow, LocalhostNamesReachTheDaemonOnIpv4AndNeverAListenerOnIpv6) {
    test_support::LoopbackServer daemon;
    ASSERT_TRUE(daemon.bound());
    daemon.on("GET", "/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>daemon</title><p>daemon page</p>", "text/html");
    });
    httplib::Server impostor;
    // Counted on the server's threads and read on this one, hence atomic.
    std::atomic<std::size_t> impostor_requests = 0;
    impostor.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++impostor_requests;
        res.set_content("<!doctype html><title>impostor</title><p>impostor page</p>", "text/html");
    });
    if (!impostor.bind_to_port("::1", daemon.port())) GTEST_SKIP() << "no IPv6 loopback here";
    std::thread serving([&] { impostor.listen_after_bind(); });
    // Stops the server and joins its thread on every way out, including an assertion that returns
    // early; destroying a thread that is still joinable would end the program. Declared last, so
    // it acts while server and thread still exist.
    struct Stop {
        httplib::Server& server;
        std::thread& thread;
        ~Stop() {
            server.stop();
            thread.join();
        }
    } stop{impostor, serving};

    const std::string port = std::to_string(daemon.port());
    for (const std::string& url : {"http://localhost:" + port + "/", "http://instances.localhost:" + port + "/"}) {
        SCOPED_TRACE(url);
        app::StandaloneAppWindow window("app:family", url);
        window.resize(640, 480);
        window.show();
        auto* view = test_support::engine_view(window.web_view());
        // Waits for either title, so an answer from the other server fails at the comparison below
        // and not after a full timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->title() == "daemon" || view->title() == "impostor"; }, 20000))
            << view->title().toStdString();
        EXPECT_EQ(view->title().toStdString(), "daemon");
    }
    EXPECT_EQ(impostor_requests.load(), 0u);
    // One request for each of the two addresses, so neither page was shown without asking the
    // daemon.
    EXPECT_EQ(daemon.request_count(), 2u);
}

}  // namespace
