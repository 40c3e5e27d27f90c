// The photo lightbox over an explorer list of the page: texts, zoom, steps, filmstrip, stage
// image and its size.

#include <gtest/gtest.h>

#include <QImage>

#include <set>
#include <string>
#include <vector>

#include "render/renderer/render_fixture.hpp"
#include "ui/image.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/explorer/lightbox.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::Call;
using render_tests::find_element;
using render_tests::find_text;
using render_tests::json;
using render_tests::StoreWorld;

// The overlay finds its photos through "source", which holds the list node's id, so the ids
// "photos" and "viewer" here reappear in the expected host calls and element ids below.
constexpr const char* kPhotoApp = R"({
  "manifest": {"defaultPage": "home", "pages": {"home": {"tree": "home.json"}}},
  "pages": {"home": {"id": "home-root", "type": "view", "children": [
    {"id": "photos", "type": "hox-list", "src": "/p", "props": {"layout": "grid"},
     "events": {"select": {"target": "viewer", "set": {"selectedName": "$args.item.name"}}}},
    {"id": "viewer", "type": "overlay", "props": {"mode": "lightbox", "source": "photos"}}]}}
})";

// Draws the overlay straight through its renderer, without a window, and records what clicks and
// keys ask of the host. The order of the members matters: theme is read from the store inside w,
// so w has to be built first, and surface comes last so that it is destroyed before the world it
// was drawn from.
class Lightbox : public ::testing::Test {
protected:
    StoreWorld w{kPhotoApp};
    VopTheme theme = renderer::page_theme(*w.store);
    std::unique_ptr<ui::Surface> surface;

    const VopJsonNode& viewer() { return *w.store->find_node_by_id("viewer"); }
    // Fills the list with n entries named by index: for i = 2 the id is "p2", the path "/p/p2" and
    // the thumbnail "/t/p2". A second call replaces the listing, which the wrap test uses to go
    // from five photos to one.
    void photos(int n) {
        std::vector<HoxEntry> entries;
        for (int i = 0; i < n; ++i)
            entries.push_back({"p" + std::to_string(i), "/p/p" + std::to_string(i),
                               json(R"({"thumbUrl":"/t/p)" + std::to_string(i) + "\"}").as_object(),
                               std::nullopt});
        w.store->file_cache().receive_listing("/p", std::move(entries));
    }
    // Puts an 8 × 8 raster under the key. The size lives in a table of its own and may differ from
    // the raster; with nullopt that table stays untouched, so the renderer has nothing recorded to
    // go by.
    void put_image(const std::string& key,
                   std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
        auto ref = std::make_shared<ui::Image>(QImage(8, 8, QImage::Format_RGB32));
        w.store->view_tables().images().with([&](auto& t) { t.insert_or_assign(key, ref); });
        if (size) w.store->view_tables().image_sizes().with([&](auto& t) { t[key] = *size; });
    }
    // Lays the overlay out at 1440 × 900 and keeps it in surface. The returned root belongs to
    // that surface, so the next draw ends the life of this reference and of element pointers found
    // through it.
    const ui::Element& draw(std::string_view state_json = "{}",
                            std::string_view scope_json = "{}") {
        auto state = json(state_json).as_object();
        // The state has to be in the store before the renderer runs, because effective_state is
        // read from there a few lines down.
        store_tests::replace_state(*w.store, "viewer", state);
        auto scope = json(scope_json).as_object();
        // State keys are laid over the scope, so where both name a key the state's value wins.
        for (const auto& [k, v] : state) scope.insert_or_assign(k, v);
        auto e = renderer::lightbox_overlay_renderer()(viewer(), *w.store, theme, scope,
                                                       w.store->effective_state(viewer()), w.cx());
        surface = render_tests::lay_out(std::move(e), {1440, 900});
        // Calls made while drawing are dropped, so a test sees those caused by its own clicks and
        // keys.
        w.host->calls.clear();
        return surface->root();
    }
    std::optional<ui::Found> find(std::string_view id) { return ui::find(surface->root(), id); }
    // Returns the calls of this one click. The check is that the click was dispatched to the
    // element, which is separate from whether it asked anything of the host: the stage takes a
    // click and yields an empty list.
    std::vector<Call> click(std::string_view id) {
        w.host->calls.clear();
        EXPECT_TRUE(ui::dispatch_click(*surface, id)) << id;
        return w.host->calls;
    }
    // Looks for an element with a loaded image, whichever it is. Filmstrip thumbnails carry images
    // too, so the tests call this in draws without a strip. It is null while nothing is loaded,
    // hence the assertions before its use.
    const ui::Element* stage_image() {
        return find_element(surface->root(),
                            [](const ui::Element& e) { return e.image().image != nullptr; });
    }

    void SetUp() override { app_modules::register_all_renderers(); }
};

// No listing has been received here, so the counter falls back to one of one and the title to
// "Photo". Filmstrip mode is asked for, yet with no entries there is no strip and there are no
// step buttons.
TEST_F(Lightbox, WithoutAListItShowsOneOfOneAndAPlaceholder) {
    auto& root = draw(R"({"__viewer_mode":"filmstrip"})");
    EXPECT_EQ(root.id, "overlay-lightbox-viewer");
    EXPECT_EQ(root.style.deferred_priority, 30);
    EXPECT_TRUE(root.style.occlude);
    EXPECT_TRUE(find_text(root, "1 / 1"));
    EXPECT_TRUE(find_text(root, "Photo"));
    EXPECT_FALSE(find("lb-prev-viewer"));
    EXPECT_FALSE(find("lb-next-viewer"));
    EXPECT_FALSE(find("lb-strip-viewer"));
    const ui::Element* stage = find("lb-stage-viewer")->element;
    ASSERT_EQ(stage->children.size(), 3u);
    // The first and last children are empty 44 × 44 boxes in place of the step buttons, so the
    // photo between them keeps its position whether or not there is a list.
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(stage->children[i].style.width, ui::Length::px(44));
        EXPECT_EQ(stage->children[i].style.height, ui::Length::px(44));
        EXPECT_TRUE(stage->children[i].children.empty());
    }
    EXPECT_TRUE(find("overlay-lightbox-viewer")->bounds.width == 1440);
}

// Zoom is held to 100 to 300 percent, and the buttons write the next value rather than a
// difference. The clamp applies to the stored value before stepping and to the result after it.
TEST_F(Lightbox, ZoomReadsClampedAndStepsBy25) {
    struct Case {
        std::string zoom;
        std::string shown;
        std::string in, out;
    };
    // From 1000 the shown value is 300, zooming in stays at 300 and zooming out gives 275. From
    // 110, out would be 85 and is raised to 100. A string, a negative number and a fraction do not
    // count as a zoom and read as 100.
    for (const auto& c : std::vector<Case>{{"50", "100%", "125", "100"},
                                           {"1000", "300%", "300", "275"},
                                           {"110", "110%", "135", "100"},
                                           {"\"150\"", "100%", "125", "100"},
                                           {"-20", "100%", "125", "100"},
                                           {"150.5", "100%", "125", "100"}}) {
        SCOPED_TRACE(c.zoom);
        // The zoom is spliced in as raw JSON, which is how the quoted "150" reaches the renderer
        // as a string and not as a number.
        auto& root = draw(R"({"__zoom_pct":)" + c.zoom + "}");
        EXPECT_TRUE(find_text(root, c.shown));
        EXPECT_EQ(click("lb-zoom-in-viewer"),
                  (std::vector<Call>{{"vop_set_node_state", {"viewer", "__zoom_pct", c.in}}}));
        EXPECT_EQ(click("lb-zoom-out-viewer"),
                  (std::vector<Call>{{"vop_set_node_state", {"viewer", "__zoom_pct", c.out}}}));
    }
}

TEST_F(Lightbox, StepsWrapAtBothEnds) {
    photos(5);
    struct Case {
        std::optional<std::string> selected;
        std::string position, prev, next;
    };
    // With five photos, the one before p0 is p4 and the one after p4 is p0. A selected path that
    // is not in the listing, like no selection at all, counts as the first photo, so its
    // neighbours are p4 and p1.
    for (const auto& c : std::vector<Case>{{"/p/p2", "3 / 5", "/p/p1", "/p/p3"},
                                           {"/p/p0", "1 / 5", "/p/p4", "/p/p1"},
                                           {"/p/p4", "5 / 5", "/p/p3", "/p/p0"},
                                           {"/elsewhere", "1 / 5", "/p/p4", "/p/p1"},
                                           {{}, "1 / 5", "/p/p4", "/p/p1"}}) {
        if (c.selected)
            w.store->list_controls().select_item("photos", *c.selected);
        else
            w.store->list_controls().clear_selection("photos");
        auto& root = draw();
        EXPECT_TRUE(find_text(root, c.position)) << c.position;
        EXPECT_EQ(click("lb-prev-viewer"),
                  (std::vector<Call>{{"vop_select_item", {"photos", c.prev}}}));
        EXPECT_EQ(click("lb-next-viewer"),
                  (std::vector<Call>{{"vop_select_item", {"photos", c.next}}}));
    }
    // One photo still gets both buttons, unlike an empty list, and each step wraps round to the
    // photo itself.
    photos(1);
    draw();
    EXPECT_EQ(click("lb-next-viewer"),
              (std::vector<Call>{{"vop_select_item", {"photos", "/p/p0"}}}));
    EXPECT_EQ(click("lb-prev-viewer"),
              (std::vector<Call>{{"vop_select_item", {"photos", "/p/p0"}}}));
}

TEST_F(Lightbox, KeysStepLikeItsButtonsAndEscapeClosesLikeItsCloseButton) {
    photos(5);
    w.store->list_controls().select_item("photos", "/p/p2");
    draw();
    // The viewer takes focus when it opens, on its first control.
    EXPECT_EQ(surface->focused(), "lb-close-viewer");
    struct KeyCase {
        std::string key;
        std::vector<Call> calls;
    };
    // The host records calls without carrying them out, so the selection stays on p2 through the
    // whole loop: "left" after "right" asks for p1, not p2. A key the viewer has no use for, such
    // as "up", makes no call.
    for (const KeyCase& c : std::vector<KeyCase>{
             {"right", {{"vop_select_item", {"photos", "/p/p3"}}}},
             {"left", {{"vop_select_item", {"photos", "/p/p1"}}}},
             {"escape", {{"vop_set_node_state", {"viewer", "open", "false"}}}},
             {"up", {}}}) {
        w.host->calls.clear();
        surface->key_down({c.key, "", {}});
        EXPECT_EQ(w.host->calls, c.calls) << c.key;
    }
    // Enter on a focused step button runs it as a click does.
    surface->set_focus("lb-next-viewer", true);
    w.host->calls.clear();
    surface->key_down({"enter", "", {}});
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_select_item", {"photos", "/p/p3"}}}));
    // Tab stays inside the viewer.
    std::set<std::string> reached;
    // Focus starts on the next button. Twenty presses go round the controls, and reaching the
    // previous button shows that focus really moves instead of resting on one "lb-" element, which
    // the prefix check alone would accept.
    for (int i = 0; i < 20; ++i) {
        surface->key_down({"tab", "", {}});
        reached.insert(surface->focused());
    }
    for (const auto& key : reached) EXPECT_TRUE(key.starts_with("lb-")) << key;
    EXPECT_TRUE(reached.contains("lb-prev-viewer"));
}

// The strip holds the current photo and six to either side: for index 20 that is 14 to 26. The ids
// carry the index in the whole list, not the place within the strip.
TEST_F(Lightbox, FilmstripShowsThirteenAroundTheCurrentPhoto) {
    photos(40);
    // Of the forty thumbnails just this one is loaded, so thumb 15 has an image child while its
    // neighbour 16 is drawn as an empty box.
    put_image("/t/p15", std::nullopt);
    w.store->list_controls().select_item("photos", "/p/p20");
    draw(R"({"__viewer_mode":"filmstrip"})");
    EXPECT_FALSE(find("lb-thumb-viewer-13"));
    EXPECT_TRUE(find("lb-thumb-viewer-14"));
    EXPECT_TRUE(find("lb-thumb-viewer-26"));
    EXPECT_FALSE(find("lb-thumb-viewer-27"));
    EXPECT_EQ(find("lb-thumb-viewer-20")->style->border_color.top, ui::Color::rgb(theme.accent));
    // Photos other than the current one have a border of zero alpha.
    EXPECT_EQ(find("lb-thumb-viewer-19")->style->border_color.top.a, 0);
    EXPECT_TRUE(find("lb-thumb-viewer-15")->element->children.size() == 1u);
    EXPECT_TRUE(find("lb-thumb-viewer-16")->element->children.empty());
    EXPECT_EQ(click("lb-thumb-viewer-14"),
              (std::vector<Call>{{"vop_select_item", {"photos", "/p/p14"}}}));
    // Six before index 3 would start at -3. The window is moved to start at 0 and keeps its
    // thirteen photos, 0 to 12, instead of being cut to 0 to 9.
    w.store->list_controls().select_item("photos", "/p/p3");
    draw(R"({"__viewer_mode":"filmstrip"})");
    EXPECT_TRUE(find("lb-thumb-viewer-0"));
    EXPECT_TRUE(find("lb-thumb-viewer-12"));
    EXPECT_FALSE(find("lb-thumb-viewer-13"));
}

// The expected sizes come from fitting the photo into 1160 × 680 in pure mode, or 1160 × 540
// otherwise, with zoom applied and the limits enforced afterwards.
TEST_F(Lightbox, StageImageSizes) {
    struct Case {
        std::uint32_t w, h;
        bool pure;
        std::uint64_t zoom;
        float width, height;
    };
    // For 20 × 10 the width decides: 1160 / 20 = 58 is below 680 / 10 = 68, giving 1160 × 580.
    // Zoom 300 on a 4000 × 3000 photo stops at 1280 × 980, each side at its own limit. A 1 × 200
    // photo would be 3.4 wide and is held at 48. Without a size, 0 × 0, the box is a 680 square.
    for (const auto& c : std::vector<Case>{{4000, 3000, true, 100, 4000.f * 680 / 3000, 680},
                                           {4000, 3000, true, 300, 1280, 980},
                                           {20, 10, true, 100, 1160, 580},
                                           {160, 120, true, 100, 680.f * 160 / 120, 680},
                                           {1, 200, true, 100, 48, 680},
                                           {4000, 3000, false, 100, 720, 540},
                                           {0, 0, true, 100, 680, 680}}) {
        // This w is the computed width and hides the fixture's world of the same name inside the
        // loop.
        auto [w, h] = renderer::lightbox_image_size(c.w, c.h, c.pure, c.zoom);
        EXPECT_NEAR(w, c.width, 0.05f) << c.w << "x" << c.h << " at " << c.zoom;
        EXPECT_NEAR(h, c.height, 0.05f) << c.w << "x" << c.h << " at " << c.zoom;
    }
}

// The stage image is chosen in order: the raw image if it is loaded, then the thumbnail named in
// the scope, then the thumbnail of the selected entry.
TEST_F(Lightbox, TheThumbnailShowsWhileTheRawImageIsMissing) {
    photos(2);
    put_image("/t/thumb", std::pair<std::uint32_t, std::uint32_t>{400, 300});
    // Nothing is stored under "/r/raw" yet. The thumbnail URL has blanks around it while its table
    // key has none, so the image is found only if the URL is trimmed first.
    draw("{}", R"({"selectedRawUrl":"/r/raw","selectedThumbUrl":" /t/thumb ","selectedName":"Beach",
                  "selectedPlace":"Lisbon"})");
    const auto* image = stage_image();
    ASSERT_TRUE(image);
    // The recorded 400 × 300 sets the ratio, about 906.7 × 680. Going by the 8 × 8 raster would
    // give a square, so the width tells the two sources apart.
    const auto [width, height] = renderer::lightbox_image_size(400, 300, true, 100);
    EXPECT_EQ(image->style.width, ui::Length::px(width));
    EXPECT_EQ(image->style.height, ui::Length::px(height));
    EXPECT_TRUE(find_text(surface->root(), "Beach"));
    EXPECT_TRUE(find_text(surface->root(), "Lisbon"));

    // Loaded without a recorded size, the raw image is sized from its raster as a recorded one.
    put_image("/r/raw", std::nullopt);
    draw(R"({"__zoom_pct":200})", R"({"selectedRawUrl":"/r/raw"})");
    image = stage_image();
    ASSERT_TRUE(image);
    const auto [raw_width, raw_height] = renderer::lightbox_image_size(8, 8, true, 200);
    EXPECT_EQ(image->style.width, ui::Length::px(raw_width));
    EXPECT_EQ(image->style.height, ui::Length::px(raw_height));

    // The entry's own thumbnail when nothing is selected in the scope.
    w.store->list_controls().select_item("photos", "/p/p1");
    // The key is the thumbUrl that photos() gave to p1. The draw after it passes an empty scope,
    // so both picture and title have to come from the selected entry.
    put_image("/t/p1", std::nullopt);
    draw();
    EXPECT_TRUE(stage_image());
    EXPECT_TRUE(find_text(surface->root(), "p1")) << "the entry id names it";
}

// A stage photo has one size whether the page records it or it comes from the decoded raster:
// scaled, up or down, to fit the stage's 1160 × base with its ratio kept, and drawn there.
TEST_F(Lightbox, APhotoHasOneSizeWhereverItsSizeComesFrom) {
    // Unlike put_image, this takes the raster's real dimensions and fills it with one colour,
    // which the pixel check at the end looks for.
    auto put_raster = [&](const std::string& key, int width, int height,
                          std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
        QImage raster(width, height, QImage::Format_RGB32);
        raster.fill(QColor(200, 30, 40));
        w.store->view_tables().images().with([&](auto& t) {
            t.insert_or_assign(key, std::make_shared<ui::Image>(std::move(raster)));
        });
        if (size) w.store->view_tables().image_sizes().with([&](auto& t) { t[key] = *size; });
    };
    // Two rasters of the same dimensions, one with its size recorded and one without, have to end
    // up in the same box.
    put_raster("/r/recorded", 800, 600, std::pair<std::uint32_t, std::uint32_t>{800, 600});
    put_raster("/r/unrecorded", 800, 600, std::nullopt);
    put_raster("/r/big", 2400, 1600, std::nullopt);
    put_image("/r/small", std::nullopt);
    struct Case {
        const char* url;
        const char* state;
        float width, height;
    } cases[] = {
        {"/r/recorded", "{}", 800.f * 680 / 600, 680},       // enlarged to the stage's 680
        {"/r/unrecorded", "{}", 800.f * 680 / 600, 680},     // the same photo, the same box
        {"/r/big", "{}", 1020, 680},                         // 680 / 1600 of the raster
        {"/r/big", R"({"__viewer_mode":"meta"})", 810, 540},  // the 540 of the other modes
        {"/r/small", "{}", 680, 680},                        // 8 × 8, as large as the stage
    };
    for (const auto& c : cases) {
        draw(c.state, std::string(R"({"selectedRawUrl":")") + c.url + "\"}");
        const ui::Element* image = stage_image();
        ASSERT_TRUE(image) << c.url;
        // The laid out size is compared, not the style, so a stage that squeezed its image to make
        // room would fail here even with the right style.
        EXPECT_NEAR(image->layout.size.width, c.width, 0.5f) << c.url << " " << c.state;
        EXPECT_NEAR(image->layout.size.height, c.height, 0.5f) << c.url << " " << c.state;
    }
    // The loop ended on the small image, so the big one is drawn again before the pixel is read.
    draw("{}", R"({"selectedRawUrl":"/r/big"})");
    const auto stage = find("lb-stage-viewer");
    ASSERT_TRUE(stage);
    const QImage shot = ui::render_offscreen(*surface);
    const QPoint centre(int(stage->bounds.x + stage->bounds.width / 2),
                        int(stage->bounds.y + stage->bounds.height / 2));
    EXPECT_EQ(shot.pixelColor(centre), QColor(200, 30, 40)) << "the photo is on the stage";
}

TEST_F(Lightbox, ModesDetailsAndWrites) {
    // A detail made of blanks, like the lens here, is left out along with its label, while one
    // with text is shown as it stands, blanks included: " 200 " is not trimmed.
    auto& root = draw(R"({"__viewer_mode":"meta","__lb_playing":true})",
                      R"({"selectedCamera":"X100","selectedLens":"   ","selectedIso":" 200 "})");
    EXPECT_TRUE(find_text(root, "Camera"));
    EXPECT_TRUE(find_text(root, " 200 "));
    EXPECT_FALSE(find_text(root, "Lens"));
    EXPECT_TRUE(find_text(root, "⏸ Pause"));
    EXPECT_EQ(find("lb-mode-viewer-meta")->style->background, ui::Color::rgb(theme.accent));
    EXPECT_EQ(click("lb-play-viewer"),
              (std::vector<Call>{{"vop_set_node_state", {"viewer", "__lb_playing", "false"}}}));
    EXPECT_EQ(click("lb-close-viewer"),
              (std::vector<Call>{{"vop_set_node_state", {"viewer", "open", "false"}}}));
    // State values are written as JSON text, so a string carries its own quotes inside the
    // argument, while the boolean in the writes above is a bare false.
    EXPECT_EQ(
        click("lb-mode-viewer-filmstrip"),
        (std::vector<Call>{{"vop_set_node_state", {"viewer", "__viewer_mode", "\"filmstrip\""}}}));
    EXPECT_TRUE(click("lb-stage-viewer").empty());

    // This draw replaces the surface that root refers to, so root is not used from here on. An
    // unknown mode highlights none of the three buttons, and because the state is replaced as a
    // whole, the earlier playing flag is gone and the button reads Play again.
    auto& odd = draw(R"({"__viewer_mode":"wide"})");
    for (std::string_view m : {"pure", "meta", "filmstrip"})
        EXPECT_EQ(find("lb-mode-viewer-" + std::string(m))->style->background.a, 0);
    EXPECT_TRUE(find_text(odd, "▶ Play"));
}

}  // namespace

namespace {

// The viewer as the overlay window paints it, kept as lightbox_overlay.png to look at.
TEST_F(Lightbox, PaintsTheBackdropStageAndFilmstrip) {
    photos(8);
    QImage photo(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            photo.setPixelColor(x, y, QColor(40 + x / 3, 120, 200 - y / 2));
    auto ref = std::make_shared<ui::Image>(photo);
    // All eight thumbnail keys share one image. The scope names no image URL, so the stage shows
    // the thumbnail of the selected p3, whose size is recorded next.
    w.store->view_tables().images().with([&](auto& t) {
        for (int i = 0; i < 8; ++i) t.insert_or_assign("/t/p" + std::to_string(i), ref);
    });
    w.store->view_tables().image_sizes().with([&](auto& t) { t["/t/p3"] = {400, 300}; });
    w.store->list_controls().select_item("photos", "/p/p3");
    draw(R"({"__viewer_mode":"filmstrip"})",
         R"({"selectedName":"Harbour","selectedPlace":"Porto"})");
    const QImage shot = ui::render_offscreen(*surface, Qt::black);
    // A relative name, so the picture lands in the directory the test runs in. The result of
    // saving is not checked.
    shot.save(QStringLiteral("lightbox_overlay.png"));
    const auto stage = find("lb-stage-viewer")->bounds;
    // The sample lies 60 pixels in, past the 44 pixel box at the side, and 4 down from the top,
    // where the photo does not reach. The overlay is painted over black, and the tolerance of 2
    // allows for blending.
    EXPECT_NEAR(shot.pixelColor(int(stage.x) + 60, int(stage.y) + 4).blue(), 0x0E, 2)
        << "the dark backdrop";
    const auto thumb = find("lb-thumb-viewer-3")->bounds;
    // One pixel in from the left edge, at half height, falls on the border of the current
    // thumbnail and not on its picture.
    const QColor frame = shot.pixelColor(int(thumb.x) + 1, int(thumb.y + thumb.height / 2));
    EXPECT_EQ(frame, QColor(ui::Color::rgb(theme.accent).r, ui::Color::rgb(theme.accent).g,
                            ui::Color::rgb(theme.accent).b));
}

}  // namespace
