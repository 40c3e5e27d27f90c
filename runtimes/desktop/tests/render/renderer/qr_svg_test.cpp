/*
 * Checks the SVG text from qr_svg both as a string and as pixels after rasterizing. A drawn code
 * has 4 px per module and an 8 px margin on both sides, so side = 4 × modules + 16, and the tests
 * work back from the width attribute. Empty or overlong text must give nullopt.
 */
#include "render/renderer/qr_svg.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ui/decode/image_decode.hpp"
#include "ui/image.hpp"

namespace {

// Skips the 7 characters up to and including the opening quote and lets stoi stop at the closing
// one; -1 marks a missing width.
int side_of(const std::string& svg) {
    auto pos = svg.find("width=\"");
    return pos == std::string::npos ? -1 : std::stoi(svg.substr(pos + 7));
}

TEST(QrSvg, FourPixelModulesInsideAnEightPixelWhiteMargin) {
    auto svg = renderer::qr_svg("did:pyx:z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK");
    ASSERT_TRUE(svg.has_value());
    const int side = side_of(*svg);
    ASSERT_GT(side, 0);
    EXPECT_EQ((side - 16) % 4, 0);
    const int modules = (side - 16) / 4;
    EXPECT_EQ((modules - 17) % 4, 0) << "a QR code has 4 × version + 17 modules";
    EXPECT_NE(svg->find("crispEdges"), std::string::npos);

    // Rasterized at its own size, so one SVG unit is one pixel and the probes below can use module
    // arithmetic.
    auto image = ui::rasterize_svg(*svg, side, side);
    ASSERT_TRUE(image.has_value()) << image.error();
    const QImage& q = (*image)->qimage();
    auto dark = [&](int x, int y) { return qGray(q.pixel(x, y)) < 128; };
    EXPECT_FALSE(dark(2, 2)) << "margin";
    EXPECT_FALSE(dark(side - 3, side - 3)) << "margin";
    // The top-left finder: a dark ring of 7 modules, a light ring, a dark 3 × 3 centre, then
    // the light separator column.
    EXPECT_TRUE(dark(9, 9));
    // Margin + 4 × module + 1: 13 lies in module 1, 21 in module 3 and 37 in module 7.
    EXPECT_FALSE(dark(8 + 4 + 1, 8 + 4 + 1));
    EXPECT_TRUE(dark(8 + 12 + 1, 8 + 12 + 1));
    EXPECT_FALSE(dark(8 + 28 + 1, 9));
}

TEST(QrSvg, SmallestVersionForShortText) {
    auto svg = renderer::qr_svg("hi");
    ASSERT_TRUE(svg.has_value());
    EXPECT_EQ(side_of(*svg), 21 * 4 + 16);
}

TEST(QrSvg, DocumentLayoutWithOneSquarePerModule) {
    auto svg = renderer::qr_svg("abc");
    ASSERT_TRUE(svg.has_value());
    EXPECT_TRUE(svg->starts_with(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" "
        "viewBox=\"0 0 100 100\" shape-rendering=\"crispEdges\"><rect width=\"100\" "
        "height=\"100\" fill=\"#ffffff\"/><path fill=\"#000000\" d=\"M8 8h4v4h-4zM12 8h4v4h-4z"))
        << *svg;
    EXPECT_TRUE(svg->ends_with("z\"/></svg>"));
    // Version 1 at level M: the finder patterns alone hold 3 × 33 dark modules.
    std::size_t squares = 0;
    for (auto pos = svg->find("h4v4h-4z"); pos != std::string::npos;
         pos = svg->find("h4v4h-4z", pos + 1))
        ++squares;
    // Each finder has 24 ring modules and 9 centre modules, and data modules must add to the 99.
    EXPECT_GT(squares, 99u);
    // A run of h8 would mean two neighbouring modules merged into one shape.
    EXPECT_EQ(svg->find("h8"), std::string::npos);
}

TEST(QrSvg, NothingForEmptyOrOversizedText) {
    EXPECT_EQ(renderer::qr_svg(""), std::nullopt);
    EXPECT_EQ(renderer::qr_svg(std::string(5000, 'x')), std::nullopt);
}

}  // namespace
