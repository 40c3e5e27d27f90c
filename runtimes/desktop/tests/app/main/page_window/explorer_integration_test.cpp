// The file explorer in a page window against the development daemon: its drawn rows and buttons
// reach the window, which fetches what they ask for, and the next frame shows it.

#include <cstdio>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

// Drives the page window by dispatching clicks on its drawn tree, then checks the tree or the
// store that the next frame leaves. Each test writes a page whose hox-list reads a folder served
// by the daemon, opens a window on it and calls frame before looking for rows. The helpers search
// the shared surface from its root, so they see whatever was drawn last. A click alone proves
// nothing about the rows: a frame has to follow it before the new listing is checked.
class ExplorerDaemon : public DaemonSuite {
protected:
    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
        clear_served_files();
    }
    // Searches the current root at every call, so a result describes the last drawn tree and
    // should be taken again after each frame.
    std::optional<ui::Found> find(std::string_view id) const {
        return ui::find(surface->root(), id);
    }
    // A missing id gives "(missing)" instead of a failure, so the comparison that follows prints
    // which row was absent.
    std::string text(std::string_view id) const {
        auto found = find(id);
        return found ? all_text(*found->element) : std::string("(missing)");
    }
    // Counts the element itself and then its descendants, so nested elements whose ids share the
    // prefix would each add one.
    static int render_tests_count(const ui::Element& e, std::string_view prefix) {
        int n = e.id.starts_with(prefix) ? 1 : 0;
        for (const auto& c : e.children) n += render_tests_count(c, prefix);
        return n;
    }
    // Joins texts depth first, parent before children, with no separator: a row with the texts
    // "readme.txt" and "5 B" reads "readme.txt5 B".
    static std::string all_text(const ui::Element& e) {
        std::string out = e.has_text() ? e.text() : std::string();
        for (const auto& c : e.children) out += all_text(c);
        return out;
    }
};

TEST_F(ExplorerDaemon, ListGoDownAndBackUp) {
    put("/docs/sub/inner.txt", "inner");
    put("/docs/readme.txt", "hello");
    // The root equals the starting folder, which is why the parent button stays hidden at first
    // although showParent is set.
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/docs/","root":"/docs","showParent":true}}]})"}});
    auto& window = open(daemon->port());
    frame(window);
    EXPECT_FALSE(find("hox-parent-up-files"));  // at the root floor
    EXPECT_EQ(text("hox-row-files-0") + "|" + text("hox-row-files-1"),
              "readme.txt5 B|sub1");  // the folder shows its child count

    // Row 1 is the folder "sub"; opening it reloads the same list, so its row ids start again from
    // 0.
    ASSERT_TRUE(ui::dispatch_click(*surface, "hox-row-files-1"));
    frame(window);
    EXPECT_EQ(text("hox-row-files-0"), "inner.txt5 B");
    ASSERT_TRUE(find("hox-parent-up-files"));

    ASSERT_TRUE(ui::dispatch_click(*surface, "hox-parent-up-files"));
    frame(window);
    EXPECT_EQ(text("hox-row-files-1"), "sub1");
    // Back at the root the parent button has to vanish again, or the user could climb above
    // "/docs".
    EXPECT_FALSE(find("hox-parent-up-files"));
}

TEST_F(ExplorerDaemon, AMissingFolderShowsTheErrorAndLoadsByRetryOnceMade) {
    // "/later" does not exist when the window opens, so the first frame must draw the failure
    // instead of rows.
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/later"}}]})"}});
    auto& window = open(daemon->port());
    const auto& root = frame(window);
    // Said as the reason, with the daemon's own message.
    EXPECT_NE(all_text(root).find("/later was not found"), std::string::npos) << all_text(root);
    EXPECT_NE(all_text(root).find("The daemon said: "), std::string::npos) << all_text(root);
    // A missing folder is not a sign-in problem, so the list offers only the retry.
    EXPECT_FALSE(find("hox-sign-in-files"));
    ASSERT_TRUE(find("hox-retry-files"));

    // Writing the file also brings its folder into being; the retry click then fetches the listing
    // again in the same window.
    put("/later/note.txt", "made");
    ASSERT_TRUE(ui::dispatch_click(*surface, "hox-retry-files"));
    frame(window);
    EXPECT_EQ(text("hox-row-files-0"), "note.txt4 B");
    EXPECT_FALSE(find("hox-retry-files"));
}

// A photo library paged by the daemon: 30 photos, 24 a page. The pager reaches page 2 and back,
// and a double click on a photo selects it once and opens the page's lightbox.
TEST_F(ExplorerDaemon, PhotoTemplatesPageThroughTheDaemonAndADoubleClickOpensTheLightbox) {
    // The two-digit padding makes name order equal number order, so photo n stands at index n.
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/photos/img%02d.png", i);
        put(name, "png");
    }
    // The child with the role "item" is the template drawn for each photo. Its own click handler
    // writes "picked" on home, so a click on a tile runs beside the list's selection.
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"photos","type":"hox-list","props":{"src":"/photos/","layout":"grid",
          "scrubber":true,"pagination":"manual"},
         "children":[{"id":"tile","type":"view","props":{"role":"item"},
           "events":{"click":{"target":"home","set":{"picked":"$args.path"}}},
           "children":[{"type":"text","props":{"content":"${$args.item.name}"}}]}]},
        {"id":"ostrivel-lightbox","type":"overlay","props":{"mode":"lightbox","source":"photos"}}]})"}});
    auto& window = open(daemon->port());
    // Counts the per-photo wrappers in the current tree; the lambda reads the root at each call
    // and so follows page changes.
    auto items = [&] { return render_tests_count(surface->root(), "hox-tpl-sel-photos-"); };
    const auto& first = frame(window);
    EXPECT_EQ(items(), 24);
    EXPECT_NE(all_text(first).find("Showing 1–24 · Page 1"), std::string::npos);
    EXPECT_FALSE(find("hox-pager-prev-photos"));

    ASSERT_TRUE(ui::dispatch_click(*surface, "hox-pager-next-photos"));
    const auto& second = frame(window);
    // The second page holds the remainder, 30 - 24 = 6 photos.
    EXPECT_EQ(items(), 6);
    EXPECT_NE(all_text(second).find("Showing 25–30 · Page 2"), std::string::npos);
    EXPECT_FALSE(find("hox-pager-next-photos"));

    ASSERT_TRUE(ui::dispatch_click(*surface, "hox-pager-prev-photos"));
    frame(window);
    EXPECT_EQ(items(), 24);

    // The id joins the list, the index on the page, the template's id and the file name.
    const std::string photo = "hox-tpl-sel-photos-2-tile-img02.png";
    ASSERT_TRUE(find(photo));
    // The last argument is the click count: a double click arrives as a first click followed by
    // one with count 2, with no frame between them.
    ASSERT_TRUE(ui::dispatch_click(*surface, photo, 1));
    ASSERT_TRUE(ui::dispatch_click(*surface, photo, 2));
    frame(window);
    const VopRuntimeStore& store = *window.store();
    EXPECT_EQ(store.list_controls().selections().at("photos"), "/photos/img02.png")
        << "the second click of the double click does not deselect";
    const auto state = store.effective_state(*store.find_node_by_id("ostrivel-lightbox"));
    ASSERT_TRUE(state.find("open"));
    EXPECT_EQ(*state.find("open"), core::JsonValue(true));

    // The lightbox over the page's photos, as its overlay window draws it.
    auto lightbox = [&] {
        // Work left by the previous click runs first, so the drawing shows its result.
        executor.run_pending();
        const VopRuntimeStore& s = *window.store();
        const VopJsonNode& node = *s.find_node_by_id("ostrivel-lightbox");
        const auto own = s.effective_state(node);
        // Replaces the shared surface, so from here on dispatch_click and find work on the
        // lightbox and no longer on the page.
        surface = std::make_unique<ui::Surface>();
        surface->set_viewport({1080, 720});
        surface->set_root(renderer::lightbox_overlay_renderer()(node, s, renderer::page_theme(s),
                                                                own, own, window.ui_cx()));
        return all_text(surface->root());
    };
    // Index 23 is the last photo of the loaded page. The lightbox counts that page's 24 photos,
    // not all 30, hence "24 / 24".
    window.vop_select_item("photos", "/photos/img23.png", {}, {});
    EXPECT_NE(lightbox().find("24 / 24"), std::string::npos);
    ASSERT_TRUE(ui::dispatch_click(*surface, "lb-next-ostrivel-lightbox"));
    EXPECT_NE(lightbox().find("1 / 24"), std::string::npos) << "the last photo wraps to the first";
    EXPECT_EQ(store.list_controls().selections().at("photos"), "/photos/img00.png");

    // Play advances one photo each 3 s of the window's clock, and stops when closed.
    ASSERT_TRUE(ui::dispatch_click(*surface, "lb-play-ostrivel-lightbox"));
    EXPECT_NE(lightbox().find("⏸ Pause"), std::string::npos);
    // 2900 ms falls just short of the 3 s step; the 200 ms added next bring the total to 3100 ms,
    // which is exactly one step.
    executor.advance(std::chrono::milliseconds(2900));
    EXPECT_EQ(store.list_controls().selections().at("photos"), "/photos/img00.png");
    executor.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(store.list_controls().selections().at("photos"), "/photos/img01.png");
    // Draws the lightbox again after the step, so the close button comes from the current state.
    lightbox();
    ASSERT_TRUE(ui::dispatch_click(*surface, "lb-close-ostrivel-lightbox"));
    // Two more periods pass; had play kept running, the selection would have reached img03.png.
    executor.advance(std::chrono::milliseconds(6000));
    EXPECT_EQ(store.list_controls().selections().at("photos"), "/photos/img01.png");
}

}  // namespace
}  // namespace page_window_tests
