/*
 * Renders small SVG documents from raw text and from data URIs, and checks their sizes, sampled
 * pixels and refusals. The bitmap is twice the document's size until a width cap applies, so pixel
 * coordinates are in the doubled scale. The raw form returns the intrinsic size beside the image,
 * while the data URI form returns a result whose image must be checked as well before it is used.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include "ui/image.hpp"
#include "vop_engine/markdown/svg_image.hpp"

namespace {

std::string square(int w, int h, const char* fill = "red") {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) + "' height='" +
           std::to_string(h) + "'><rect width='100%' height='100%' fill='" + fill + "'/></svg>";
}

QColor pixel(const ui::ImageRef& image, int x, int y) {
    return image->qimage().pixelColor(x, y);
}

TEST(SvgImage, RawSvgScalesUnderTheCap) {
    struct Row {
        std::string svg;
        float iw, ih;
        int rw, rh;
    };
    // Doubling 1000 by 400 would pass the width cap of 1600, so the scale drops to 1.6 and the
    // height becomes 640. The last row has no width or height and takes its size from the viewBox;
    // the blanks around it do no harm.
    const Row rows[] = {
        {square(100, 50), 100, 50, 200, 100},       // doubled
        {square(1000, 400), 1000, 400, 1600, 640},  // capped by the width
        {"  <svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 30 60'/>\n", 30, 60, 60, 120},
    };
    for (const auto& row : rows) {
        auto r = markdown::render_svg_raw(row.svg);
        ASSERT_TRUE(r) << row.svg;
        EXPECT_EQ(r->intrinsic, (ui::Size{row.iw, row.ih}));
        EXPECT_EQ(r->image->qimage().width(), row.rw);
        EXPECT_EQ(r->image->qimage().height(), row.rh);
    }
    EXPECT_EQ(pixel(markdown::render_svg_raw(square(10, 10))->image, 5, 5), QColor(Qt::red));
}

TEST(SvgImage, RefusesWhatIsNotSvg) {
    EXPECT_FALSE(markdown::render_svg_raw("<sv"));
    // An svg element inside another root does not count.
    EXPECT_FALSE(markdown::render_svg_raw("<html><svg/></html>"));
    EXPECT_FALSE(markdown::render_svg_raw("<svg this is not xml"));
    EXPECT_FALSE(markdown::render_svg_raw("<svg>" + std::string(70000, ' ') + "</svg>"));
    EXPECT_FALSE(markdown::render_svg_data_uri("data:image/png;base64,AAAA"));
    // Without a comma there is no payload to decode.
    EXPECT_FALSE(markdown::render_svg_data_uri("data:image/svg+xml"));
    EXPECT_FALSE(markdown::render_svg_data_uri("data:image/svg+xml;base64,!!!not base64!!!"));
}

TEST(SvgImage, DataUris) {
    auto svg = square(8, 8, "blue");
    auto b64 = QByteArray::fromStdString(svg).toBase64().toStdString();
    auto percent = QByteArray::fromStdString(svg).toPercentEncoding().toStdString();
    // The second form has blanks at both ends and a charset parameter, and must still give the
    // same picture as the base64 one.
    for (const auto& uri : {"data:image/svg+xml;base64," + b64,
                            " data:image/svg+xml;charset=utf-8," + percent + " "}) {
        auto image = markdown::render_svg_data_uri(uri);
        ASSERT_TRUE(image && *image) << uri;
        // The 8 px square is doubled to 16, which puts its centre at 8, 8.
        EXPECT_EQ((*image)->qimage().width(), 16);
        EXPECT_EQ(pixel(*image, 8, 8), QColor(Qt::blue));
    }
}

// Page SVG never loads what lies outside the document: a local file behind an image href stays
// blank.
TEST(SvgImage, ExternalReferencesAreNotLoaded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    auto path = dir.filePath("red.png");
    // The file must really exist; otherwise a blank result would not show that the reference was
    // ignored.
    ASSERT_TRUE(red.save(path));
    auto url = QUrl::fromLocalFile(path).toString().toStdString();
    // The same kind of reference as a file URL, a bare path and a web address.
    for (const auto& href : {url, path.toStdString(), std::string("https://example.com/red.png")}) {
        std::string svg =
            "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
            "width='4' height='4'><image width='4' height='4' xlink:href='" +
            href + "'/></svg>";
        auto uri =
            "data:image/svg+xml;base64," + QByteArray::fromStdString(svg).toBase64().toStdString();
        auto image = markdown::render_svg_data_uri(uri);
        ASSERT_TRUE(image && *image) << href;
        // The document itself still renders, to 8 by 8 pixels, and its centre stays fully
        // transparent where the red picture would be.
        EXPECT_EQ(pixel(*image, 4, 4).alpha(), 0) << href;
    }
}

}  // namespace
