// Site media read from a site's own folders: where a file is looked for, what is refused, the
// web-sized variant of large photos and SVG through the page SVG path.

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>

#include <fstream>

#include "support/test_paths.hpp"
#include "ui/image.hpp"
#include "ui/decode/media_decode.hpp"

namespace {

namespace fs = std::filesystem;
using Size = std::optional<runtime::PixelSize>;

// Returns the bytes of a one-colour picture. The tests give competing files different dimensions,
// so the size that comes back tells which file answered.
std::string encode(int w, int h, const char* format) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_TRUE(img.save(&buffer, format)) << format;
    // The length is passed along because encoded pictures contain zero bytes, at which a plain C
    // string would end.
    return {data.constData(), std::size_t(data.size())};
}

// Padding only lengthens: with the default of 0, or a target below the picture's own size, the
// bytes are written as they are.
void write(const fs::path& file, std::string bytes, std::size_t padded_to = 0) {
    fs::create_directories(file.parent_path());
    // Decoders stop at the image's end, so padding makes a large file of a small picture.
    if (bytes.size() < padded_to) bytes.resize(padded_to, '\0');
    std::ofstream(file, std::ios::binary) << bytes;
}

// The root is a subfolder of the temporary folder, which leaves room for files outside the site
// that still go away with it. dir must stay declared before root, whose initialiser reads it.
struct Site {
    test_support::TempDir dir;
    fs::path root = dir.path() / "site";

    // Keeps three results apart: nullopt when no candidate answers, the picture's size, and 0 x 0
    // for media that comes without a size, so that case cannot pass for a refusal.
    Size load(std::string_view url) const {
        auto media = site_reader::load_confined_site_media_image(root / "app.json", url);
        if (!media) return std::nullopt;
        EXPECT_TRUE(media->image);
        return media->size ? media->size : Size{runtime::PixelSize{0, 0}};
    }
};

Size dims(std::uint32_t w, std::uint32_t h) {
    return runtime::PixelSize{w, h};
}

TEST(SiteMediaLoad, CandidatesInOrderAndConfined) {
    Site site;
    // The same name in two folders: 3 x 3 means content is asked before .web/public.
    write(site.root / "content/a/both.png", encode(3, 3, "PNG"));
    write(site.root / ".web/public/a/both.png", encode(4, 4, "PNG"));
    write(site.root / ".web/public/public-only.png", encode(5, 5, "PNG"));
    write(site.root / "root-only.png", encode(6, 6, "PNG"));
    write(site.root / "content/empty.png", "");
    write(site.root / ".web/public/empty.png", encode(7, 7, "PNG"));
    write(site.root / "content/bad.png", "not a picture");
    write(site.root / "bad.png", encode(8, 8, "PNG"));
    fs::create_directories(site.root / "content/dir.png");
    write(site.root / ".web/public/dir.png", encode(9, 9, "PNG"));
    // The 2 x 2 picture itself is valid, so only its padded 13 MiB can turn it away and let the 10
    // x 10 one at the root answer.
    write(site.root / "content/huge.png", encode(2, 2, "PNG"), 13 * 1024 * 1024);
    write(site.root / "huge.png", encode(10, 10, "PNG"));
    write(site.dir.path() / "outside.png", encode(11, 11, "PNG"));
    // One link leads out of the site and the other stays inside it. No other candidate has either
    // name, so the results rest on where each link ends.
    fs::create_symlink(site.dir.path() / "outside.png", site.root / "content/leak.png");
    fs::create_symlink(site.root / "root-only.png", site.root / "content/inside-link.png");

    EXPECT_EQ(site.load("vop-site-media://a/both.png"), dims(3, 3));
    EXPECT_EQ(site.load("vop-site-media://public-only.png"), dims(5, 5));
    EXPECT_EQ(site.load("vop-site-media://root-only.png"), dims(6, 6));
    // An empty file, a file that does not decode, a folder and a file over 12 MiB each leave the
    // next candidate to answer.
    EXPECT_EQ(site.load("vop-site-media://empty.png"), dims(7, 7));
    EXPECT_EQ(site.load("vop-site-media://bad.png"), dims(8, 8));
    EXPECT_EQ(site.load("vop-site-media://dir.png"), dims(9, 9));
    EXPECT_EQ(site.load("vop-site-media://huge.png"), dims(10, 10));
    EXPECT_EQ(site.load("vop-site-media://leak.png"), std::nullopt);
    EXPECT_EQ(site.load("vop-site-media://inside-link.png"), dims(6, 6));
    // Taken from the site root, this path reaches a real 11 x 11 picture, so nullopt here means
    // refused, not missing.
    EXPECT_EQ(site.load("vop-site-media://../outside.png"), std::nullopt);
    EXPECT_EQ(site.load("vop-site-media://missing.png"), std::nullopt);
}

TEST(SiteMediaLoad, LargePhotosUseTheirWebVariant) {
    Site site;
    // Originals are 40 x 20 and variants 16 x 8, so the size shows which was read. The variant
    // takes over only above 1,500,000 bytes: edge.png at exactly that keeps its original,
    // first.png at one byte more does not.
    write(site.root / "content/hero.png", encode(40, 20, "PNG"), 2'000'000);
    write(site.root / "content/hero-960.webp", encode(16, 8, "WEBP"));
    write(site.root / "content/edge.png", encode(40, 20, "PNG"), 1'500'000);
    write(site.root / "content/edge-960.webp", encode(16, 8, "WEBP"));
    write(site.root / "content/first.png", encode(40, 20, "PNG"), 1'500'001);
    write(site.root / "content/first-960.webp", encode(16, 8, "WEBP"));
    // Over the limit but with no -960.webp beside it, so the original still answers.
    write(site.root / "content/alone.png", encode(40, 20, "PNG"), 2'000'000);
    EXPECT_EQ(site.load("vop-site-media://hero.png"), dims(16, 8));
    EXPECT_EQ(site.load("vop-site-media://edge.png"), dims(40, 20));
    EXPECT_EQ(site.load("vop-site-media://first.png"), dims(16, 8));
    EXPECT_EQ(site.load("vop-site-media://alone.png"), dims(40, 20));
}

// Width and height are text, so fractions such as 10.49 reach the SVG exactly as written.
std::string svg_of_size(std::string_view width, std::string_view height) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::string(width) + "' height='" +
           std::string(height) + "'><rect width='100%' height='100%' fill='red'/></svg>";
}

TEST(SiteMediaLoad, SvgGoesThroughThePageSvgPathItsSizeRoundedHalfAwayFromZero) {
    Site site;
    // Both sides end in a half: 10.5 gives 11 and 2.5 gives 3, where rounding half to even would
    // give 10 and 2.
    write(site.root / "content/half.svg", svg_of_size("10.5", "2.5"));
    // 10.49 falls to 10 and 7.51 rises to 8; the capital extension must also be taken as SVG.
    write(site.root / "content/down.SVG", svg_of_size("10.49", "7.51"));
    write(site.root / "content/broken.svg", "not svg");
    write(site.root / ".web/public/broken.svg", svg_of_size("6", "4"));
    // A lone 0xE9 byte is Latin-1, not valid UTF-8. It sits in a comment of an otherwise drawable
    // picture, so the encoding alone decides the nullopt below.
    write(site.root / "content/latin.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' width='5' height='5'><!-- \xe9 --></svg>");
    EXPECT_EQ(site.load("vop-site-media://half.svg"), dims(11, 3));
    EXPECT_EQ(site.load("vop-site-media://down.SVG"), dims(10, 8));
    // The first candidate that draws is the answer.
    EXPECT_EQ(site.load("vop-site-media://broken.svg"), dims(6, 4));
    EXPECT_EQ(site.load("vop-site-media://latin.svg"), std::nullopt);
}

}  // namespace
