// A window on a screen of device pixel ratio 2 draws pictures, shadows and text at the screen's
// pixels: each keeps detail that the 1x picture stretched to the same size lacks. Qt reads the
// scale factor once, before its application object, so this suite has its own main.

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "support/skip_report.hpp"
#include "support/test_fonts.hpp"
#include "ui/decode/image_decode.hpp"
#include "ui/image.hpp"
#include "ui/surface/testing.hpp"
#include "ui/surface/window.hpp"

namespace {

constexpr int kScale = 2;
constexpr ui::Size kWindow{300, 100};

// A filled circle whose rim falls between pixels at 1x, drawn into a 40 px box.
constexpr std::string_view kDiscSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)"
    R"(<circle cx="20" cy="20" r="15.3" fill="#000"/></svg>)";

struct Region {
    const char* what;
    QRect logical;  // window coordinates
};

// The picture, a hard-edged shadow (no blur) of a rounded box, and text.
ui::Element scene(ui::ImageRef disc) {
    return ui::div()
        .w(kWindow.width)
        .h(kWindow.height)
        .bg(ui::Color::rgb(0xffffff))
        .child(ui::img(std::move(disc)).absolute().left(10).top(10).w(40).h(40))
        .child(ui::div()
                   .absolute()
                   .left(70)
                   .top(10)
                   .w(50)
                   .h(40)
                   .rounded(14)
                   .bg(ui::Color::rgb(0xffffff))
                   .shadow({ui::Color::rgb(0), 8, 8, 0, 0}))
        .child(ui::text("Il1 Hx")
                   .absolute()
                   .left(150)
                   .top(20)
                   .text_size(17)
                   .text_color(ui::Color::rgb(0)));
}

// How wide the rims of the edges in `area` (device pixels) are: the mean length of the runs of
// partly inked pixels along its rows. Drawn at the screen's pixels an edge has a rim of about one
// pixel; a 1x picture stretched twice as wide has rims of two or more.
double rim_width(const QImage& image, QRect area) {
    int pixels = 0, runs = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool in_run = false;
        for (int x = area.left(); x <= area.right(); ++x) {
            const int ink = 255 - qGray(image.pixel(x, y));
            const bool partial = ink >= 26 && ink < 230;
            if (partial) {
                ++pixels;
                if (!in_run) ++runs;
            }
            in_run = partial;
        }
    }
    return runs == 0 ? 0.0 : double(pixels) / runs;
}

QRect device(QRect logical) {
    return {logical.topLeft() * kScale, logical.size() * kScale};
}

TEST(HiDpiWindow, PicturesShadowsAndTextAreDrawnAtTheScreensPixels) {
    auto disc = ui::rasterize_svg(kDiscSvg, 40, 40);
    ASSERT_TRUE(disc) << disc.error();

    ui::Window w([disc = *disc](ui::Cx&) { return scene(disc); });
    w.resize(int(kWindow.width), int(kWindow.height));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.devicePixelRatio(), kScale) << "the screen is not at the scale this suite sets";
    w.rebuild_now();
    w.repaint();

    // What the X server shows, at its own pixels.
    QImage shown = w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(int(kWindow.width) * kScale, int(kWindow.height) * kScale));
    // The same scene drawn at ratio 1, then stretched to the screen's pixels: smoothly (a picture
    // drawn with smoothing) and pixel by pixel (a shadow drawn without).
    const QImage one = ui::render_offscreen(scene(*disc), kWindow);
    auto stretch = [&](Qt::TransformationMode mode) {
        return one.scaled(shown.size(), Qt::IgnoreAspectRatio, mode)
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage stretched = stretch(Qt::SmoothTransformation);
    const QImage blocky = stretch(Qt::FastTransformation);

    const Region regions[] = {
        {"picture", QRect(8, 8, 44, 44)},
        // The shadow's rounded corner, right of and below its box.
        {"shadow edge", QRect(112, 42, 18, 18)},
        {"text", QRect(148, 16, 70, 30)},
    };
    for (const Region& r : regions) {
        const double sharp = rim_width(shown, device(r.logical));
        const double soft = std::min(rim_width(stretched, device(r.logical)),
                                     rim_width(blocky, device(r.logical)));
        EXPECT_LT(sharp, soft * 0.75) << r.what << ": rims of " << sharp << " px against " << soft
                                      << " px stretched";
    }
    // The ink is where the 1x picture puts it: same places, not merely sharper.
    for (const Region& r : regions) {
        const QRect area = device(r.logical);
        long shown_ink = 0, stretched_ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                shown_ink += 255 - qGray(shown.pixel(x, y));
                stretched_ink += 255 - qGray(stretched.pixel(x, y));
            }
        EXPECT_NEAR(double(shown_ink), double(stretched_ink), 0.1 * double(stretched_ink))
            << r.what;
    }
}

// A picture redrawn for the screen is kept: drawing it again at the same size reuses the raster.
TEST(HiDpiWindow, AVectorPictureKeepsItsRasterPerSize) {
    auto disc = ui::rasterize_svg(kDiscSvg, 40, 40);
    ASSERT_TRUE(disc) << disc.error();
    const QImage first = (*disc)->raster_for(QSize(80, 80), 2.0);
    const QImage again = (*disc)->raster_for(QSize(80, 80), 2.0);
    EXPECT_EQ(first.size(), QSize(80, 80));
    EXPECT_EQ(first.devicePixelRatio(), 2.0);
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ((*disc)->raster_for(QSize(40, 40), 1.0).cacheKey(), (*disc)->qimage().cacheKey());
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no screen; the test list is read where none may be open.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    setenv("QT_SCALE_FACTOR", "2", 1);
    test_support::use_test_fonts();
    QApplication app(argc, argv);
    return test_support::exit_code_with_skips(RUN_ALL_TESTS());
}
