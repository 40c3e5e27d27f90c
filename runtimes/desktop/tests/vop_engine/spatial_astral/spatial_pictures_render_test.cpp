// The pictures of globes and maps: drawn once, when a frame first shows them, at the pixels their
// box covers, then kept for the frames, rebuilds and hovers that follow; and looking as their
// doubled raster did, scaled down.

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>

#include "ui/image.hpp"
#include "ui/testing.hpp"
#include "vop_engine/markdown/svg_image.hpp"
#include "vop_engine/renderer/widget_fixture.hpp"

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
        const std::size_t before = markdown::svg_rasterisations();
        auto first = surface(draw(c.node), {900, 1000});
        EXPECT_EQ(markdown::svg_rasterisations(), before);  // building and layout draw nothing
        ui::render_offscreen(*first);
        EXPECT_EQ(markdown::svg_rasterisations(), before + 1);
        ui::render_offscreen(*first);
        // The next frame rebuilds the view from the same props, and the pointer moves over it.
        auto next = surface(draw(c.node), {900, 1000});
        ui::render_offscreen(*next);
        ASSERT_TRUE(ui::dispatch_move(*next, c.picture_id));
        ui::render_offscreen(*next);
        EXPECT_EQ(markdown::svg_rasterisations(), before + 1);
    }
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
        const ui::ImageRef& image = box->element->children.at(0).image.image;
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
