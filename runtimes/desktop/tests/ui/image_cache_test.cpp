// The shared image caches are bounded by the bytes their pixels hold as well as by entries: a run
// of large pictures pushes the oldest out and keeps the newest, and one picture over the bound is
// drawn but never kept.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <memory>

#include "ui/decode/image_decode.hpp"
#include "ui/image.hpp"

namespace {

// A PNG of the given size whose colour sets it apart from the others, so each has its own digest.
std::string cache_test_png(int width, int height, int shade) {
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(QColor(shade, 255 - shade, 90));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buffer, "PNG"));
    return {data.constData(), std::size_t(data.size())};
}

std::size_t raster_bytes(int side) { return std::size_t(side) * std::size_t(side) * 4; }

TEST(ImageCache, LargePicturesPushOutTheOldestByTheirBytes) {
    constexpr int kSide = 1600;  // ten MB of pixels each
    const std::size_t fit = ui::kMaxCachedImageBytes / raster_bytes(kSide);
    ASSERT_GE(fit, 2u);
    std::vector<std::string> pictures;
    std::vector<ui::ImageRef> first;
    for (std::size_t i = 0; i <= fit; ++i) {
        pictures.push_back(cache_test_png(kSide, kSide, int(i * 7 % 256)));
        auto decoded = ui::decode_image(pictures.back());
        ASSERT_TRUE(decoded) << decoded.error();
        first.push_back(*decoded);
    }
    // One more than fits in bytes, far fewer than the entry bound: the oldest went, the newest
    // stayed.
    EXPECT_NE(ui::decode_image(pictures.front()).value(), first.front());
    EXPECT_EQ(ui::decode_image(pictures.back()).value(), first.back());
}

TEST(ImageCache, APictureOverTheBoundIsDrawnButNotKept) {
    // One row more than the bound holds.
    const int width = 4096;
    const int height = int(ui::kMaxCachedImageBytes / (std::size_t(width) * 4)) + 1;
    ASSERT_LE(height, ui::kMaxRasterSide);
    const std::string huge = cache_test_png(width, height, 3);
    const std::string small = cache_test_png(16, 16, 5);
    auto small_first = ui::decode_image(small);
    ASSERT_TRUE(small_first);
    auto once = ui::decode_image(huge);
    ASSERT_TRUE(once) << once.error();
    EXPECT_EQ((*once)->qimage().height(), height);
    // Not kept, and keeping it pushed nothing else out.
    EXPECT_NE(ui::decode_image(huge).value(), *once);
    EXPECT_EQ(ui::decode_image(small).value(), *small_first);
}

TEST(ImageCache, SvgRastersAreBoundedAlike) {
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="red"/></svg>)";
    constexpr int kSide = 1600;
    const std::size_t fit = ui::kMaxCachedImageBytes / raster_bytes(kSide);
    // The same text at several sizes: each size is an entry of its own.
    auto first = ui::rasterize_svg(svg, kSide, kSide);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(ui::rasterize_svg(svg, kSide, kSide).value(), *first);
    ui::ImageRef last;
    for (std::size_t i = 1; i <= fit; ++i) last = ui::rasterize_svg(svg, kSide, kSide - int(i)).value();
    EXPECT_NE(ui::rasterize_svg(svg, kSide, kSide).value(), *first);
    EXPECT_EQ(ui::rasterize_svg(svg, kSide, kSide - int(fit)).value(), last);
}

// A square SVG of its own colour, so each text has its own digest.
std::string cache_test_svg(int shade) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
           R"(<rect width="10" height="10" fill="rgb()" +
           std::to_string(shade) + ",40,90)\"/></svg>";
}

TEST(ImageCache, AnSvgDrawnAtOtherSizesCountsTheirBytes) {
    auto picture = ui::rasterize_svg(cache_test_svg(201), 100, 100);
    ASSERT_TRUE(picture) << picture.error();
    const std::size_t before = ui::cached_svg_bytes();
    (*picture)->raster_for({200, 200}, 2.0);
    (*picture)->raster_for({300, 300}, 2.0);
    EXPECT_EQ(ui::cached_svg_bytes(), before + raster_bytes(200) + raster_bytes(300));
    EXPECT_EQ((*picture)->held_bytes(), raster_bytes(100) + raster_bytes(200) + raster_bytes(300));
    // A size drawn again is the kept one: nothing more is counted.
    (*picture)->raster_for({200, 200}, 2.0);
    EXPECT_EQ(ui::cached_svg_bytes(), before + raster_bytes(200) + raster_bytes(300));
}

TEST(ImageCache, ManySvgsAtSeveralSizesStayUnderTheBound) {
    // Each picture keeps three more sizes of 4 MB: a dozen of them hold more than twice the
    // bound, though their first rasters are small.
    constexpr int kPictures = 12;
    std::vector<std::weak_ptr<const ui::Image>> drawn;
    for (int i = 0; i < kPictures; ++i) {
        auto picture = ui::rasterize_svg(cache_test_svg(i), 64, 64);
        ASSERT_TRUE(picture) << picture.error();
        for (int side : {1000, 1001, 1002}) (*picture)->raster_for({side, side}, 2.0);
        drawn.push_back(*picture);
    }
    ASSERT_GT(kPictures * 3 * raster_bytes(1000), 2 * ui::kMaxCachedImageBytes);
    // Only the cache holds them now: what is still alive is what it kept.
    std::size_t alive = 0, alive_bytes = 0;
    for (const auto& weak : drawn)
        if (auto picture = weak.lock()) {
            ++alive;
            alive_bytes += picture->held_bytes();
        }
    EXPECT_LE(alive_bytes, ui::kMaxCachedImageBytes);
    EXPECT_LE(ui::cached_svg_bytes(), ui::kMaxCachedImageBytes);
    // The newest stayed.
    EXPECT_FALSE(drawn.back().expired());
    EXPECT_LT(alive, std::size_t(kPictures));
}

}  // namespace
