// The file explorer in a page window against the development daemon: its drawn rows and buttons
// reach the window, which fetches what they ask for, and the next frame shows it.

#include "main/page_window/daemon_suite_fixture.hpp"
#include "ui/surface.hpp"
#include "ui/testing.hpp"
#include "vop_engine/renderer/builtin_renderers.hpp"

namespace page_window_tests {
namespace {

class ExplorerDaemon : public DaemonSuite {
protected:
    std::unique_ptr<ui::Surface> surface;

    void SetUp() override {
        DaemonSuite::SetUp();
        renderer::register_builtin_renderers();
        clear_served_files();
    }
    // The window's current frame, laid out.
    const ui::Element& frame(NativeVopIrWindow& window) {
        executor.run_pending();
        surface = std::make_unique<ui::Surface>();
        surface->set_viewport({1280, 800});
        surface->set_root(window.render());
        return surface->root();
    }
    std::optional<ui::Found> find(std::string_view id) const {
        return ui::find(surface->root(), id);
    }
    std::string text(std::string_view id) const {
        auto found = find(id);
        return found ? all_text(*found->element) : std::string("(missing)");
    }
    static std::string all_text(const ui::Element& e) {
        std::string out = e.has_text() ? e.text() : std::string();
        for (const auto& c : e.children) out += all_text(c);
        return out;
    }
};

TEST_F(ExplorerDaemon, ListGoDownAndBackUp) {
    put("/docs/sub/inner.txt", "inner");
    put("/docs/readme.txt", "hello");
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs/","root":"/docs","showParent":true}}]})"}});
    auto& window = open(daemon->port());
    frame(window);
    EXPECT_FALSE(find("hox-parent-up-files"));  // at the root floor
    EXPECT_EQ(text("hox-row-files-0") + "|" + text("hox-row-files-1"),
              "readme.txt5 B|sub1");  // the folder shows its child count

    ASSERT_TRUE(ui::dispatch_click(*surface, "hox-row-files-1"));
    frame(window);
    EXPECT_EQ(text("hox-row-files-0"), "inner.txt5 B");
    ASSERT_TRUE(find("hox-parent-up-files"));

    ASSERT_TRUE(ui::dispatch_click(*surface, "hox-parent-up-files"));
    frame(window);
    EXPECT_EQ(text("hox-row-files-1"), "sub1");
    EXPECT_FALSE(find("hox-parent-up-files"));
}

TEST_F(ExplorerDaemon, AMissingFolderShowsTheErrorAndLoadsByRetryOnceMade) {
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/later"}}]})"}});
    auto& window = open(daemon->port());
    const auto& root = frame(window);
    EXPECT_NE(all_text(root).find("Could not load /later"), std::string::npos);
    ASSERT_TRUE(find("hox-retry-files"));

    put("/later/note.txt", "made");
    ASSERT_TRUE(ui::dispatch_click(*surface, "hox-retry-files"));
    frame(window);
    EXPECT_EQ(text("hox-row-files-0"), "note.txt4 B");
    EXPECT_FALSE(find("hox-retry-files"));
}

}  // namespace
}  // namespace page_window_tests
