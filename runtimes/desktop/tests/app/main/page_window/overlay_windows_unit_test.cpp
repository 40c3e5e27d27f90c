// Overlay windows of a page window: which overlays get a window, its kind, size and title, the
// order they open in, opening only after the frame, closing when the node closes, and closing
// with the page window. Windows are opened through a recording opener.

#include <QPointer>
#include <QWidget>

#include "app/main/page_window/overlay_windows.hpp"
#include "page_window_fixture.hpp"

namespace page_window_tests {
namespace {

using page_window::OverlayEntry;
using page_window::OverlayGeometry;

class RecordingOpener final : public page_window::OverlayWindowOpener {
public:
    std::vector<std::pair<OverlayEntry, OverlayGeometry>> opened;
    std::vector<QPointer<QWidget>> windows;
    bool fail = false;

    QWidget* open_overlay_window(const page_window::OverlayPage&, const OverlayEntry& entry,
                                 const OverlayGeometry& geometry) override {
        opened.emplace_back(entry, geometry);
        if (fail) return nullptr;
        auto* window = new QWidget;
        windows.emplace_back(window);
        return window;
    }
};

constexpr const char* kOverlayPage =
    R"({"id":"root","type":"view","state":{"who":"page"},"children":[
  {"id":"plain","type":"overlay","props":{"open":true}},
  {"id":"named","type":"overlay","state":{"who":"node"},"props":{"open":true,"title":"Hi ${$state.who}"}},
  {"id":"photos","type":"overlay","props":{"mode":"lightbox","open":true}},
  {"id":"search","type":"overlay","props":{"mode":7,"variant":"spotlight","open":true}},
  {"id":"sheet","type":"overlay","props":{"mode":"sheet","variant":"dialog","open":true}},
  {"id":"cased","type":"overlay","props":{"mode":"Spotlight","variant":"spotlight","open":true}},
  {"id":"shut","type":"overlay","state":{"open":false},"props":{"open":true}},
  {"id":"stringy","type":"overlay","state":{"open":"true"},"props":{"open":true}},
  {"id":"later","type":"overlay","props":{"open":false}}]})";

class OverlayWindows : public PageWindowFixture {
protected:
    RecordingOpener opener;
    void SetUp() override {
        PageWindowFixture::SetUp();
        page_window::set_overlay_window_opener(&opener);
        write_app({{"home", kOverlayPage}});
    }
    void TearDown() override {
        PageWindowFixture::TearDown();
        page_window::set_overlay_window_opener(nullptr);
        for (auto& w : opener.windows) delete w.data();
    }
    std::vector<std::string> opened_keys() const {
        std::vector<std::string> keys;
        for (const auto& [entry, geometry] : opener.opened) keys.push_back(entry.key);
        return keys;
    }
};

TEST_F(OverlayWindows, OpenOverlaysGetWindowsAfterTheFrameInTreeOrder) {
    NativeVopIrWindow& w = open(0);
    ASSERT_TRUE(w.store());
    EXPECT_EQ(page_window::open_overlay_entries(*w.store()),
              (std::vector<OverlayEntry>{{"plain", "dialog", "Dialog"},
                                         {"named", "dialog", "Hi node"},
                                         {"photos", "lightbox", "Photo Viewer"},
                                         {"search", "spotlight", "Spotlight"}}));
    w.render();
    EXPECT_TRUE(opener.opened.empty()) << "nothing opens while the frame is drawn";
    w.render();  // a second frame before the step runs schedules nothing more
    executor.run_pending();
    EXPECT_EQ(opened_keys(), (std::vector<std::string>{"plain", "named", "photos", "search"}));
    EXPECT_EQ(opener.opened[0].second, (OverlayGeometry{500, 360, true, false, false}));
    EXPECT_EQ(opener.opened[2].second, (OverlayGeometry{1080, 720, true, true, false}));
    EXPECT_EQ(opener.opened[3].second, (OverlayGeometry{640, 420, false, false, true}));
    EXPECT_EQ(w.overlay_windows().size(), 4u);

    // Still open at the next frame: nothing is reopened.
    w.render();
    executor.run_pending();
    EXPECT_EQ(opener.opened.size(), 4u);

    // A node that closes loses its window at the next frame; one that opens gets one.
    w.vop_set_node_state("photos", "open", core::JsonValue(false));
    w.vop_set_node_state("later", "open", core::JsonValue(true));
    w.render();
    executor.run_pending();
    EXPECT_TRUE(opener.windows[2].isNull());
    EXPECT_FALSE(w.overlay_windows().contains("photos"));
    ASSERT_EQ(opener.opened.size(), 5u);
    EXPECT_EQ(opener.opened[4].first, (OverlayEntry{"later", "dialog", "Dialog"}));

    // A window the user closed (gone already) is dropped without trouble.
    delete opener.windows[0].data();
    w.vop_set_node_state("plain", "open", core::JsonValue(false));
    w.render();
    executor.run_pending();
    EXPECT_FALSE(w.overlay_windows().contains("plain"));

    // Closing the page window closes the overlay windows it opened.
    close(w);
    for (const auto& window : opener.windows) EXPECT_TRUE(window.isNull());
}

// A window's default title is in the page's language, and an open window takes up the page's
// new language with its next frame.
TEST_F(OverlayWindows, TitlesFollowThePagesLanguage) {
    NativeVopIrWindow& w = open(0);
    w.render();
    executor.run_pending();
    ASSERT_EQ(opener.windows.size(), 4u);
    EXPECT_EQ(opener.windows[2]->windowTitle().toStdString(), "");  // the opener sets none
    w.vop_set_locale("zh");
    EXPECT_EQ(page_window::open_overlay_entries(*w.store()),
              (std::vector<OverlayEntry>{{"plain", "dialog", "对话框"},
                                         {"named", "dialog", "Hi node"},
                                         {"photos", "lightbox", "照片查看器"},
                                         {"search", "spotlight", "聚焦"}}));
    w.render();
    executor.run_pending();
    EXPECT_EQ(opener.windows[0]->windowTitle().toStdString(), "对话框");
    EXPECT_EQ(opener.windows[1]->windowTitle().toStdString(), "Hi node");
    EXPECT_EQ(opener.windows[2]->windowTitle().toStdString(), "照片查看器");
    EXPECT_EQ(opener.windows[3]->windowTitle().toStdString(), "聚焦");
    EXPECT_EQ(opener.opened.size(), 4u) << "no window opens again";
}

TEST_F(OverlayWindows, AWindowThatFailsToOpenIsTriedAgainAtTheNextFrame) {
    opener.fail = true;
    NativeVopIrWindow& w = open(0);
    w.render();
    executor.run_pending();
    EXPECT_EQ(opener.opened.size(), 4u);
    EXPECT_TRUE(w.overlay_windows().empty());
    opener.fail = false;
    w.render();
    executor.run_pending();
    EXPECT_EQ(opener.opened.size(), 8u);
    EXPECT_EQ(w.overlay_windows().size(), 4u);
}

TEST_F(OverlayWindows, AStepForAWindowThatIsGoneDoesNothing) {
    NativeVopIrWindow& w = open(0);
    w.render();
    close(w);
    executor.run_pending();
    EXPECT_TRUE(opener.opened.empty());
}

}  // namespace
}  // namespace page_window_tests
