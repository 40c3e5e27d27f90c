// The shared image caches are bounded by the bytes their pixels hold as well as by entries: a run
// of large pictures pushes the oldest out and keeps the newest, and one picture over the bound is
// drawn but never kept.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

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

}  // namespace
