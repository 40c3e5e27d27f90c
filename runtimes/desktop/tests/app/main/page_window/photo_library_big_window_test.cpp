// The photos app's library over 10,000 photos, in a real window under X against the development
// daemon: every photo can be scrolled to in its month section, the last one included, with its
// thumbnail painted, each filter and their switches answer with the right rows painted, and the
// window builds, and fetches the thumbnails of, only the photos near what shows.

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "ui/native.hpp"
#include "ui/scroll.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

constexpr int kLibraryPhotos = 10000;
constexpr QRgb kThumbColour = 0x2f6fb0;

std::string library_photo_id(int i) {
    char id[16];
    std::snprintf(id, sizeof id, "p%05d", i);
    return id;
}

// Every fifth photo is a video.
bool is_video(int i) {
    return i % 5 == 4;
}

// Photo i was taken i / 3 days before the last day of 2025, so the newest comes first; the odd
// ones carry a position.
std::string library_view_json() {
    using namespace std::chrono;
    const sys_days last = year_month_day{year{2025}, December, day{31}};
    std::string out = "[";
    for (int i = 0; i < kLibraryPhotos; ++i) {
        const year_month_day date{last - days{i / 3}};
        char taken[32];
        std::snprintf(taken, sizeof taken, "%04d-%02u-%02uT%02d:00:00Z", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), 20 - i % 3 * 4);
        const std::string id = library_photo_id(i);
        out += i ? "," : "";
        out += R"({"id":")" + id + R"(","fileName":")" + id + R"(.png","relPath":"/thumbs/)" + id +
               R"(.png","thumbUrl":"/thumbs/)" + id + R"(.png","rawUrl":"/thumbs/)" + id +
               R"(.png","capturedAt":")" + taken + R"(","city":"Lisbon","placeLabel":"Alfama",)" +
               R"("mediaKind":")" + (is_video(i) ? "video/mp4" : "photo") +
               R"(","width":4000,"height":3000)" +
               (i % 2 ? R"(,"gpsLat":38.71,"gpsLng":-9.13})" : "}");
    }
    return out + "]";
}

int built_tiles(const ui::Element& e) {
    int n = e.id.starts_with("hox-tpl-sel-library-") ? 1 : 0;
    for (const auto& c : e.children) n += built_tiles(c);
    return n;
}

bool holds_photo(const ui::Element& e, int photo) {
    if (e.id.starts_with("hox-tpl-sel-library-") &&
        e.id.ends_with("-photo-tile-" + library_photo_id(photo)))
        return true;
    return std::ranges::any_of(e.children,
                               [&](const ui::Element& c) { return holds_photo(c, photo); });
}

std::string tile_id(int index, int photo) {
    return "hox-tpl-sel-library-" + std::to_string(index) + "-photo-tile-" +
           library_photo_id(photo);
}

class PhotoLibraryBigWindow : public ShippedAppsSuite {
protected:
    static void SetUpTestSuite() {
        start_daemon({}, Access::Open, true);
        // Thumbnails of 512 px a side: a few hundred of them are more than the window keeps.
        const std::string thumb = solid_png(kThumbColour, 512, 512);
        for (int i = 0; i < kLibraryPhotos; ++i)
            put("/thumbs/" + library_photo_id(i) + ".png", thumb);
        write_file(daemon->root() / ".daemon" / "views" / "default" / "photos.json",
                   library_view_json());
    }

    ShippedApp* app = nullptr;

    void SetUp() override {
        ShippedAppsSuite::SetUp();
        auto [window, page] = open_real_window("vop-ir:big-library", port(),
                                               WindowBounds{40, 40, 1280, 800}, "kel-photos",
                                               "kel-photos");
        ASSERT_TRUE(window && page);
        shipped.push_back({window, page});
        app = &shipped.back();
        ASSERT_TRUE(drawn_soon(*app, tile_id(0, 0)));
        window->raise();
        window->activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
    }

    std::optional<ui::Found> tile(int index, int photo) const {
        return drawn(*app, tile_id(index, photo));
    }
    bool still() const { return !app->window->surface().scrolling().gliding(); }
    // The colour at the middle of a drawn tile: the thumbnail's once it is painted there.
    QRgb middle_of(const ui::Found& found) const {
        const QImage shot = app->window->grab().toImage();
        const ui::Point c = found.bounds.center();
        return shot.pixel(int(c.x), int(c.y)) & 0xffffff;
    }
    // A key with the pointer over the photos.
    void press(const char* key) {
        const ui::Rect photos = drawn(*app, "view-library-main")->bounds;
        const QPoint over = app->window->mapToGlobal(
            QPoint(int(photos.x + 40), int(std::min<float>(photos.y + 200, 700))));
        xdotool(executor, {"mousemove", QString::number(over.x()), QString::number(over.y())});
        xdotool(executor, {"key", key});
    }
    // Thumbnail requests the daemon has answered so far.
    static int thumbnail_requests() {
        return count_logged(
            [](const core::JsonValue& entry) {
                for (const char* key : {"target", "body"})
                    if (const auto* v = entry.find(key);
                        v && v->is_string() && v->as_string().find("/thumbs/") != std::string::npos)
                        return true;
                return false;
            },
            0);
    }
};

TEST_F(PhotoLibraryBigWindow, EndReachesTheLastPhotoPaintedAndHomeComesBack) {
    const ui::Element& root = app->window->surface().root();
    // The first frame builds a few screenfuls of photos in their month sections, not ten
    // thousand, and no note says the rest are missing.
    EXPECT_LT(built_tiles(root), 200);
    EXPECT_FALSE(drawn(*app, "hox-more-library"));
    const std::string text = drawn_text_of(root);
    EXPECT_NE(text.find("December 2025"), std::string::npos);
    EXPECT_NE(text.find("93 photos"), std::string::npos);  // 31 days of three
    const float top = tile(0, 0)->bounds.y;
    ASSERT_TRUE(pump_until(executor, [&] { return middle_of(*tile(0, 0)) == kThumbColour; }));

    // End with the pointer over the photos: the page goes to its end, where the last photo is
    // built and shown whole, its thumbnail painted, the one before it beside it.
    press("End");
    const int last = kLibraryPhotos - 1;
    const auto& stage = *app->window->surface().scroll_handle("ashell-stage-ostrivel-shell");
    // (Notes of the other views may still arrive below the photos and lengthen the page.)
    ASSERT_TRUE(pump_until(executor, [&] {
        return still() && tile(last, last) && tile(last, last)->bounds.y >= 0 &&
               tile(last, last)->bounds.bottom() <= app->window->height();
    })) << built_tiles(app->window->surface().root()) << " built, the page at "
        << stage.offset().y << " of " << stage.max_offset().height;
    EXPECT_GT(stage.offset().y, 400000);  // a page holding every photo
    EXPECT_FLOAT_EQ(tile(last - 1, last - 1)->bounds.y, tile(last, last)->bounds.y);
    EXPECT_LT(built_tiles(app->window->surface().root()), 200);
    EXPECT_FALSE(tile(0, 0));
    ASSERT_TRUE(
        pump_until(executor, [&] { return middle_of(*tile(last, last)) == kThumbColour; }));
    // Only the thumbnails of built photos were asked for: a few screenfuls at each end.
    EXPECT_LT(thumbnail_requests(), 600);

    // Home brings the first photo back where it was.
    press("Home");
    ASSERT_TRUE(pump_until(executor, [&] { return still() && tile(0, 0); }));
    EXPECT_FLOAT_EQ(tile(0, 0)->bounds.y, top);
    EXPECT_FALSE(tile(last, last));
}

TEST_F(PhotoLibraryBigWindow, ThumbnailsScrolledFarAwayGoAndComeBackWhenShown) {
    // Photos of the first screens that no other panel of the page shows.
    constexpr int kFrom = 0, kTo = 30;
    auto kept = [&] {
        return app->page->store()->view_tables().images().with([&](const auto& t) {
            int band = 0;
            for (int i = kFrom; i < kTo; ++i)
                band += t.contains("/thumbs/" + library_photo_id(i) + ".png");
            return std::pair{t.bytes(), band};
        });
    };
    ASSERT_TRUE(pump_until(executor, [&] { return middle_of(*tile(0, 0)) == kThumbColour; }));
    ASSERT_TRUE(pump_until(executor, [&] { return kept().second == kTo - kFrom; }));

    // At the end and a few screens up from it, the thumbnails fetched there pushed most of the
    // first screens' out (the view just left keeps its own for a build or two): what is kept
    // stays under the bound, though more was fetched than it holds.
    press("End");
    const int last = kLibraryPhotos - 1;
    ASSERT_TRUE(pump_until(executor, [&] {
        return still() && tile(last, last) && middle_of(*tile(last, last)) == kThumbColour;
    }));
    // Each Page Up is waited for until the page has moved and stopped: a busy window reads the
    // key after xdotool returns, and presses sent before it did would all land at once.
    const auto& stage = *app->window->surface().scroll_handle("ashell-stage-ostrivel-shell");
    for (int up = 0; up < 12 && kept().second >= (kTo - kFrom) / 2; ++up) {
        const float from = stage.offset().y;
        press("Prior");
        pump_until(executor, [&] { return stage.offset().y < from && still(); });
    }
    ASSERT_TRUE(pump_until(executor, [&] { return kept().second < (kTo - kFrom) / 2; }))
        << kept().first << " bytes kept, " << kept().second << " of the first screens'";
    EXPECT_LE(kept().first, runtime::kMaxStoreImageBytes);

    // Home builds the first photos again, which fetches their thumbnails again and paints them.
    press("Home");
    ASSERT_TRUE(pump_until(executor, [&] {
        return still() && tile(0, 0) && middle_of(*tile(0, 0)) == kThumbColour;
    }));
    ASSERT_TRUE(pump_until(executor, [&] { return kept().second == kTo - kFrom; }));
    EXPECT_LE(kept().first, runtime::kMaxStoreImageBytes);
}

TEST_F(PhotoLibraryBigWindow, AFilterAnswersWithTheRightRows) {
    click(*app, "vop-action-filter-located");
    // Only the photos with a position: the odd ones, still newest first, and all 5,000 reachable.
    ASSERT_TRUE(drawn_soon(*app, tile_id(0, 1)));
    EXPECT_TRUE(tile(1, 3));
    EXPECT_FALSE(drawn(*app, tile_id(0, 0)));
    EXPECT_NE(drawn_text_of(app->window->surface().root()).find("46 photos"), std::string::npos);
    press("End");
    const int last = kLibraryPhotos / 2 - 1;
    ASSERT_TRUE(pump_until(executor, [&] { return still() && tile(last, kLibraryPhotos - 1); }));
    EXPECT_LT(built_tiles(app->window->surface().root()), 200);
}

TEST_F(PhotoLibraryBigWindow, SwitchedFiltersPaintTheirPhotos) {
    struct Case {
        const char* click;
        std::function<bool(int)> shown;
    };
    const std::vector<Case> cases = {
        {"vop-action-filter-videos", is_video},
        {"vop-action-filter-photos", [](int i) { return !is_video(i); }},
        {"vop-action-filter-located", [](int i) { return !is_video(i) && i % 2 == 1; }},
        {"vop-action-filter-videos", [](int i) { return is_video(i) && i % 2 == 1; }},
        {"vop-action-filter-all", [](int i) { return i % 2 == 1; }},
        {"vop-action-filter-anywhere", [](int) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        // The first photos the filter keeps, and how many of December 2025's (its first 93).
        std::vector<int> first;
        int december = 0;
        for (int i = 0; i < kLibraryPhotos; ++i) {
            if (!c.shown(i)) continue;
            if (first.size() < 4) first.push_back(i);
            december += i < 93;
        }
        click(*app, c.click);
        ASSERT_TRUE(drawn_soon(*app, tile_id(0, first[0])));
        // The kept photos fill the first row in their order, each thumbnail painted.
        for (std::size_t k = 0; k < first.size(); ++k) {
            const auto found = tile(int(k), first[k]);
            ASSERT_TRUE(found) << k;
            EXPECT_FLOAT_EQ(found->bounds.y, tile(0, first[0])->bounds.y) << k;
            if (k > 0) { EXPECT_GT(found->bounds.x, tile(int(k) - 1, first[k - 1])->bounds.x); }
            ASSERT_TRUE(pump_until(
                executor, [&] { return middle_of(*tile(int(k), first[k])) == kThumbColour; }));
        }
        // No photo the filter drops is drawn anywhere.
        const ui::Element& root = app->window->surface().root();
        for (int i = 0; i < first.back(); ++i)
            if (!c.shown(i)) { EXPECT_FALSE(holds_photo(root, i)) << i; }
        const std::string header = "December 2025" + std::to_string(december) + " photos · Alfama";
        EXPECT_NE(drawn_text_of(root).find(header), std::string::npos) << header;
        EXPECT_LT(built_tiles(app->window->surface().root()), 200);
    }
}

}  // namespace
}  // namespace page_window_tests
