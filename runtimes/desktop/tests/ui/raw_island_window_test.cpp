// A web-view island still shows a workspace HTML or SVG file from the daemon, now that raw files
// come sandboxed (`Content-Security-Policy: sandbox allow-scripts`): the document loads, its
// scripts run, and it runs in an opaque origin.

#include <gtest/gtest.h>
#include <QTest>
#include "support/engine_view.hpp"

#include <fstream>

#include "support/dev_daemon.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"

namespace {

namespace fs = std::filesystem;

// The parent folders come first because an output stream creates none. The stream is a temporary,
// so the bytes are flushed and the file closed before put returns.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RawIsland, SandboxedHtmlAndSvgStillShowAndRunScripts) {
    test_support::DevDaemon daemon;
    // The title carries three facts at once: that the script ran, the origin it saw, and that it
    // could read the paragraph.
    put(daemon.root() / "site/page.html",
        "<!doctype html><html><body><p id=\"p\">island text</p>"
        "<script>document.title = 'ran:' + self.origin + ':' + "
        "document.getElementById('p').textContent;</script>"
        "</body></html>");
    // This document has no script, so its title element is what shows that it loaded.
    put(daemon.root() / "site/pic.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"><title>svg "
        "shown</title>"
        "<rect width=\"40\" height=\"40\" fill=\"red\"/></svg>");

    ui::Window w([](ui::Cx&) {
        return ui::div().flex_col().child(
            ui::div().with_id("web").w(400).h(300).native_child(ui::NativeKind::WebView, "island"));
    });
    w.resize(480, 360);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.rebuild_now();
    auto web = w.web_view("island");
    // Fatal on null, since the waits below dereference this view.
    ASSERT_NE(test_support::engine_view(web->widget()), nullptr);

    web->load(daemon.base_url() + "/api/hox/raw?path=%2Fsite%2Fpage.html");
    // Waiting for the prefix alone lets a wrong origin or text fail in the exact comparison below,
    // instead of running out the 20 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test_support::engine_view(web->widget())->title().startsWith("ran:"); }, 20000))
        << test_support::engine_view(web->widget())->title().toStdString();
    // An opaque origin serialises as "null"; an ordinary one would give the daemon's scheme, host
    // and port.
    EXPECT_EQ(test_support::engine_view(web->widget())->title().toStdString(), "ran:null:island text");

    web->load(daemon.base_url() + "/api/hox/raw?path=%2Fsite%2Fpic.svg");
    EXPECT_TRUE(QTest::qWaitFor([&] { return test_support::engine_view(web->widget())->title() == "svg shown"; }, 20000))
        << test_support::engine_view(web->widget())->title().toStdString();
}

}  // namespace
