// The map studios in a real page window under X, against the development daemon: the photos
// arrive through the studios' own exec, a places hero switched to "Satellite Map" gets its web
// map island with the place markers, "3D Curved Globe" drops it again, and every studio draws
// (each kept as a picture in the working directory, to look at).

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "support/test_paths.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

// Opens map studios in a real page window and checks which elements and web islands appear. The
// suite writes four photos as a fixture view and starts one daemon on them. Each test then goes
// through open_studio, which writes a one-node app, opens its window and waits until the store
// holds the photos; only after that do the tests click or look for elements. The node id "studio"
// ties the parts together, since element ids, island keys and prop overrides are looked up by it.
std::string studio_page(std::string_view variant, std::string_view more = "") {
    // `more` is pasted right after the execSource object, so it must be empty or begin with a
    // comma, as in ,"lat":"48.85"; otherwise the page is not valid JSON.
    return R"({"id":"home","type":"view","children":[{"id":"studio","type":"map","props":{)"
           R"("variant":")" +
           std::string(variant) +
           R"(","execSource":{"path":"/spaces/.actions/query-view",)"
           R"("args":{"view":"photos","limit":2000}})" +
           std::string(more) + "}}]}";
}

class MapStudiosWindow : public DaemonSuite {
protected:
    // Shared by the whole suite, because the daemon started once in SetUpTestSuite is pointed at
    // this folder.
    static inline test_support::TempDir* fixtures = nullptr;
    // Owned by the fixture: TearDown deletes it, so a test that deletes it earlier must set it
    // back to nullptr.
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    static void SetUpTestSuite() {
        fixtures = new test_support::TempDir();
        // The id must be one letter and one digit: the digit completes the day, so "p3" gives
        // 2024-05-13T10:00:00.
        auto photo = [](std::string id, std::string city, std::string country, double lat,
                        double lng, std::string camera) {
            return R"({"id":")" + id + R"(","city":")" + city + R"(","country":")" + country +
                   R"(","gpsLat":)" + std::to_string(lat) + R"(,"gpsLng":)" + std::to_string(lng) +
                   R"(,"cameraModel":")" + camera + R"(","lensSummary":"35mm",)" +
                   R"("capturedAt":"2024-05-1)" + id.substr(1) + R"(T10:00:00"})";
        };
        // Two photos share the city name Paris in different countries, and the satellite test
        // expects them under one marker, "Paris (2)". Changing the rows also changes the marker
        // counts and the total that open_studio waits for.
        write_file(fixtures->path() / "views" / "default" / "photos.json",
                   "[" + photo("p1", "Paris", "France", 48.8566, 2.3522, "Leica Q2") + "," +
                       photo("p2", "Paris", "United States", 33.6609, -95.5555, "Leica Q2") + "," +
                       photo("p3", "Lyon", "France", 45.764, 4.8357, "iPhone 12") + "," +
                       photo("p4", "Nice", "France", 43.7102, 7.262, "Sony A7 IV") + "]");
        start_daemon({"--fixtures", fixtures->path().string()}, Access::Open,
                     "map-studios-control");
    }
    static void TearDownTestSuite() {
        // The base teardown goes first, so the folder handed to the daemon is removed only
        // afterwards.
        DaemonSuite::TearDownTestSuite();
        delete fixtures;
        fixtures = nullptr;
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
    }
    void TearDown() override {
        // The window goes before the base class tears down its part; deleting nullptr is harmless
        // when a test has already closed it.
        delete window;
        DaemonSuite::TearDown();
    }
    void open_studio(std::string_view variant, std::string_view more = "") {
        // The app has to be on disk before the window that shows it is opened.
        write_app({{"home", studio_page(variant, more)}});
        std::tie(window, page) =
            open_real_window("vop-ir:map-studios", port(), WindowBounds{60, 40, 1200, 820});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(page, nullptr);
        // Four is the number of fixture photos. Waiting for them keeps the tests from judging a
        // studio drawn before its data came.
        ASSERT_TRUE(pump_until(executor, [&] {
            return ostrivel_studios::load_photo_corpus(*page->store()).size() == 4;
        }));
    }
    // The island of the studio node, once the page window placed a shown web view for it.
    const page_window::IslandWebView* studio_island() const {
        // An entry without a view does not count as an island yet. Callers only compare the result
        // with nullptr.
        for (const auto& [key, island] : page->islands().web_views())
            if (key.find("::studio::") != std::string::npos && island.view) return &island;
        return nullptr;
    }
    // Collects the islands afresh from the store instead of asking the web view, so the markers
    // can be read as plain text; no studio island gives an empty string.
    std::string island_document() const {
        for (const auto& island :
             page->store()->collect_active_webview_islands(renderer::page_theme(*page->store())))
            if (island.key.find("::studio::") != std::string::npos) return island.content.text;
        return {};
    }
    bool drawn(std::string_view id) const {
        return ui::find(window->surface().root(), id).has_value();
    }
    // The picture is for a person to look at: only an empty grab fails the test, and an earlier
    // file of the same name is replaced.
    void keep_picture(std::string_view variant) {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        EXPECT_FALSE(shot.isNull());
        shot.save(QString::fromStdString("map_studio_" + std::string(variant) + ".png"));
    }
};

TEST_F(MapStudiosWindow, SatelliteModeGetsTheIslandWithMarkersAndTheGlobeDropsIt) {
    open_studio("places-hero");
    // Wait for the first place to be drawn before checking for no island; on a page not drawn yet
    // that check would prove nothing.
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("places-hot-studio-0"); }));
    EXPECT_EQ(studio_island(), nullptr) << "the globe is drawn natively";

    click_element(executor, *window, "places-mode-studio-satellite");
    ASSERT_TRUE(pump_until(executor, [&] { return studio_island() != nullptr; }));
    // Photos p1 and p2 make "Paris (2)" and p3 alone makes "Lyon (1)". The raw strings need the j
    // delimiter because the label itself contains )" and would end a plain one.
    const std::string doc = island_document();
    EXPECT_NE(doc.find(R"j("label":"Paris (2)")j"), std::string::npos);
    EXPECT_NE(doc.find(R"j("label":"Lyon (1)")j"), std::string::npos);
    keep_picture("places-hero-satellite");

    click_element(executor, *window, "places-mode-studio-globe");
    // Both halves must hold at the same moment: the web view is gone and the native globe is back.
    ASSERT_TRUE(pump_until(executor,
                           [&] { return studio_island() == nullptr && drawn("globe-vp-studio"); }));
    EXPECT_EQ(island_document(), "");
    keep_picture("places-hero");
}

TEST_F(MapStudiosWindow, EveryStudioDraws) {
    struct Case {
        std::string variant, more, drawn;
    };
    for (const auto& c : std::vector<Case>{
             {"geo-footprint",
              R"(,"lat":"48.85","lng":"2.35","country":"France","city":"Paris","venue":"Louvre")",
              "geo-hor-studio-walk"},
             {"camera-forensics", "", "cam-unit-studio-2"},
             {"privacy-guardrails", "", "priv-rule-studio-3"},
         }) {
        SCOPED_TRACE(c.variant);
        open_studio(c.variant, c.more);
        EXPECT_TRUE(pump_until(executor, [&] { return drawn(c.drawn); }));
        keep_picture(c.variant);
        // Close this window before open_studio overwrites the pointer, and clear it so that
        // TearDown does not delete it a second time.
        delete window;
        window = nullptr;
    }
}

// The impression panel's marks go through the page window's prop overrides and come back on the
// next frame: analysis adds the tag chips, the plaque and safe-share marks their card and pill.
TEST_F(MapStudiosWindow, TheImpressionPanelMarksItsPhotoThroughTheWindow) {
    open_studio("local-ai-impression",
                R"(,"targetPath":"/photos/p1.jpg","fileName":"p1.jpg","place":"Louvre",)"
                R"("city":"Paris","country":"France","camera":"Leica Q2","lens":"28mm f/1.7")");
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("ai-run-studio"); }));
    // No chip may exist before the analysis, so the chips found later come from the clicks.
    EXPECT_FALSE(drawn("ai-tag-studio-0"));
    for (const char* button : {"ai-run-studio", "ai-ocr-studio", "ai-safe-studio"})
        click_element(executor, *window, button);
    // Gives an empty string while the element is missing, so it can be polled before the element
    // is drawn.
    const auto text_of = [&](std::string_view id) {
        const auto found = ui::find(window->surface().root(), id);
        return found ? found->text : std::string();
    };
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn("ai-tag-studio-3") && text_of("ai-ocr-studio") == "✓ Plaque OCR";
    }));
    EXPECT_EQ(text_of("ai-tag-studio-2"), "#leica");
    // The overrides are keyed by node id and then by prop name. to_string gives JSON text, which
    // is why the expected path keeps its quotes.
    const auto& overrides = page->store()->node_states().prop_overrides();
    const auto marks = overrides.find("studio");
    ASSERT_NE(marks, overrides.end());
    const auto* safe = marks->second.find("__safe_share_path");
    ASSERT_NE(safe, nullptr);
    EXPECT_EQ(safe->to_string(), R"("/photos/p1.jpg")");
    keep_picture("local-ai-impression");
}

}  // namespace
}  // namespace page_window_tests
