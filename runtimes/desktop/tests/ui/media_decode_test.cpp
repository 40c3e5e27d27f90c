// Image bytes to a displayable image with its pixel size, for each supported kind.

#include "ui/decode/media_decode.hpp"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <QBuffer>
#include <QImage>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/test_paths.hpp"
#include "ui/decode/image_decode.hpp"
#include "ui/image.hpp"

namespace {

// A failed save is recorded as a test failure but does not stop the function, which then returns
// whatever bytes were written.
std::string encode(const QImage& img, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buffer, format)) << format;
    return {data.constData(), std::size_t(data.size())};
}

QImage solid(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    return img;
}

// Gives a HEIC file of the asked size, or an empty string when the encoder, the image or the
// encoding is not to be had. Callers must check for empty before using the bytes.
std::string heic(int w, int h) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    std::string out;
    // The && matters: the image is created only once an encoder was found, and a pointer whose
    // step did not run stays null, which the releases at the end test for.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code ==
            heif_error_Ok &&
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
            heif_error_Ok) {
        heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
        // A row in the plane may be padded beyond its w * 3 bytes, so rows are addressed by the
        // stride libheif reports and not by the width.
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // x counts bytes, three to a pixel, not pixels. The mask wraps the gradient into one byte:
        // x = 300, y = 10 gives 310 & 0xff = 54.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x) plane[y * stride + x] = std::uint8_t((x + y) & 0xff);
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code ==
            heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            // libheif takes a plain C function pointer, so the lambda can capture nothing; the
            // output string arrives through the user pointer, which is the &out passed to
            // heif_context_write. Appending keeps the result whole even if the data comes in
            // several calls.
            writer.write = [](heif_context*, const void* data, size_t size, void* user) {
                static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            heif_context_write(ctx, &writer, &out);
        }
    }
    // Reached on success and failure alike, so what was obtained is released on each path, with
    // the context freed last.
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out;
}

using Size = std::optional<runtime::PixelSize>;

// A one-pixel GIF whose logical screen is 37 x 21 (Qt writes no GIF).
std::string gif_37x21() {
    const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 37,   0,    21, 0, 0x80, 0,
                                   0,    0,    0,    0,    0xff, 0xff, 0xff, 0x2c, 0,  0, 0,    0,
                                   1,    0,    1,    0,    0,    2,    2,    0x44, 1,  0, 0x3b};
    // The length is passed explicitly because the data contains zero bytes, at which a C string
    // would end.
    return {reinterpret_cast<const char*>(bytes), sizeof bytes};
}

TEST(MediaDecode, RastersAreDecodedWithTheirHeaderSize) {
    struct Case {
        const char* format;
        std::string bytes;
    } cases[] = {{"PNG", encode(solid(37, 21), "PNG")},
                 {"JPEG", encode(solid(37, 21), "JPEG")},
                 {"WEBP", encode(solid(37, 21), "WEBP")},
                 {"GIF", gif_37x21()}};
    for (const auto& c : cases) {
        // The image and the stated size are checked separately, as they could disagree. For the
        // GIF both must be 37 x 21, the logical screen, although its only frame is one pixel.
        auto decoded = runtime::decode_image_bytes_with_dims(c.bytes);
        ASSERT_TRUE(decoded) << c.format;
        ASSERT_TRUE(decoded->image) << c.format;
        EXPECT_EQ(decoded->image->qimage().size(), QSize(37, 21)) << c.format;
        EXPECT_EQ(decoded->size, (Size{{37, 21}})) << c.format;
    }
}

TEST(MediaDecode, TheSizeComesFromTheHeaderNotThePixels) {
    // Cut in half: the pixels are gone, the size the header states is not.
    const std::string png = encode(solid(640, 480), "PNG");
    // Only the size is asked for here, so the missing second half does not matter; decoding the
    // pixels is a different call.
    EXPECT_EQ(runtime::encoded_image_size(png.substr(0, png.size() / 2)), (Size{{640, 480}}));
    const std::string jpeg = encode(solid(300, 200), "JPEG");
    EXPECT_EQ(runtime::encoded_image_size(jpeg.substr(0, jpeg.size() / 2)), (Size{{300, 200}}));
    EXPECT_EQ(runtime::encoded_image_size(gif_37x21()), (Size{{37, 21}}));
    // A PNG has an 8-byte signature, then 4 bytes of chunk length and 4 of chunk type, then the
    // width in bytes 16 to 19 and the height in 20 to 23. Twenty bytes therefore hold the width
    // but none of the height, and no partial size may be given.
    EXPECT_EQ(runtime::encoded_image_size(png.substr(0, 20)), std::nullopt);  // cut inside the header
    // BM is how a BMP file begins, so a matching start alone must not produce a size.
    EXPECT_EQ(runtime::encoded_image_size("BM not an image at all"), std::nullopt);
    EXPECT_EQ(runtime::encoded_image_size(""), std::nullopt);
}

TEST(MediaDecode, SvgIsRenderedAtItsIntrinsicSize) {
    // The byte order mark, blank lines and spaces before the root element must not keep the bytes
    // from being recognised as SVG. The width of 40.5 is there to exercise rounding.
    std::string marked =
        "\xEF\xBB\xBF\n\n  <svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40.5\" height=\"30\">"
        "<rect width=\"40\" height=\"30\" fill=\"red\"/></svg>";
    auto svg = runtime::decode_image_bytes_with_dims(marked);
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->size, (Size{{41, 30}}));  // halves round away from zero
    EXPECT_EQ(svg->image->qimage().size(), QSize(41, 30));
    // Pixel (5, 5) lies well inside the red rectangle, so this proves the drawing was rendered and
    // not just an empty image of the right size.
    EXPECT_EQ(QColor(svg->image->qimage().pixel(5, 5)), QColor(Qt::red));

    // Here an XML declaration and a comment precede the root, and there is no width or height, so
    // the size has to come from the viewBox: 0 0 16 8 gives 16 x 8.
    auto prolog = runtime::decode_image_bytes_with_dims(
        "<?xml version=\"1.0\"?><!-- c --><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "
        "16 8\"/>");
    ASSERT_TRUE(prolog);
    EXPECT_EQ(prolog->size, (Size{{16, 8}}));

    // Two ways to fail: well-formed XML whose root is not svg, and text that starts like an svg
    // element but does not parse.
    EXPECT_FALSE(runtime::decode_image_bytes_with_dims("<?xml version=\"1.0\"?><html/>"));
    EXPECT_FALSE(runtime::decode_image_bytes_with_dims("<svg this is not xml"));
}

TEST(MediaDecode, HeifAndTiffAreConvertedToSmallJpeg) {
    std::string photo = heic(1200, 600);
    ASSERT_FALSE(photo.empty()) << "libheif has no HEVC encoder here";
    auto converted = runtime::decode_image_bytes_with_dims(photo);
    ASSERT_TRUE(converted);
    // The size reported is that of the converted picture, not of the source: 1200 x 600 is scaled
    // by 0.8 to 960 x 480, keeping the 2:1 shape.
    EXPECT_EQ(converted->size, (Size{{960, 480}}));
    EXPECT_EQ(converted->image->qimage().size(), QSize(960, 480));

    auto tiff = runtime::decode_image_bytes_with_dims(encode(solid(300, 200), "TIFF"));
    ASSERT_TRUE(tiff);
    // At 300 x 200 the TIFF keeps its size, so small pictures are converted without being
    // enlarged.
    EXPECT_EQ(tiff->size, (Size{{300, 200}}));
    EXPECT_EQ(tiff->image->qimage().size(), QSize(300, 200));
}

// The image plugins this process has loaded, by file name.
std::set<std::string> loaded_image_plugins() {
    // Linux lists the mapped files of the process here, often several lines for one library, which
    // the set merges. The 14 added below is the length of "/imageformats/", leaving just the file
    // name.
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> plugins;
    for (std::string line; std::getline(maps, line);)
        if (const auto at = line.find("/imageformats/"); at != std::string::npos)
            plugins.insert(line.substr(at + 14));
    return plugins;
}

// Qt asks every image plugin installed whether it reads bytes of no named format, loading each
// with the libraries under it (TIFF, MNG, ICNS...); a picture's own format is named, so reading
// it loads that format's plugin at most.
// The pictures are read from files, not written here: Qt's writer too loads every plugin.
TEST(MediaDecode, ReadingAPictureLoadsOnlyItsOwnFormatsPlugin) {
    auto read = [](const char* name) {
        std::ifstream in(test_support::fixture(std::string("images/") + name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Earlier tests in the same process may already have loaded plugins, and those stay mapped.
    // The snapshot lets the final loop judge only what the reads below add.
    const auto before = loaded_image_plugins();
    // Each picture goes through both the full decode and the size lookup, since either could be
    // the one that makes Qt probe its plugins.
    for (const std::string& bytes : {read("teal-8x6.png"), read("teal-8x6.jpg"), gif_37x21()}) {
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(ui::decode_image(bytes));
        EXPECT_TRUE(runtime::encoded_image_size(bytes));
    }
    for (const std::string& plugin : loaded_image_plugins()) {
        if (before.contains(plugin)) continue;
        // Only JPEG and GIF are allowed names, because Qt reads PNG without a plugin.
        EXPECT_TRUE(plugin == "libqjpeg.so" || plugin == "libqgif.so") << plugin;
    }
}

TEST(MediaDecode, RefusedInputs) {
    EXPECT_FALSE(runtime::decode_image_bytes_with_dims(""));
    EXPECT_FALSE(runtime::decode_image_bytes_with_dims("plain text"));
    std::string png = encode(solid(2, 2), "PNG");
    // resize pads with zero bytes to one byte over the limit. The start is still a valid PNG, so
    // the length is the reason for refusal.
    png.resize(runtime::kMaxMediaImageBytes + 1);
    EXPECT_FALSE(runtime::decode_image_bytes_with_dims(png));
    // A truncated PNG has the right signature but no pixels to show.
    EXPECT_FALSE(runtime::decode_image_bytes_with_dims(encode(solid(2, 2), "PNG").substr(0, 12)));
}

TEST(MediaDecode, SiteMediaIsLoadedOnlyWhenAllowed) {
    test_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "content" / "img");
    std::string bytes = encode(solid(12, 7), "PNG");
    std::ofstream(dir.path() / "content" / "img" / "a.png", std::ios::binary) << bytes;
    // app.json is never created: only its path matters, as site media is looked up in the content
    // folder beside it, so img/a.png means content/img/a.png. Port 0 shows that no daemon is
    // involved.
    auto app = dir.path() / "app.json";
    auto site = runtime::fetch_media_image_with_dims(0, "vop-site-media://img/a.png", app, true);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->size, (Size{{12, 7}}));
    // Same file and same path, but the flag is off; the next check has the flag on but no app path
    // to resolve against. Both are needed.
    EXPECT_FALSE(runtime::fetch_media_image_with_dims(0, "vop-site-media://img/a.png", app, false));
    EXPECT_FALSE(
        runtime::fetch_media_image_with_dims(0, "vop-site-media://img/a.png", std::nullopt, true));
}

// A picture that gives nothing names where it came from, never the daemon for an address the
// daemon was not asked about; a data URL in Base64 is itself the picture.
TEST(MediaDecode, FailuresNameThePicturesSource) {
    using Source = runtime::LoadFailure::Source;
    using Kind = runtime::LoadFailure::Kind;
    const std::string png = encode(solid(5, 3), "PNG");
    const std::string png_url =
        "data:image/png;base64," + QByteArray::fromStdString(png).toBase64().toStdString();
    auto loaded = runtime::fetch_media_image_with_dims(0, png_url, std::nullopt, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size, (Size{{5, 3}}));

    test_support::TempDir dir;
    struct SourceCase {
        std::string url;
        bool site;
        Kind kind;
        Source source;
    };
    // The site case is allowed and has an app path, but its directory is empty, so it must report
    // a missing file. The file and ftp addresses count as plain failures of the address itself.
    const SourceCase cases[] = {
        {"data:image/png;base64,bm90IGEgcGljdHVyZQ==", false, Kind::NotAPicture, Source::DataUrl},
        {"data:image/png,%89PNG", false, Kind::NotAPicture, Source::DataUrl},
        {"file:///etc/hostname", false, Kind::Failed, Source::Address},
        {"ftp://example.org/a.png", false, Kind::Failed, Source::Address},
        {"vop-site-media://img/missing.png", true, Kind::NotFound, Source::File},
    };
    for (const auto& c : cases) {
        auto failed = runtime::fetch_media_image_with_dims(0, c.url, dir.path() / "app.json", c.site);
        // Stops the test if a picture did come back, since error() below is meaningful only for a
        // failed result.
        ASSERT_FALSE(failed) << c.url;
        EXPECT_EQ(failed.error().kind, c.kind) << c.url;
        EXPECT_EQ(failed.error().source, c.source) << c.url;
        const auto en = runtime::describe_load_failure(failed.error(), "this picture", "en").detail;
        EXPECT_FALSE(en.starts_with("The daemon said")) << c.url << ": " << en;
        EXPECT_FALSE(en.empty()) << c.url;
    }
}

}  // namespace
