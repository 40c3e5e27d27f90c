// Islands of page windows that show a mesh peer's app, against the development daemon and its
// fixture mesh peer: a frame naming a peer app draws the nested peer window, a peer app window
// refuses islands off the peer's origin and join links, each with its line on standard error.

#include "chat_dock_test_app.hpp"
#include "app/main/page_window/island_web_views.hpp"
#include "app/main/page_window/url_opener.hpp"
#include "mesh_peer_env.hpp"
#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

class RecordingBrowser final : public page_window::UrlOpener {
public:
    std::vector<std::string> opened;
    void open_url(const std::string& url) override { opened.push_back(url); }
};

class CountingFactory final : public page_window::IslandWebViewFactory {
public:
    std::vector<page_window::IslandWebViewRequest> built;
    std::shared_ptr<ui::WebView> build(ui::Window*,
                                       const page_window::IslandWebViewRequest& request) override {
        built.push_back(request);
        return ui::WebView::detached();
    }
};

class PeerIslands : public PageWindowFixture {
protected:
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::TempDir peer_apps;
    test_support::ScopedEnv peer_dir_env{"KEL_DESKTOP_PEER_APPS_DIR", peer_apps.path().string()};
    test_support::DevDaemon daemon{
        {"--peer", std::string(kPeerHost) + "=" + test_support::fixture("mesh_peer").string()}};
    RecordingBrowser browser;
    CountingFactory factory;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        page_window::install_url_opener(&browser);
        page_window::set_island_web_view_factory(&factory);
    }
    void TearDown() override {
        PageWindowFixture::TearDown();
        page_window::install_url_opener(nullptr);
        page_window::set_island_web_view_factory(nullptr);
    }
    PeerTarget notes() const { return PeerTarget{kPeerHost, daemon.port(), "notes"}; }
    // The page window's own page: a frame that names the peer's notes app.
    void write_frame_app() {
        write_app({{"home", R"({"id":"outer","type":"view","children":[
            {"id":"peer","type":"frame","props":{"src":")" +
                                notes().url() + R"("}}]})"}});
    }
    static void add_child(VopRuntimeStore& store, std::string_view json) {
        auto node = VopJsonNode::deserialize(json);
        ASSERT_TRUE(node) << json;
        // The page comes again with one more child, as a page made on demand would.
        const std::string page = store.page_session().current_page();
        VopJsonNode root = store.bundle().pages.at(page);
        if (!root.children) root.children.emplace();
        root.children->push_back(std::move(*node));
        const auto ref = store.bundle().manifest.pages.find(page);
        store.add_generated_page(
            page, ref == store.bundle().manifest.pages.end() ? VopPageRef{} : ref->second,
            std::move(root), {});
    }
};

TEST_F(PeerIslands, AFrameNamingAPeerAppDrawsTheNestedPeerWindow) {
    write_frame_app();
    HostedPage w(daemon.port());
    executor.run_pending();
    w.frame();  // the frame's peer app starts loading; nothing is shown for it yet
    ASSERT_EQ(w.page->islands().peer_frames().size(), 1u);
    const auto& [key, frame] = *w.page->islands().peer_frames().begin();
    EXPECT_EQ(frame.target, notes());
    EXPECT_TRUE(w.store().gesture_views().frame_views().empty());
    executor.run_pending();
    ASSERT_EQ(w.page->islands().peer_frames().at(key).state, page_window::PeerFrameState::Native);
    w.frame();
    EXPECT_TRUE(w.store().gesture_views().frame_views().contains(key));
    EXPECT_FALSE(w.store().gesture_views().webview_islands().contains(key));
    EXPECT_TRUE(factory.built.empty()) << "a native peer frame needs no web view";
    // The peer's page (its root view "home") is drawn inside the frame of the outer page.
    auto frame_box = ui::find(w.window->surface().root(), "view-home");
    ASSERT_TRUE(frame_box) << "the peer's page is drawn inside the frame";
    EXPECT_GT(frame_box->bounds.height, 0.f);
}

TEST_F(PeerIslands, APeerAppWindowRefusesJoinLinksAndIslandsOffThePeersOrigin) {
    write_frame_app();
    HostedPage w(daemon.port());
    executor.run_pending();
    w.frame();
    executor.run_pending();
    const auto& frame = w.page->islands().peer_frames().begin()->second;
    ASSERT_EQ(frame.state, page_window::PeerFrameState::Native);
    NativeVopIrWindow& peer = *frame.window;

    testing::internal::CaptureStderr();
    peer.vop_open_href("/join/abc");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(browser.opened.empty()) << "no invitation of ours leaves a peer's app";
    EXPECT_EQ(err,
              "kel-desktop: peer app link refused (only public https:// opens outside): "
              "\"/join/abc\"\n");
    EXPECT_EQ(peer.store()->page_chrome().status(), "/join/abc: no native target");
    // The same link in the page window's own page opens the daemon's join page.
    w.page->vop_open_href("/join/abc");
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_NE(browser.opened[0].find(std::to_string(daemon.port())), std::string::npos);

    add_child(*peer.store(),
              R"({"id":"local","type":"webview","props":{"url":"http://127.0.0.1:4900/x"}})");
    add_child(*peer.store(), R"({"id":"doc","type":"webview","props":{"html":"<b>ok</b>"}})");
    testing::internal::CaptureStderr();
    peer.render();
    peer.render();
    err = testing::internal::GetCapturedStderr();
    const std::string line =
        "kel-desktop: peer app island refused (not the peer's origin): "
        "LoopbackUrl(http://127.0.0.1:4900/x)\n";
    std::size_t lines = 0;
    for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << "one line per frame that lists it\n" << err;
    EXPECT_EQ(err.find("island refused (not the peer's origin): Html"), std::string::npos);
    ASSERT_EQ(factory.built.size(), 1u) << "the document island is built, once";
    EXPECT_NE(factory.built[0].html.find("<b>ok</b>"), std::string::npos);
}

}  // namespace
}  // namespace page_window_tests
