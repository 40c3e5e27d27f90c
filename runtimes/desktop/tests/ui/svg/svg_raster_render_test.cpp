#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QPainter>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "ui/image.hpp"
#include "ui/svg/svg_painted.hpp"
#include "ui/svg/svg_raster.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

std::string square(std::string_view w, std::string_view h, const char* fill = "red") {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::string(w) + "' height='" +
           std::string(h) + "'><rect width='100%' height='100%' fill='" + fill + "'/></svg>";
}

std::string square(int w, int h, const char* fill = "red") {
    return square(std::to_string(w), std::to_string(h), fill);
}

QColor pixel(const ui::ImageRef& image, int x, int y) {
    return image->qimage().pixelColor(x, y);
}

std::string base64(std::string_view text) {
    return QByteArray::fromStdString(std::string(text)).toBase64().toStdString();
}

TEST(SvgRaster, ScaleRuleAndCap) {
    struct Row {
        std::string svg;
        float iw, ih;
        int rw, rh;
    };
    const Row rows[] = {
        {square(24, 24), 24, 24, 48, 48},              // doubled
        {square("100", "33.3"), 100, 33.3f, 200, 67},  // rounded up
        {square(4000, 1000), 4000, 1000, 1600, 400},   // capped by the width
        {square(1000, 1000), 1000, 1000, 1600, 1600},
        {square("0.3", "0.3"), 0.3f, 0.3f, 1, 1},
        {"  <svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 30 60'/>\n", 30, 60, 60, 120},
    };
    for (const auto& row : rows) {
        auto r = ui::render_svg_raw(row.svg);
        ASSERT_TRUE(r) << row.svg;
        EXPECT_FLOAT_EQ(r->width, row.iw) << row.svg;
        EXPECT_FLOAT_EQ(r->height, row.ih) << row.svg;
        EXPECT_EQ(r->image->qimage().width(), row.rw) << row.svg;
        EXPECT_EQ(r->image->qimage().height(), row.rh) << row.svg;
    }
    // Anchored at the top-left: drawn red up to 66.6 px, the rest of the last row stays clear.
    auto thin = ui::render_svg_raw(square("100", "33.3"));
    EXPECT_EQ(pixel(thin->image, 5, 5), QColor(Qt::red));
    EXPECT_NEAR(pixel(thin->image, 5, 66).alpha(), 153, 3);  // 0.6 of the pixel covered
    EXPECT_FALSE(
        ui::render_svg_raw("<svg xmlns='http://www.w3.org/2000/svg' width='0' height='5'/>"));
}

TEST(SvgRaster, IntakeOfSvgText) {
    auto& cache = ui::svg_data_cache();
    const auto size = cache.size();
    std::string big = square(4, 4);
    EXPECT_FALSE(ui::render_svg_raw("<sv"));
    EXPECT_FALSE(ui::render_svg_raw("<SVG xmlns='http://www.w3.org/2000/svg'/>"));
    EXPECT_FALSE(ui::render_svg_raw("<html><svg/></html>"));
    std::string over = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><!--";
    std::string exact = over;
    exact.append(65536 - exact.size() - 9, 'x');
    exact += "--></svg>";
    ASSERT_EQ(exact.size(), 65536u);
    over.append(65537 - over.size() - 9, 'x');
    over += "--></svg>";
    EXPECT_FALSE(ui::render_svg_raw(over));
    EXPECT_FALSE(ui::render_svg_data_uri("DATA:image/svg+xml;base64," + base64(square(4, 4))));
    EXPECT_FALSE(ui::render_svg_data_uri("data:image/svg"));
    EXPECT_EQ(cache.size(), size);  // rejected at intake: nothing stored

    EXPECT_TRUE(ui::render_svg_raw(exact));
    EXPECT_TRUE(cache.contains(exact));
    // Trimmed text is the key: white space around it answers from the same entry.
    ASSERT_TRUE(ui::render_svg_raw(big));
    const auto stored = cache.size();
    EXPECT_EQ(ui::render_svg_raw("\n  " + big + "\t\n")->image, ui::render_svg_raw(big)->image);
    EXPECT_EQ(cache.size(), stored);
}

TEST(SvgRaster, FailuresAreStoredAndParsedOnce) {
    auto& cache = ui::svg_data_cache();
    const auto before = cache.stores();
    EXPECT_FALSE(ui::render_svg_raw("<svg this is not xml"));
    EXPECT_FALSE(ui::render_svg_raw("<svg this is not xml"));
    EXPECT_TRUE(cache.contains("<svg this is not xml"));
    // The bare prefix has no comma: accepted, failed and remembered.
    EXPECT_FALSE(ui::render_svg_data_uri("data:image/svg+xml"));
    EXPECT_TRUE(cache.contains("data:image/svg+xml"));
    EXPECT_EQ(cache.stores(), before + 2);
}

TEST(SvgRaster, DisplayP3StopColoursAreDropped) {
    struct Row {
        std::string_view in, out;
    };
    const Row rows[] = {
        {R"x(<stop style="stop-color:#fff;stop-color:color(display-p3 1 0 0);stop-opacity:1"/>)x",
         R"x(<stop style="stop-color:#fff;stop-opacity:1"/>)x"},
        {R"x(<stop style="stop-color:color(display-p3 1 0 0)"/>)x", R"x(<stop style=""/>)x"},
        {R"x(<stop stop-color="color(display-p3 1 0 0)"/>)x",
         R"x(<stop stop-color="color(display-p3 1 0 0)"/>)x"},
        {R"x(a stop-color:color(display-p3 1 0 0) b)x", "a "},
        {R"x(plain text)x", R"x(plain text)x"},
    };
    for (const auto& row : rows) EXPECT_EQ(ui::drop_display_p3_stops(row.in), row.out) << row.in;

    const std::string gradient =
        "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><linearGradient id='g'>"
        "<stop offset='0' style=\"stop-color:#00f;stop-color:color(display-p3 1 0 "
        "0)\"/></linearGradient>"
        "<rect width='4' height='4' fill='url(#g)'/></svg>";
    auto picture = ui::render_svg_raw(gradient);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixel(picture->image, 2, 2), QColor(Qt::blue));
    EXPECT_TRUE(ui::svg_data_cache().contains(ui::drop_display_p3_stops(gradient)));
}

TEST(SvgRaster, DataUriDecoding) {
    const std::string svg = square(8, 8, "blue");
    std::string url_safe = base64(svg);
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    std::string broken = base64(svg);
    broken.insert(10, "\n");
    broken.insert(30, "==");
    struct Row {
        std::string uri;
        std::optional<std::string> decoded;
    };
    const Row rows[] = {
        {"data:image/svg+xml;base64," + base64(svg), svg},
        {"data:image/svg+xml;base64," + url_safe, svg},
        {"data:image/svg+xml;base64," + broken, svg},
        {"data:image/svg+xml;base64,PHN2Zz4!", std::nullopt},
        {"data:image/svg+xml;base64," + base64("\xff\xfe<svg/>"), std::nullopt},
        {"data:image/svg+xml,%3Csvg%3e+%", "<svg>+%"},
        {"data:image/svg+xml,%3", "%3"},
        {"data:image/svg+xml,%zz%41", "%zzA"},
        {"data:image/svg+xml,a%ffb",
         "a\xef\xbf\xbd"
         "b"},
        {"data:image/svg+xml", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::decode_svg_data_uri(row.uri), row.decoded) << row.uri;

    auto percent = QByteArray::fromStdString(svg).toPercentEncoding().toStdString();
    for (const auto& uri : {"data:image/svg+xml;base64," + url_safe,
                            " data:image/svg+xml;charset=utf-8," + percent + " "}) {
        auto picture = ui::render_svg_data_uri(uri);
        ASSERT_TRUE(picture && picture->image) << uri;
        EXPECT_EQ(picture->image->qimage().width(), 16);
        EXPECT_EQ(picture->width, 8);
        EXPECT_EQ(pixel(picture->image, 8, 8), QColor(Qt::blue));
    }
}

// A screen of another pixel ratio gets the picture drawn afresh at its pixels, fitted and anchored
// as the first raster, on the same background.
TEST(SvgRaster, RedrawnAtAScreensPixelsLikeTheFirstRaster) {
    auto thin = ui::render_svg_raw(square("100", "33.3"));
    ASSERT_TRUE(thin);
    const QImage sharp = thin->image->raster_for(QSize(400, 134), 2.0);
    ASSERT_EQ(sharp.size(), QSize(400, 134));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_NEAR(sharp.pixelColor(10, 133).alpha(), 51, 3);  // 33.3 x 4 = 133.2: a fifth covered
    EXPECT_EQ(sharp.pixelColor(399, 0), QColor(Qt::red));
}

// Red on the left half, blue on the right, of a 40 x 10 document.
std::string halves(std::string_view tag) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='10'><!--" +
           std::string(tag) +
           "--><rect width='20' height='10' fill='red'/><rect x='20' width='20' height='10' "
           "fill='blue'/></svg>";
}

TEST(SvgRaster, AStretchedBoxGetsThePictureStretchedAtEveryRatio) {
    // A chart stretched across a wider panel: drawn afresh at the box's own proportions, the
    // picture fills the box as its raster stretched would, instead of keeping its proportions
    // and leaving the right part empty.
    struct Row {
        const char* label;
        std::optional<ui::SvgRaster> picture;
        double ratio;
    };
    const Row rows[] = {
        {"page SVG on a screen scaled 2x", ui::render_svg_raw(halves("page")), 2.0},
        {"generated SVG at ratio 1", ui::render_svg_trusted(halves("generated")), 1.0},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(row.picture) << row.label;
        const QImage wide = row.picture->image->raster_for(QSize(300, 30), row.ratio);
        ASSERT_EQ(wide.size(), QSize(300, 30)) << row.label;
        EXPECT_EQ(wide.pixelColor(10, 15), QColor(Qt::red)) << row.label;
        EXPECT_EQ(wide.pixelColor(140, 29), QColor(Qt::red)) << row.label;
        EXPECT_EQ(wide.pixelColor(160, 0), QColor(Qt::blue)) << row.label;
        EXPECT_EQ(wide.pixelColor(299, 29), QColor(Qt::blue)) << row.label;
    }
}

TEST(SvgRaster, GeneratedPicturesDrawWhenShownAndTheCacheCountsWhatTheyDraw) {
    auto& cache = ui::svg_data_cache();
    const std::size_t draws = ui::svg_rasterisations();
    const std::size_t bytes = cache.bytes();
    auto picture = ui::render_svg_trusted(halves("on demand"));
    ASSERT_TRUE(picture);
    const ui::ImageRef image = picture->image;
    EXPECT_TRUE(image->draws_on_demand());
    EXPECT_FALSE(image->empty());
    EXPECT_EQ(image->natural_size(), (ui::Size{80, 20}));  // the size its raster would have
    EXPECT_EQ(ui::svg_rasterisations(), draws);            // parsed, not drawn
    EXPECT_EQ(cache.bytes(), bytes);

    const QImage shown = image->raster_for(QSize(40, 10), 1.0);
    EXPECT_EQ(shown.size(), QSize(40, 10));
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(ui::svg_rasterisations(), draws + 1);
    EXPECT_EQ(cache.bytes(), bytes + 40 * 10 * 4);
    // The size kept answers the next frames; the raster of its natural size is drawn when
    // asked for.
    EXPECT_EQ(image->raster_for(QSize(40, 10), 1.0).constBits(), shown.constBits());
    EXPECT_EQ(ui::svg_rasterisations(), draws + 1);
    EXPECT_EQ(image->qimage().size(), QSize(80, 20));
    EXPECT_EQ(image->qimage().pixelColor(70, 10), QColor(Qt::blue));
    EXPECT_EQ(ui::svg_rasterisations(), draws + 2);
    EXPECT_EQ(cache.bytes(), bytes + (40 * 10 + 80 * 20) * 4);
    // An entry the cache no longer holds is not counted again.
    cache.store(ui::drop_display_p3_stops(halves("on demand")), std::nullopt);
    const std::size_t after = cache.bytes();
    image->raster_for(QSize(20, 5), 1.0);
    EXPECT_EQ(cache.bytes(), after);
}

TEST(SvgRaster, TransparentBackground) {
    auto picture = ui::render_svg_raw(
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect x='5' width='5' "
        "height='10' fill='red'/></svg>");
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixel(picture->image, 2, 2).alpha(), 0);
    EXPECT_EQ(pixel(picture->image, 15, 2), QColor(Qt::red));
}

// Pictures inside a picture never load: files and URLs behind an image, and data URLs that
// librsvg would decode itself, in <image> and <feImage> alike.
TEST(SvgRaster, ImageReferencesDrawNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    auto path = dir.filePath("red.png");
    ASSERT_TRUE(red.save(path));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    const std::string data_url = "data:image/png;base64," + png.toBase64().toStdString();
    auto url = QUrl::fromLocalFile(path).toString().toStdString();
    const std::string refs[] = {url, path.toStdString(), "https://example.com/red.png", data_url};
    for (const auto& href : refs) {
        for (const char* form :
             {"<image width='4' height='4' xlink:href='%s'/>",
              "<svg:image width='4' height='4' href=\"%s\"/>",
              "<filter id='f'><feImage href='%s' width='4' height='4'/></filter><rect width='4' "
              "height='4' filter='url(#f)'/>"}) {
            std::string body = form;
            body.replace(body.find("%s"), 2, href);
            std::string svg =
                "<svg xmlns='http://www.w3.org/2000/svg' xmlns:svg='http://www.w3.org/2000/svg' "
                "xmlns:xlink='http://www.w3.org/1999/xlink' width='4' height='4'>" +
                body + "</svg>";
            auto raw = ui::render_svg_raw(svg);
            ASSERT_TRUE(raw && raw->image) << svg;
            EXPECT_EQ(pixel(raw->image, 4, 4).alpha(), 0) << svg;
            auto uri = ui::render_svg_data_uri("data:image/svg+xml;base64," + base64(svg));
            ASSERT_TRUE(uri && uri->image) << href;
            EXPECT_EQ(pixel(uri->image, 4, 4).alpha(), 0) << svg;
        }
    }
}

// A picture whose 100 rectangles each carry a wide blur once took 24 s: past the budget of
// filtered pixels it is drawn without its filters, at once; a picture with one blur keeps it.
TEST(SvgRaster, FilterCostIsCappedByArea) {
    auto blurred = [](int rects) {
        std::string svg =
            "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='800'><defs><filter "
            "id='b' x='-50%' y='-50%' width='200%' height='200%'><feGaussianBlur "
            "stdDeviation='60'/></filter></defs>";
        for (int i = 0; i < rects; ++i)
            svg += "<rect x='" + std::to_string(i * 7 % 700) + "' y='" +
                   std::to_string(i * 13 % 700) +
                   "' width='100' height='100' fill='red' filter='url(#b)'/>";
        return svg + "</svg>";
    };
    const auto started = std::chrono::steady_clock::now();
    auto many = ui::render_svg_raw(blurred(100));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(many);
    EXPECT_LT(took, std::chrono::seconds(1));
    // Drawn unfiltered: the first rectangle's edges stay sharp (scaled by 1600 / 800).
    EXPECT_EQ(pixel(many->image, 2, 2).red(), 255);
    EXPECT_EQ(pixel(many->image, 2, 2).alpha(), 255);

    auto one = ui::render_svg_raw(blurred(1));
    ASSERT_TRUE(one);
    // Blurred: the rectangle's corner is soft.
    EXPECT_LT(pixel(one->image, 2, 2).alpha(), 200);
}

TEST(SvgRaster, AFullCacheDropsExactlyOneEntry) {
    auto& cache = ui::svg_data_cache();
    for (int i = 0; cache.size() < ui::SvgRasterCache::kCapacity; ++i)
        cache.store("<svg fill " + std::to_string(i), std::nullopt);
    ASSERT_EQ(cache.size(), 768u);
    const auto fresh = square(3, 5);
    ASSERT_TRUE(ui::render_svg_raw(fresh));
    EXPECT_EQ(cache.size(), 768u);
    EXPECT_TRUE(cache.contains(fresh));
}

}  // namespace

namespace {

// A picture of the given decoded size, a multiple of 4 KiB (its pixels never touched).
std::optional<ui::SvgRaster> picture_of_bytes(std::size_t bytes) {
    QImage image(1024, int(bytes / 4096), QImage::Format_ARGB32_Premultiplied);
    return ui::SvgRaster{std::make_shared<const ui::Image>(std::move(image)), 1, 1};
}

std::size_t raster_bytes(int side) {
    return std::size_t(side) * std::size_t(side) * 4;
}

TEST(SvgRaster, OtherSizesAPictureDrawsCountInTheCache) {
    auto& cache = ui::svg_data_cache();
    const auto svg = square(37, 41, "teal");
    auto picture = ui::render_svg_raw(svg);
    ASSERT_TRUE(picture && picture->image);
    const std::size_t before = cache.bytes();
    picture->image->raster_for({300, 300}, 2.0);
    picture->image->raster_for({500, 500}, 2.0);
    EXPECT_EQ(cache.bytes(), before + raster_bytes(300) + raster_bytes(500));
    // A size drawn again is the kept one: nothing more counts.
    picture->image->raster_for({300, 300}, 2.0);
    EXPECT_EQ(cache.bytes(), before + raster_bytes(300) + raster_bytes(500));
}

TEST(SvgRaster, PicturesDrawnAtLargeSizesStayWithinTheBudget) {
    // Small pictures, each also drawn at three window-sized sizes: together several budgets.
    constexpr int kPictures = 16;
    constexpr int kSide = 1400;
    ASSERT_GT(kPictures * 3 * raster_bytes(kSide), 2 * ui::SvgRasterCache::kByteBudget);
    auto& cache = ui::svg_data_cache();
    std::vector<std::weak_ptr<const ui::Image>> drawn;
    for (int i = 0; i < kPictures; ++i) {
        auto picture = ui::render_svg_raw(square(20 + i, 20, "olive"));
        ASSERT_TRUE(picture && picture->image);
        for (int side : {kSide, kSide + 1, kSide + 2})
            picture->image->raster_for({side, side}, 2.0);
        drawn.push_back(picture->image);
    }
    EXPECT_LE(cache.bytes(), ui::SvgRasterCache::kByteBudget);
    // Only the cache holds them now: what is alive is what it kept, the newest among them.
    std::size_t alive_bytes = 0;
    for (const auto& weak : drawn)
        if (auto picture = weak.lock()) alive_bytes += picture->held_bytes();
    EXPECT_LE(alive_bytes, ui::SvgRasterCache::kByteBudget);
    EXPECT_FALSE(drawn.back().expired());
    EXPECT_TRUE(drawn.front().expired());
}

TEST(SvgRaster, LargePicturesNoWindowHoldsGoOnceIdle) {
    using namespace std::chrono_literals;
    auto now = ui::SvgRasterCache::Clock::time_point{} + 1h;
    ui::SvgRasterCache cache([&] { return now; });
    constexpr std::size_t kLarge = 1024 * 1024;
    constexpr std::size_t kSmall = 64 * 1024;
    cache.store("<svg left", picture_of_bytes(kLarge));
    cache.store("<svg shown", picture_of_bytes(kLarge));
    cache.store("<svg revisited", picture_of_bytes(kLarge));
    cache.store("<svg icon", picture_of_bytes(kSmall));
    cache.store("<svg failed", std::nullopt);
    auto shown = cache.find("<svg shown");  // a window draws it and holds on to it
    ASSERT_TRUE(shown && *shown);

    now += ui::SvgRasterCache::kIdleLifetime - 1s;
    ASSERT_TRUE(cache.find("<svg revisited"));
    EXPECT_EQ(cache.size(), 5u) << "nothing goes before its lifetime is up";

    now += 2s;
    EXPECT_FALSE(cache.find("<svg elsewhere"));
    EXPECT_FALSE(cache.contains("<svg left"));
    EXPECT_TRUE(cache.contains("<svg shown"));
    EXPECT_TRUE(cache.contains("<svg revisited"));
    EXPECT_TRUE(cache.contains("<svg icon"));
    EXPECT_TRUE(cache.contains("<svg failed"));
    EXPECT_EQ(cache.bytes(), 2 * kLarge + kSmall);

    // Once the window lets go, the picture it showed goes as the others did.
    shown.reset();
    now += ui::SvgRasterCache::kIdleLifetime;
    EXPECT_FALSE(cache.find("<svg elsewhere"));
    EXPECT_FALSE(cache.contains("<svg shown"));
    EXPECT_FALSE(cache.contains("<svg revisited"));
    EXPECT_EQ(cache.bytes(), kSmall);
}

// A vector picture drawn on demand whose every drawing is counted: a globe's shapes, a disc on
// a flat ground with an antialiased edge.
struct CountedPicture {
    std::shared_ptr<int> draws = std::make_shared<int>(0);
    ui::ImageRef image;
    explicit CountedPicture(QSize natural) {
        image = std::make_shared<const ui::Image>(natural, [draws = draws](QSize pixels) {
            ++*draws;
            QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(QColor(20, 40, 90));
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(60, 170, 120));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(pixels)).adjusted(4, 4, -4, -4));
            return drawn;
        });
    }
};

TEST(SvgRaster, APackedSizeComesBackPixelForPixelWithoutBeingDrawnAgain) {
    CountedPicture picture(QSize(640, 480));
    const QImage shown = picture.image->raster_for(QSize(480, 360), 1.0);
    const QImage other = picture.image->raster_for(QSize(320, 240), 2.0);
    ASSERT_EQ(*picture.draws, 2);
    const QImage expected_shown = shown.copy(), expected_other = other.copy();
    const std::size_t drawn_bytes = picture.image->held_bytes();
    ASSERT_EQ(drawn_bytes, std::size_t(480 * 360 + 320 * 240) * 4);

    EXPECT_TRUE(picture.image->pack_kept_sizes());
    EXPECT_LT(picture.image->held_bytes(), drawn_bytes / 10);
    EXPECT_FALSE(picture.image->pack_kept_sizes()) << "nothing left to pack";

    const QImage again = picture.image->raster_for(QSize(480, 360), 1.0);
    EXPECT_EQ(*picture.draws, 2);
    EXPECT_EQ(again, expected_shown);
    EXPECT_EQ(again.devicePixelRatio(), 1.0);
    const QImage other_again = picture.image->raster_for(QSize(320, 240), 2.0);
    EXPECT_EQ(*picture.draws, 2);
    EXPECT_EQ(other_again, expected_other);
    EXPECT_EQ(other_again.devicePixelRatio(), 2.0);
    EXPECT_EQ(picture.image->held_bytes(), drawn_bytes);
}

// Pictures no window holds are packed from kPackBytes up (an icon drawn big as well as a page's
// large picture), smaller ones stay drawn; only the large ones still go once idle.
TEST(SvgRaster, PicturesNoWindowHoldsArePackedFromASizeAndOnlyLargeOnesGoOnceIdle) {
    using namespace std::chrono_literals;
    auto now = ui::SvgRasterCache::Clock::time_point{} + 1h;
    ui::SvgRasterCache cache([&] { return now; });
    // Drawn at a size as a window draws it, then held by the cache alone.
    auto kept = [&](const char* key, QSize natural, QSize pixels) {
        CountedPicture p(natural);
        cache.store(key, ui::SvgRaster{p.image, 1, 1});
        p.image->raster_for(pixels, 1.0);
        cache.recount(key, *p.image);
        return p.image.get();
    };
    const ui::Image* left = kept("<svg left", QSize(800, 600), QSize(600, 450));
    const ui::Image* avatar = kept("<svg avatar", QSize(24, 24), QSize(176, 176));
    const ui::Image* icon = kept("<svg icon", QSize(24, 24), QSize(48, 48));
    kept("<svg shown", QSize(800, 600), QSize(600, 450));
    auto window_holds = cache.find("<svg shown");  // the window showing it holds it
    ASSERT_TRUE(window_holds && *window_holds);
    const std::size_t large = std::size_t(600 * 450) * 4, small = std::size_t(48 * 48) * 4,
                      big_icon = std::size_t(176 * 176) * 4;
    ASSERT_GE(big_icon, ui::SvgRasterCache::kPackBytes);
    ASSERT_LT(big_icon, ui::SvgRasterCache::kIdleDropBytes);
    ASSERT_EQ(cache.bytes(), 2 * large + big_icon + small);

    cache.pack_unheld();
    EXPECT_LT(left->held_bytes(), large / 10);
    EXPECT_LT(avatar->held_bytes(), big_icon / 10);
    EXPECT_EQ((*window_holds)->image->held_bytes(), large);
    EXPECT_EQ(icon->held_bytes(), small) << "a small picture stays drawn";
    EXPECT_EQ(cache.bytes(), left->held_bytes() + avatar->held_bytes() + large + small);

    // Packed, the page's picture still goes once idle, as a large one does; the icons stay.
    window_holds.reset();
    now += ui::SvgRasterCache::kIdleLifetime + 2s;
    EXPECT_FALSE(cache.find("<svg elsewhere"));
    EXPECT_FALSE(cache.contains("<svg left"));
    EXPECT_FALSE(cache.contains("<svg shown"));
    EXPECT_TRUE(cache.contains("<svg avatar"));
    EXPECT_TRUE(cache.contains("<svg icon"));
}

// A page's large picture drawn at a ratio-1 screen from its first raster: once the page is left
// and the cache alone holds it, that raster is packed too, and drawing the picture again gives
// the same pixels without drawing the SVG again.
TEST(SvgRaster, AFirstRasterNoWindowHoldsIsPackedAndDrawsTheSameAgain) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"860\" height=\"460\">"
                      "<rect width=\"860\" height=\"460\" fill=\"#f4f1ea\"/>";
    for (int i = 0; i < 12; ++i)
        svg += "<circle cx=\"" + std::to_string(60 + 65 * i) + "\" cy=\"230\" r=\"28\" "
               "fill=\"#3b6ea5\" stroke=\"#1d2b3a\" stroke-width=\"3\"/>";
    svg += "</svg>";
    auto picture = ui::render_svg_raw(svg);
    ASSERT_TRUE(picture && picture->image);
    auto draw = [&] {
        QImage screen(430, 230, QImage::Format_ARGB32_Premultiplied);
        screen.fill(Qt::white);
        QPainter p(&screen);
        ui::draw_picture(p, QRectF(0, 0, 430, 230), *picture->image);
        p.end();
        return screen;
    };
    const QImage shown = draw();
    const std::size_t first = picture->image->held_bytes();
    ASSERT_GE(first, ui::SvgRasterCache::kIdleDropBytes);
    // The cache the page's pictures are kept in.
    ui::SvgRasterCache& cache = ui::svg_data_cache();
    const ui::Image* image = picture->image.get();
    const std::size_t cached = cache.bytes();
    picture.reset();  // the page is left: the cache alone holds it
    const std::size_t drawings = ui::svg_rasterisations();

    cache.pack_unheld();
    EXPECT_LT(image->held_bytes(), first / 10);
    EXPECT_LE(cache.bytes(), cached - first + image->held_bytes());

    picture = cache.find(svg).value();
    ASSERT_EQ(picture->image.get(), image);
    EXPECT_EQ(draw(), shown);
    EXPECT_EQ(ui::svg_rasterisations(), drawings) << "unpacked, not drawn again";
    EXPECT_EQ(picture->image->held_bytes(), first);
}

TEST(SvgRaster, DecodedPixelsStayWithinBudgetLeastRecentlyUsedFirst) {
    ui::SvgRasterCache cache;
    constexpr std::size_t kQuarter = ui::SvgRasterCache::kByteBudget / 4;
    for (int i = 0; i < 4; ++i)
        cache.store("<svg " + std::to_string(i), picture_of_bytes(kQuarter));
    EXPECT_EQ(cache.bytes(), ui::SvgRasterCache::kByteBudget);
    ASSERT_TRUE(cache.find("<svg 0"));  // used again: now the most recent
    cache.store("<svg 4", picture_of_bytes(kQuarter));
    EXPECT_EQ(cache.bytes(), ui::SvgRasterCache::kByteBudget);
    EXPECT_TRUE(cache.contains("<svg 0"));
    EXPECT_FALSE(cache.contains("<svg 1"));
    // Failures hold no pixels and count only against the entry limit.
    cache.store("<svg failed", std::nullopt);
    EXPECT_EQ(cache.size(), 5u);
    // A bigger picture drops as many old ones as it needs.
    cache.store("<svg big", picture_of_bytes(kQuarter * 2 + kQuarter / 3 / 4096 * 4096));
    EXPECT_LE(cache.bytes(), ui::SvgRasterCache::kByteBudget);
    EXPECT_TRUE(cache.contains("<svg big"));
    EXPECT_FALSE(cache.contains("<svg 2"));
    EXPECT_FALSE(cache.contains("<svg 3"));
}

TEST(SvgRaster, TheDrawnTextsAreThePicturesDrawnWhenMadeMostRecentFirstWithinTheirBound) {
    const std::string older = square(11, 7, "#102030");
    const std::string generated = square(12, 7, "#102031");
    const std::string newer = square(13, 7, "#102032");
    ASSERT_TRUE(ui::render_svg_raw(older));
    ASSERT_TRUE(ui::render_svg_trusted(generated));
    ASSERT_TRUE(ui::render_svg_raw(newer));
    auto ours = [&](std::size_t bound) {
        std::vector<std::string> out;
        for (auto& text : ui::svg_data_cache().drawn_texts(bound))
            if (text == older || text == generated || text == newer) out.push_back(text);
        return out;
    };
    // A picture drawn only when shown is left out: drawing it ahead would make a raster of it.
    EXPECT_EQ(ours(1 << 20), (std::vector<std::string>{newer, older}));
    ASSERT_TRUE(ui::render_svg_raw(older));  // used again: the most recent now
    EXPECT_EQ(ours(1 << 20), (std::vector<std::string>{older, newer}));
    // No text beyond the bound, and none cut short.
    EXPECT_EQ(ours(older.size()), (std::vector<std::string>{older}));
    EXPECT_TRUE(ours(older.size() - 1).empty());
}

// A picture drawn for the cache lives for the session, and Qt keeps the engine that painted an
// image, with its outline buffers grown to the longest path it filled, for as long as the image.
TEST(SvgRaster, ADrawnPictureHoldsNoPainterScratch) {
#ifndef __GLIBC__
    GTEST_SKIP() << "reads the C library's count of bytes in use";
#else
    // A coastline's worth of points in one shape.
    std::string d = "M0 50";
    for (int i = 0; i < 20000; ++i)
        d += " L" + std::to_string(i % 100) + " " + std::to_string((i * 37) % 100);
    const auto svg = ui::PaintedSvg::read(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><path d='" + d +
        " Z' fill='black'/></svg>");
    ASSERT_TRUE(svg);
    QImage picture(256, 256, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    const auto in_use = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;  // the heap's blocks and those mapped on their own
    };
    const std::size_t before = in_use();
    svg->draw(picture, 1, 1, QRectF(0, 0, 256, 256));
    const std::size_t after = in_use();
    EXPECT_LT(after - std::min(after, before), std::size_t(64 * 1024))
        << "the picture kept " << after - before << " bytes besides its pixels";
    EXPECT_NE(picture.pixelColor(128, 128), QColor(Qt::white)) << "nothing was drawn";
#endif
}

}  // namespace
