// The desktop shell's real web view: placed beside the sidebar, hidden in configure mode, and kept
// to the web windows' navigation and new-window rules.

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include "support/engine_view.hpp"

#include "app/main/desktop_shell.hpp"
#include "support/loopback_server.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"

namespace {

constexpr auto kPage = R"(<!doctype html><title>Item</title><p>item page</p>)";

class ShellWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(items_.bound());
        ASSERT_TRUE(service_.bound());
        for (auto* server : {&items_, &service_}) {
            for (const char* path : {"/", "/second"}) {
                server->on("GET", path, [](const httplib::Request&, httplib::Response& res) {
                    res.set_content(kPage, "text/html");
                });
            }
        }
    }
    static std::string url(const test_support::LoopbackServer& server, const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    test_support::LoopbackServer items_;
    // Another local service on a port of its own, which sidebar pages may link to.
    test_support::LoopbackServer service_;
};

TEST_F(ShellWebViewTest, SitsBesideTheSidebarAndKeepsToTheWebWindowRules) {
    vop::WorkspaceConfig config;
    config.groups = {{"g", "Apps", {{"home", "Home", url(items_, "/"), "app", std::nullopt}}}};
    auto shell = std::make_shared<QPointer<app::KelDesktopShell>>();
    ui::Window window([shell](ui::Cx&) { return *shell ? (*shell)->render() : ui::Element{}; });
    window.resize(1000, 700);
    *shell = new app::KelDesktopShell("shell-test", items_.port(), config, window);
    window.show();

    QWebEngineView* view = test_support::engine_view(window.web_view(std::string(app::kShellWebViewKey))->widget());
    ASSERT_NE(view, nullptr);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000));
    ASSERT_TRUE(loaded.first().first().toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
    EXPECT_EQ(view->geometry(), QRect(236, 45, 1000 - 236, 700 - 45));

    auto page_url = [&] { return view->url().toString().toStdString(); };
    auto run = [&](const std::string& script) {
        view->page()->runJavaScript(QString::fromStdString(script));
    };

    // A foreign window is refused; one of a local service loads in place. Scripts run in order,
    // so once the second has landed the first was already judged.
    run("window.open('http://example.com/popup')");
    run("window.open('" + url(service_, "/second") + "')");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_url() == url(service_, "/second"); }, 10000));
    // Plain http elsewhere goes nowhere; the shell's own port is fine.
    run("location.href = 'http://example.com/plain'");
    run("location.href = '" + url(items_, "/second") + "'");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_url() == url(items_, "/second"); }, 10000));

    // Reload returns to the item's own page.
    (*shell)->reload_active();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_url() == url(items_, "/"); }, 10000));

    // Configure mode hides the view with its element; leaving shows it again.
    (*shell)->toggle_configure();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, 5000));
    (*shell)->toggle_configure();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
}

}  // namespace
