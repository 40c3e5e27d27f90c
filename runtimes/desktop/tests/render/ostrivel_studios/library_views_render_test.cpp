// Every view of a drilled library shows the same photos in the same order: the explorer's rows,
// the store's media prefetch and the lightbox's steps through the selection.

#include <gtest/gtest.h>

#include "studio_fixture.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/explorer/hox_list.hpp"
#include "render/renderer/node_dispatch.hpp"

namespace studio_tests {
namespace {

// The workspace shell is the page's root, so its state is what every walk of the page reads.
constexpr const char* kLibraryApp = R"({
  "manifest": {"defaultPage": "home", "pages": {"home": {"tree": "home.json"}}},
  "pages": {"home": {"id": "ostrivel-shell", "type": "view", "state": {"view": "library"},
    "children": [
      {"id": "library", "type": "hox-list", "props": {"src": "/lib", "scrubber": true}},
      {"id": "ostrivel-lightbox", "type": "overlay",
       "props": {"mode": "lightbox", "source": "library"}}]}}
})";

// Walks depth first, so names come out in drawing order. A matching row is not searched further,
// and its text is cut just after the first ".jpg", which each row must therefore contain.
void row_names(const ui::Element& e, std::vector<std::string>& out) {
    if (e.id.starts_with("hox-row-library-")) {
        const std::string text = concat_text(e);
        out.push_back(text.substr(0, text.find(".jpg") + 4));
        return;
    }
    for (const auto& c : e.children) row_names(c, out);
}

TEST(LibraryViews, ExplorerMediaWalkAndLightboxAgreeOnTheDrilledOrder) {
    app_modules::register_all_renderers();
    render_tests::StoreWorld w{kLibraryApp};
    VopRuntimeStore& store = *w.store;
    const VopJsonNode& library = *store.find_node_by_id("library");
    // The listing goes under the key the store itself derives for this node, so the explorer, the
    // prefetch walk and the lightbox all read the same entries.
    store.file_cache().receive_listing(*store.list_cache_key(library), trip_photos());
    store.dispatch_events(ostrivel_studios::make_drill_steps("ostrivel-shell", "places", "Places", "Japan", "",
                                                             "country", "japan", {}, {}),
                          {});
    // Order and filter are written on top of the drill, so the expected names hold only if a view
    // applies all three.
    store.node_states().apply_state_write("ostrivel-shell", "sortOrder", "oldest");
    store.node_states().apply_state_write("ostrivel-shell", "mediaFilter", "photo");
    const std::vector<std::string> expected{"IMG_0027.jpg", "IMG_0025.jpg", "IMG_0004.jpg",
                                            "IMG_0003.jpg", "IMG_0002.jpg", "IMG_0001.jpg"};

    const VopJsonNode& shell = *store.find_node_by_id("ostrivel-shell");
    const auto element = renderer::render_hox_list(library, store, renderer::page_theme(store),
                                                   store.effective_state(shell), w.cx());
    std::vector<std::string> rows;
    row_names(element, rows);
    EXPECT_EQ(rows, expected);

    std::vector<std::string> prefetched;
    // The mark "/thumbs/p" is nine characters long, so the two digits after it name the photo:
    // "/thumbs/p27" gives IMG_0027.jpg. Urls without the mark are passed over, and the order of
    // the walk is kept for the comparison.
    for (const auto& url : store.collect_uncached_media_urls())
        if (auto at = url.find("/thumbs/p"); at != std::string::npos)
            prefetched.push_back("IMG_00" + url.substr(at + 9, 2) + ".jpg");
    EXPECT_EQ(prefetched, expected);

    std::vector<std::string> stepped;
    // Each step starts from the current selection, so the loop must select what it was given or it
    // would get the same photo again. Nothing is selected at first, which counts as standing on
    // the first photo.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto step = store.resolve_lightbox_selection_step("ostrivel-lightbox", 1);
        ASSERT_TRUE(step);
        store.list_controls().select_item("library", step->entry_path);
        stepped.push_back("IMG_00" + step->entry_path.substr(step->entry_path.size() - 2) + ".jpg");
    }
    // The expected order turned by one: 0025 through 0001, then 0027, as a step past the last
    // photo wraps to the first.
    std::vector<std::string> expected_steps(expected.begin() + 1, expected.end());
    expected_steps.push_back(expected.front());
    EXPECT_EQ(stepped, expected_steps);
}

}  // namespace
}  // namespace studio_tests
