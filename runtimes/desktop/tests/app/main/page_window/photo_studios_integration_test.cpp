// The photo studios in a page window against the development daemon and its fixture space
// "trip": the corpus arrives through the library's one listing, thumbnails load once, and a drill
// narrows the library under its banner until the back button restores the view.

#include <QImage>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "support/test_paths.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

// A start page without studios, and the studio page the test opens with the space "trip": its
// root holds the library's state, which the drill steps write.
constexpr const char* kStudioPage = R"({"id":"ostrivel-shell","type":"view","state":{"view":"library","searchQuery":""},"children":[
    {"id":"story","type":"photo-story","props":{"mode":"slideshow","bootTarget":"loc",
      "execSource":{"path":"/spaces/.actions/query-view","args":{"view":"photos","limit":2000}}},
     "children":[{"type":"text","props":{"content":"Trip"}},{"type":"text","props":{"content":"Home"}}]},
    {"id":"countries","type":"hox-list","props":{"src":"/spaces/trip/views/countries",
      "coverCorpus":{"matchField":"country","style":"hero"}},
     "children":[{"id":"country","type":"view","props":{"role":"item"},
       "events":{"click":{"target":"ostrivel-shell","set":{"picked":"$args.item.name"}}},
       "children":[{"type":"text","props":{"content":"${$args.item.name}"}}]}]},
    {"id":"library","type":"hox-list","props":{"src":"/spaces/trip/views/photos","scrubber":true,
      "layout":"grid"}}]})";

// One daemon serves the whole suite, while each test pins the time zone and serves its own 30
// thumbnails again. A test starts with open_trip, then reads the drawn tree through all_text and
// count_ids, or the daemon's request log through count_logged.
class PhotoStudiosDaemon : public DaemonSuite {
protected:
    static void SetUpTestSuite() {
        start_daemon({"--fixtures", test_support::fixture("photo_space").string()}, Access::Open,
                     "photo-studios-control");
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        // The tests count all 30 library tiles in a single frame drawn at this size.
        viewport = {1280, 1600};
        app_modules::register_all_renderers();
        // Capture times are read in one fixed zone, so results do not hang on the machine's own.
        // In Etc names the sign is reversed: GMT+8 is eight hours behind UTC.
        ostrivel_studios::pin_capture_time_zone("Etc/GMT+8");
        clear_served_files();
        for (int i = 1; i <= 30; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/thumbs/p%02d.png", i);
            // Each thumbnail gets its own opaque colour. The largest factor keeps every channel
            // within a byte: 30 gives 210, 150 and 90, so nothing carries into the next channel or
            // into alpha.
            put(name, solid_png(0xFF000000u | (i * 0x070503u)));
        }
    }
    void TearDown() override {
        ostrivel_studios::pin_capture_time_zone("");
        DaemonSuite::TearDown();
    }
    // Joins the element's text and its descendants' in tree order with nothing between them, so an
    // expected string has to run neighbouring texts together.
    static std::string all_text(const ui::Element& e) {
        std::string out = e.has_text() ? e.text() : std::string();
        for (const auto& c : e.children) out += all_text(c);
        return out;
    }
    // Counts the element itself as well as everything below it, so any nested element whose id has
    // the same prefix would add to the number.
    static int count_ids(const ui::Element& e, std::string_view prefix) {
        int n = e.id.starts_with(prefix) ? 1 : 0;
        for (const auto& c : e.children) n += count_ids(c, prefix);
        return n;
    }
    // The studio page opened on the space "trip", its fetches run.
    NativeVopIrWindow& open_trip() {
        write_app({{"start", R"({"id":"start","type":"view"})"}, {"home", kStudioPage}});
        auto& window = open(port());
        // The reset stands between the start page and the studio page, so that what the tests
        // count afterwards belongs to the studio page.
        reset_control();
        window.vop_open_href("/home?spaceId=trip");
        // Thumbnails can be asked for only once the listing that names them has arrived, so the
        // page gets several frames.
        for (int i = 0; i < 5; ++i) frame(window);
        return window;
    }
    static int query_view_execs() {
        // The body is searched as plain text, and entries with no body or one that is not a string
        // are passed over.
        return count_logged(
            [](const core::JsonValue& entry) {
                const auto* text = entry.find("body");
                return text && text->is_string() &&
                       text->as_string().find("query-view") != std::string::npos;
            },
            1);
    }
};

TEST_F(PhotoStudiosDaemon, TheLibrarysOneListingFillsTheCorpusAndThumbnailsLoadOnce) {
    auto& window = open_trip();
    const VopRuntimeStore& store = *window.store();
    ASSERT_EQ(runtime::current_space(store.page_session().url_params()), "trip");
    ASSERT_TRUE(store.file_cache().list_cache().contains("/spaces/trip/views/photos"));
    EXPECT_EQ(ostrivel_studios::load_photo_corpus(store).size(), 30u);
    // The library lists the view whole; the story, which would query it a page at a time,
    // reads the same entries.
    EXPECT_EQ(rpc_requests("list", "/spaces/trip/views/photos", 1), 1);
    EXPECT_EQ(query_view_execs(), 0);

    // Every thumbnail the story, the covers and the library show is fetched once, and nothing
    // else reaches the daemon's raw files.
    for (int i = 1; i <= 30; ++i) {
        if (i == 26) continue;  // the one photo without a thumbnail
        char path[32];
        std::snprintf(path, sizeof path, "/thumbs/p%02d.png", i);
        // At most one request per path is all this loop proves, since a path never asked for
        // passes too. The total of 29 at the end of the test supplies the other half.
        EXPECT_LE(count_logged(
                      [&](const core::JsonValue& entry) {
                          const auto* t = entry.find("target");
                          return t && t->is_string() &&
                                 t->as_string().find(path) != std::string::npos;
                      },
                      0),
                  1)
            << path;
    }
    // Exactly one match for p01 shows that logged targets do carry the path in this form; without
    // it the loop above could pass by matching nothing.
    const int story_thumbs = count_logged(
        [](const core::JsonValue& entry) {
            const auto* t = entry.find("target");
            return t && t->is_string() &&
                   t->as_string().find("/thumbs/p01.png") != std::string::npos;
        },
        1);
    EXPECT_EQ(story_thumbs, 1);
    // Counts the image table's thumbnail addresses, each match adding one. The expected 29 is the
    // 30 photos less p26, which has no thumbnail.
    const auto thumbs = store.view_tables().images().with([](const auto& t) {
        int n = 0;
        t.for_each_url(
            [&](const std::string& url) { n += url.find("/thumbs/") != std::string::npos; });
        return n;
    });
    EXPECT_EQ(thumbs, 29);
    EXPECT_EQ(count_logged(
                  [](const core::JsonValue& entry) {
                      const auto* t = entry.find("target");
                      return t && t->is_string() &&
                             t->as_string().find("/thumbs/") != std::string::npos;
                  },
                  29),
              29);

    const auto& root = frame(window);
    // The story has two children, so its counter stands at the first of two.
    EXPECT_NE(all_text(root).find("1 / 2"), std::string::npos);
    ui::render_offscreen(*surface).save(QStringLiteral("photo_story_and_library.png"));
}

TEST_F(PhotoStudiosDaemon, ADrillNarrowsTheLibraryUnderItsBannerAndBackRestoresTheView) {
    auto& window = open_trip();
    EXPECT_EQ(count_ids(frame(window), "hox-grid-library-"), 30);
    EXPECT_FALSE(ui::find(surface->root(), "ostrivel-drill-back-btn"));

    // The steps are dispatched directly instead of by clicking a place, and are aimed at the root
    // that holds the library's state.
    window.vop_dispatch_events(
        {},
        ostrivel_studios::make_drill_steps("ostrivel-shell", "places", "Places", "Japan",
                                           "Photos in Japan", "country", "Japan", std::nullopt,
                                           std::nullopt),
        {});
    const auto& drilled = frame(window);
    ASSERT_TRUE(ui::find(surface->root(), "ostrivel-drill-back-btn"));
    // The banner's pieces run together in all_text: "← Places", "Japan", "Photos in Japan" and "7
    // items". The same 7 must then appear as tiles.
    EXPECT_NE(all_text(drilled).find("← PlacesJapanPhotos in Japan7 items"), std::string::npos);
    EXPECT_EQ(count_ids(drilled, "hox-grid-library-"), 7);
    ui::render_offscreen(*surface).save(QStringLiteral("photo_library_drilled.png"));

    ASSERT_TRUE(ui::dispatch_click(*surface, "ostrivel-drill-back-btn"));
    const auto& back = frame(window);
    EXPECT_FALSE(ui::find(surface->root(), "ostrivel-drill-back-btn"));
    EXPECT_EQ(count_ids(back, "hox-grid-library-"), 30);
    const VopRuntimeStore& store = *window.store();
    const auto state = store.effective_state(*store.find_node_by_id("ostrivel-shell"));
    // The page began with the view "library", but the drill was made with "places" as its origin,
    // and that is where back leads.
    EXPECT_EQ(state.find("view")->as_string(), "places");
    EXPECT_EQ(state.find("drillKind")->as_string(), "");
}

// A space of 1600 photos: one exec of up to 2000 entries fills the cache, and the corpus stops at
// 1500.
class LargePhotoSpace : public DaemonSuite {
protected:
    // Shared by the suite because the daemon is started on this directory, which must exist before
    // the start and outlast the daemon.
    static inline test_support::TempDir* fixtures = nullptr;

    static void SetUpTestSuite() {
        fixtures = new test_support::TempDir();
        std::string items = "[";
        // Only the first item goes without a leading comma. Item 41, for example, is
        // {"id":"b41","city":"Town 1"}; the 40 towns get 40 photos each.
        for (int i = 0; i < 1600; ++i)
            items += std::string(i ? "," : "") + R"({"id":"b)" + std::to_string(i) +
                     R"(","city":"Town )" + std::to_string(i % 40) + R"("})";
        write_file(fixtures->path() / "views" / "big" / "photos.json", items + "]");
        start_daemon({"--fixtures", fixtures->path().string()}, Access::Open,
                     "large-space-control");
    }
    static void TearDownTestSuite() {
        // This function hides the base one, so it has to call it itself, and does so before the
        // directory is deleted.
        DaemonSuite::TearDownTestSuite();
        delete fixtures;
        fixtures = nullptr;
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
    }
};

TEST_F(LargePhotoSpace, ASpaceOf1600PhotosGivesA1500PhotoCorpus) {
    write_app({{"start", R"({"id":"start","type":"view"})"},
               {"home", R"({"id":"home","type":"view","children":[
                 {"id":"story","type":"photo-story","props":{"bootTarget":"loc",
                   "execSource":{"path":"/spaces/.actions/query-view",
                                 "args":{"view":"photos","limit":2000}}}}]})"}});
    auto& window = open(port());
    window.vop_open_href("/home?spaceId=big");
    // Nothing drawn is checked here, so running the pending work is enough and no frame is needed.
    for (int i = 0; i < 3; ++i) executor.run_pending();
    const VopRuntimeStore& store = *window.store();
    // This page has no library list, so the entries under the listing's path come from the story's
    // own query.
    auto cached = store.file_cache().list_cache().find("/spaces/big/views/photos");
    ASSERT_NE(cached, store.file_cache().list_cache().end());
    // All 1600 fit under the query's limit of 2000, so the cache holds them whole; the cut to 1500
    // shows only in the corpus built from it.
    EXPECT_EQ(cached->second.size(), 1600u);
    EXPECT_EQ(ostrivel_studios::load_photo_corpus(store).size(), 1500u);
}

}  // namespace
}  // namespace page_window_tests
