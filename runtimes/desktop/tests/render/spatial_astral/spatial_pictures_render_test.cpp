// The pictures of globes and maps: their text built once per view and their picture drawn once,
// when a frame first shows it, at the pixels its box covers, then kept for the frames, rebuilds
// and hovers that follow; and looking as their doubled raster did, scaled down.

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <set>

#include "ui/image.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/surface/testing.hpp"
#include "render/widgets/widget_fixture.hpp"
#include "render/spatial_astral/globe_view.hpp"
#include "render/spatial_astral/map_view.hpp"
#include "render/spatial_astral/svg_text_memo.hpp"

namespace spatial_tests {
namespace {

struct PictureCase {
    const char* label;
    const char* node;        // a view seen by no other test, so its picture is new here
    const char* picture_id;  // the box holding the picture
    std::uint32_t background;
};

const PictureCase kPictureCases[] = {
    {"globe", R"({"id":"g","type":"globe","props":{"lat":12.25,"lng":-41.5}})", "globe-vp-g",
     0x040914},
    {"day and night map",
     R"({"id":"g","type":"globe","props":{"viewMode":"2D","lat":-7.75,"lng":63.5,"height":280}})",
     "globe-vp-g", 0x040914},
    {"world map",
     R"({"id":"m","type":"map","props":{"zoom":2,"lat":21.5,"lng":61.25,"markers":[{"label":"Lagos","lat":6.45,"lng":3.39}]}})",
     "map-pic-m", 0xdbeafe},
    {"street map",
     R"({"id":"m","type":"map","props":{"zoom":14,"height":300,"tileStyle":"light","lat":34.9858,"lng":135.7599,"markers":[{"label":"Kyoto Station","lat":34.9858,"lng":135.7588}]}})",
     "map-pic-m", 0xdbeafe},
};

class SpatialPictures : public render_tests::WidgetTest {};

TEST_F(SpatialPictures, DrawnOnceWhenFirstShownThenKeptAcrossFramesAndHovers) {
    for (const auto& c : kPictureCases) {
        SCOPED_TRACE(c.label);
        const std::size_t before = ui::svg_rasterisations();
        auto first = surface(draw(c.node), {900, 1000});
        EXPECT_EQ(ui::svg_rasterisations(), before);  // building and layout draw nothing
        ui::render_offscreen(*first);
        EXPECT_EQ(ui::svg_rasterisations(), before + 1);
        ui::render_offscreen(*first);
        // The next frame rebuilds the view from the same props, and the pointer moves over it:
        // neither the text nor the picture is made again.
        const std::size_t texts =
            spatial_astral::globe_svg_memo().builds() + spatial_astral::map_svg_memo().builds();
        auto next = surface(draw(c.node), {900, 1000});
        ui::render_offscreen(*next);
        ASSERT_TRUE(ui::dispatch_move(*next, c.picture_id));
        ui::render_offscreen(*next);
        EXPECT_EQ(ui::svg_rasterisations(), before + 1);
        EXPECT_EQ(
            spatial_astral::globe_svg_memo().builds() + spatial_astral::map_svg_memo().builds(),
            texts);
    }
}

TEST(SpatialSvgKeys, EveryInputTheTextIsBuiltFromChangesTheKey) {
    using spatial_astral::FlightSpec;
    using spatial_astral::GlobeMarker;
    using spatial_astral::GlobeSvgInput;
    struct Globe {
        GlobeSvgInput in;
        std::vector<FlightSpec> flights;
        std::vector<GlobeMarker> markers;
    };
    const Globe base{{false, true, false, "all", 360, 22, 18},
                     {{"KEL7", "LOS", "LHR", "#38bdf8", "FL380", 6.45, 3.39, 51.47, -0.45, 0.5}},
                     {{"Lagos", 6.45, 3.39, "#f472b6"}}};
    std::vector<Globe> globes(15, base);
    globes[1].in.flat = true;
    globes[2].in.day_night = false;
    globes[3].in.shells = true;
    globes[4].in.shell = "leo";
    globes[5].in.height = 300;
    globes[6].in.latitude = 22.5;
    globes[7].in.longitude = 18.5;
    globes[8].flights[0].callsign = "KEL8";
    globes[9].flights[0].altitude = "FL390";
    globes[10].flights[0].progress = 0.75;
    globes[11].flights[0].to_longitude = -0.5;
    globes[12].markers[0].colour = "#2ec8ae";
    globes[13].markers.clear();
    // Texts that run into each other stay apart: "KEL" + "7LOS" is not "KEL7" + "LOS".
    globes[14].flights[0].callsign = "KEL";
    globes[14].flights[0].from_code = "7LOS";
    std::set<std::string> globe_keys;
    for (const auto& g : globes)
        globe_keys.insert(spatial_astral::globe_svg_key(g.in, g.flights, g.markers));
    EXPECT_EQ(globe_keys.size(), globes.size());

    spatial_astral::MapPreview map;
    map.zoom = 2;
    map.lat = 20;
    map.lng = 60;
    map.pins = {{"Lagos", "", "#f59e0b", 6.45, 3.39}};
    std::vector<spatial_astral::MapPreview> maps(8, map);
    maps[1].zoom = 14;
    maps[2].lat = 20.5;
    maps[3].lng = 60.5;
    maps[4].svg_height = 300;
    maps[5].dark = true;
    maps[6].pins[0].label = "Kyoto";
    maps[7].pins[0].color = "#22c55e";
    std::set<std::string> map_keys;
    for (const auto& m : maps) map_keys.insert(spatial_astral::map_svg_key(m));
    EXPECT_EQ(map_keys.size(), maps.size());
    // The island height, variant and tile style reach the text only through the height and the
    // colours, which the key holds.
    auto same_text = map;
    same_text.island_height = 500;
    same_text.tile_style = "light";
    EXPECT_EQ(spatial_astral::build_map_svg(same_text), spatial_astral::build_map_svg(map));
    EXPECT_EQ(spatial_astral::map_svg_key(same_text), spatial_astral::map_svg_key(map));
}

TEST(SpatialSvgKeys, TheMemoKeepsTheLatestTextsAndBuildsEachOnce) {
    spatial_astral::SvgTextMemo memo;
    int calls = 0;
    auto text = [&](std::string key) {
        return memo.get(key, [&] {
            ++calls;
            return "<svg " + key + "/>";
        });
    };
    const auto first = text("a");
    EXPECT_EQ(*first, "<svg a/>");
    EXPECT_EQ(text("a"), first);  // the same text, not a copy
    for (int i = 0; i < int(spatial_astral::SvgTextMemo::kCapacity); ++i)
        text("k" + std::to_string(i));
    EXPECT_EQ(memo.size(), spatial_astral::SvgTextMemo::kCapacity);
    EXPECT_EQ(calls, 1 + int(spatial_astral::SvgTextMemo::kCapacity));
    EXPECT_EQ(*text("a"), "<svg a/>");  // the oldest went and is built again
    EXPECT_EQ(calls, 2 + int(spatial_astral::SvgTextMemo::kCapacity));
    EXPECT_EQ(memo.builds(), std::size_t(calls));
}

// Over the picture's box: the mean difference per channel and the share of pixels off by more
// than a quarter of the range. Drawn at the box's own pixels, the globes and maps differ from their
// scaled-down raster by about a quarter of a level on average and nowhere by that much.
struct Difference {
    double mean = 0, far_share = 0;
};

Difference difference(const QImage& a, const QImage& b) {
    double sum = 0;
    std::size_t far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            const int d[] = {std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                             std::abs(p.blue() - q.blue())};
            sum += d[0] + d[1] + d[2];
            if (std::max({d[0], d[1], d[2]}) > 64) ++far;
        }
    const double n = double(a.width()) * a.height();
    return {sum / (3 * n), double(far) / n};
}

TEST_F(SpatialPictures, LookAsTheirDoubledRasterScaledDown) {
    for (const auto& c : kPictureCases) {
        SCOPED_TRACE(c.label);
        auto s = surface(draw(c.node), {900, 1000});
        const QImage shot = ui::render_offscreen(*s);
        auto box = ui::find(s->root(), c.picture_id);
        ASSERT_TRUE(box);
        ASSERT_EQ(box->element->children.size(), 1u);
        const ui::ImageRef& image = box->element->children.at(0).image().image;
        ASSERT_TRUE(image && image->draws_on_demand());
        const ui::Rect target = ui::fit_rect(image->natural_size(), box->bounds,
                                             ui::ImageFit::Contain);
        const QRect pixels(int(std::lround(target.x)), int(std::lround(target.y)),
                           int(std::lround(target.width)), int(std::lround(target.height)));
        ASSERT_GT(pixels.width(), 100);
        // How the picture was shown before: its doubled raster, smoothly scaled into the box.
        QImage before(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        before.fill(QColor::fromRgb(c.background));
        {
            QPainter p(&before);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(0, 0, pixels.width(), pixels.height()), image->qimage());
        }
        const Difference d = difference(shot.copy(pixels).convertToFormat(before.format()), before);
        EXPECT_LT(d.mean, 1.0);
        EXPECT_LT(d.far_share, 0.002);
    }
}

}  // namespace
}  // namespace spatial_tests
