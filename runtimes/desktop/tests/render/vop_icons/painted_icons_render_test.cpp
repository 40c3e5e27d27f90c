#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/svg/svg_document.hpp"
#include "render/vop_icons/vop_icons.hpp"

// The painter draws the icons as librsvg does: every picture the program carries for its pages and
// windows, and a set of documents that use each feature the painter reads, drawn both ways at
// several sizes and compared pixel by pixel.

namespace {

namespace fs = std::filesystem;

struct NamedSvg {
    std::string name;
    std::string svg;
};

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every icon of the vocabulary in one colour, the program's own icons and the sites' pictures.
std::vector<NamedSvg> shipped_pictures() {
    std::vector<NamedSvg> out;
    const auto& t = vop_icons::tables();
    for (const auto* table : {&t.paths, &t.brands}) {
        for (const auto& [name, body] : *table) {
            auto svg = vop_icons::icon_svg(name, 0x1f6feb);
            if (svg) out.push_back({name, *svg});
        }
    }
    const fs::path root = KEL_REPO_ROOT;
    for (const char* file : {"runtimes/desktop/resources/linux/kel-desktop.svg",
                             "runtimes/desktop/resources/linux/kel-desktop-symbolic.svg"})
        out.push_back({file, read_text(root / file)});
    return out;
}

// Documents each using some of what the painter reads, in shapes whose edges a wrong reading
// moves by more than a pixel.
const std::vector<NamedSvg> kFeatureDocuments = {
    {"relative commands and shorthand curves",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#c00" stroke-width="1.5"><path d="m3 3h6v4H5zm10 0c2 0 4 2 4 4s2 4 4 4M3 14q3-4 6 0t6 0 6 0M4 20a3 2 30 1 0 6 0l2-1 1 2V18"/></svg>)svg"},
    {"shapes with every default",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30" viewBox="0 0 40 30"><rect x="2" y="2" width="16" height="10" rx="3"/><rect x="20" y="2" width="16" height="10" ry="5" fill="#0a0"/><ellipse cx="10" cy="21" rx="8" ry="5" fill="navy"/><circle cx="30" cy="21" r="6" fill="none" stroke="orange" stroke-width="2"/><polygon points="20,14 24,28 16,28" fill="teal"/></svg>)svg"},
    {"caps, joins and miter limits",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" fill="none" stroke="#333" stroke-width="3"><polyline points="3,10 8,3 13,10" stroke-linejoin="miter"/><polyline points="18,10 20,3 22,10" stroke-miterlimit="2"/><polyline points="25,10 27,3 29,10" stroke-linejoin="bevel"/><line x1="4" y1="16" x2="28" y2="16" stroke-linecap="square"/><line x1="4" y1="22" x2="28" y2="22" stroke-linecap="round"/><path d="M4 28h24" stroke-linecap="butt"/></svg>)svg"},
    {"fill rules and opacities",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20"><path fill-rule="evenodd" d="M1 1h18v18H1zM5 5h10v10H5z" fill="#2563eb" fill-opacity="0.6"/><g opacity="0.5"><rect x="21" y="1" width="12" height="12" fill="#e11d48"/><rect x="27" y="7" width="12" height="12" fill="#16a34a" stroke="#000" stroke-opacity="0.4"/></g><circle cx="30" cy="10" r="4" fill="#fbbf24" stroke="#7c3aed" stroke-width="2" opacity="0.7"/></svg>)svg"},
    {"transforms",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48"><g transform="translate(24 24) rotate(30)"><rect x="-8" y="-4" width="16" height="8" fill="#0891b2"/></g><rect x="4" y="4" width="10" height="6" transform="rotate(45, 9, 7)" fill="#9333ea"/><rect x="30" y="4" width="10" height="10" transform="skewX(20)" fill="#ea580c"/><circle cx="4" cy="4" r="2" transform="matrix(2 0 0.5 1.5 4 30)" fill="#15803d"/><path d="M0 0h4v4z" transform="scale(2) translate(18, 18) skewY(15)" fill="#be123c"/></svg>)svg"},
    {"gradients in the box and in user space",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 60 30"><defs><linearGradient id="a" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#2563eb"/><stop offset="60%" stop-color="#f59e0b" stop-opacity="0.5"/><stop offset="1" stop-color="#dc2626"/></linearGradient><linearGradient id="b" gradientUnits="userSpaceOnUse" x1="30" y1="0" x2="58" y2="0"><stop offset="0.2" stop-color="white"/><stop offset="0.8" stop-color="black"/></linearGradient></defs><rect x="2" y="2" width="26" height="14" rx="3" fill="url(#a)"/><ellipse cx="15" cy="24" rx="12" ry="4" fill="none" stroke="url(#a)" stroke-width="3"/><rect x="30" y="2" width="28" height="26" fill="url(#b)"/></svg>)svg"},
    {"a view box off the origin in a viewport of another shape",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="60" viewBox="-10 5 20 20"><circle cx="0" cy="15" r="9" fill="#0f766e"/><path d="M-20 5L20 25" stroke="#f43f5e" stroke-width="2"/></svg>)svg"},
    {"radial gradients with and without a focal point",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 60 30"><defs><radialGradient id="r" cx="36%" cy="32%" r="68%"><stop offset="0%" stop-color="#153e63"/><stop offset="58%" stop-color="#0a223d"/><stop offset="1" stop-color="#f59e0b" stop-opacity="0.4"/></radialGradient><radialGradient id="f" gradientUnits="userSpaceOnUse" cx="45" cy="15" r="13" fx="40" fy="10"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="#7c3aed"/></radialGradient></defs><rect x="1" y="1" width="28" height="20" fill="url(#r)"/><circle cx="45" cy="15" r="13" fill="url(#f)" stroke="url(#r)" stroke-width="2"/></svg>)svg"},
    {"clip paths on groups and shapes, under transforms",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 32"><defs><clipPath id="c"><circle cx="14" cy="14" r="11"/></clipPath><clipPath id="d"><rect x="2" y="2" width="10" height="10" transform="rotate(20 7 7)"/><path clip-rule="evenodd" d="M14 2h10v10H14zM17 5h4v4h-4z"/></clipPath></defs><g clip-path="url(#c)"><rect x="0" y="0" width="30" height="30" fill="#0891b2"/><path d="M0 30L30 0" stroke="#f43f5e" stroke-width="3"/></g><g transform="translate(22 4) scale(1.1)"><rect x="0" y="0" width="26" height="14" fill="#16a34a" clip-path="url(#d)"/></g><g clip-path="url(#c)" opacity="0.6" transform="translate(24 12)"><rect width="24" height="20" fill="#ea580c"/></g></svg>)svg"},
    {"dashed lines",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 30" fill="none" stroke="#1d4ed8" stroke-width="2"><line x1="2" y1="4" x2="38" y2="4" stroke-dasharray="5 2.5"/><line x1="2" y1="10" x2="38" y2="10" stroke-dasharray="3,3,1" stroke-linecap="round" stroke-dashoffset="0"/><line x1="5" y1="14" x2="35" y2="28" stroke-dasharray="4 2" stroke="#b91c1c" stroke-linecap="square"/><line x1="2" y1="18" x2="20" y2="18" stroke-dasharray="1 2" stroke-width="1"/><circle cx="30" cy="20" r="4" stroke-dasharray="0 0" stroke="#15803d"/></svg>)svg"},
    {"dashed curves and round shapes",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 30" fill="none" stroke="#1d4ed8" stroke-width="1"><path d="M2 24C10 14 20 34 38 18" stroke-dasharray="4 2" stroke="#b91c1c" stroke-width="2"/><rect x="4" y="4" width="12" height="8" rx="2" stroke-dasharray="2 1"/><circle cx="28" cy="10" r="7" stroke-dasharray="4,3"/><ellipse cx="20" cy="15" rx="16" ry="12" stroke-dasharray="3 4" stroke="#15803d"/></svg>)svg"},
    {"text in families, weights, sizes and anchors",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60" viewBox="0 0 120 60"><rect width="120" height="60" fill="#0f172a"/><line x1="60" y1="0" x2="60" y2="60" stroke="#334155"/><text x="60" y="14" text-anchor="middle" fill="#f8fafc" font-family="sans-serif" font-size="11" font-weight="600">Lisbon</text><text x="4" y="30" fill="#94a3b8" font-family="monospace" font-size="9.5">38.7000°, -9.1 · z=15</text><text x="116" y="44" text-anchor="end" fill="#e2e8f0" font-family="monospace" font-size="9" font-weight="bold">&lt;CPT-NBO&gt;</text><text x="4" y="56" fill="#fbbf24" fill-opacity="0.8" font-family="serif" font-size="10" font-style="italic" transform="rotate(-4 4 56)">  Q&amp;A   on
 two lines </text></svg>)svg"},
    {"titles, comments and ignored names",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="0 0 16 16"><title>t</title><!-- c --><g id="x" class="y"><desc>d</desc><rect x="2" y="2" width="12" height="12" fill="#111827" stroke-dasharray="none"/></g></svg>)svg"},
};

// How far the two drawings may differ. Both rasterise the same outlines with coverage
// antialiasing but sample coverage each their own way, and where a stroke's outline folds over
// itself (a round join at a cusp, a tight curve) Qt's accumulated coverage is off in single
// pixels. Over every icon fitted into 16 to 120 pixels and drawn at 1.5 and 2 times, the
// pictures as drawn differed by a mean of at most 2.3 levels (at 16 pixels) with at most 20
// pixels of 14,400 (11 of 1,296) off by more than a quarter; drawn four times finer and averaged
// down, which leaves only differences of outline, by a mean of at most 0.52 and no pixel off by
// more than a quarter. A missing or moved shape, a wrong colour, cap, join, width or transform
// changes whole areas, which the finer comparison sees; the last tests check that it sees one
// step of each.
constexpr int kStrongDifference = 64;  // a pixel off by more than a quarter in some channel
constexpr double kMeanDifference = 2.5;      // over every channel of every pixel, as drawn
constexpr double kFineMeanDifference = 1.0;  // the same, drawn finer and averaged down
constexpr int kFiner = 4;

struct Difference {
    int strong = 0;  // pixels with a channel off by more than kStrongDifference
    double mean = 0;
    int pixels = 0;
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    d.pixels = a.width() * a.height();
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            int pixel = 0;
            for (int shift : {0, 8, 16, 24}) {
                const int diff =
                    std::abs(int((pa[x] >> shift) & 0xff) - int((pb[x] >> shift) & 0xff));
                pixel = std::max(pixel, diff);
                sum += diff;
            }
            if (pixel > kStrongDifference) ++d.strong;
        }
    }
    d.mean = sum / (4.0 * d.pixels);
    return d;
}

bool alike(const Difference& seen, const Difference& fine) {
    return seen.strong <= 4 + seen.pixels / 100 && seen.mean <= kMeanDifference &&
           fine.strong == 0 && fine.mean <= kFineMeanDifference;
}

std::ostream& operator<<(std::ostream& out, const Difference& d) {
    return out << d.strong << " of " << d.pixels << " pixels strongly off, mean " << d.mean;
}

QImage blank(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The two drawings' difference in `size` pixels: fitted into them, or at `scale` when it is
// above zero; with `fine` above one, both drawn that many times finer and averaged down first.
Difference drawn_difference(const ui::SvgDocument& painted, const ui::SvgDocument& full,
                            QSize size, double scale, int fine) {
    QImage a = blank(size * fine), b = blank(size * fine);
    const double s = scale * fine;
    const bool drawn = scale > 0 ? painted.draw(a, s, s) && full.draw(b, s, s)
                                 : painted.draw_fitted(a) && full.draw_fitted(b);
    EXPECT_TRUE(drawn);
    if (fine > 1) {
        a = a.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        b = b.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return compare(a, b);
}

// Draws `svg` with the painter and with librsvg fitted into squares and oblongs, and at scales, and
// checks each pair is alike as drawn and as drawn finer.
void expect_alike(const NamedSvg& picture) {
    auto painted = ui::SvgDocument::parse(picture.svg);
    auto full = ui::SvgDocument::parse(picture.svg, ui::SvgRenderer::Full);
    ASSERT_TRUE(painted) << picture.name << ": " << painted.error();
    ASSERT_TRUE(full) << picture.name << ": " << full.error();
    ASSERT_TRUE(painted->drawn_by_painter()) << picture.name;
    ASSERT_FALSE(full->drawn_by_painter()) << picture.name;
    const ui::Size natural = full->intrinsic_size();
    EXPECT_EQ(painted->intrinsic_size(), natural) << picture.name;
    struct Case {
        QSize size;
        double scale;
    };
    std::vector<Case> cases;
    for (QSize size : {QSize(16, 16), QSize(24, 24), QSize(37, 37), QSize(64, 40), QSize(120, 120)})
        cases.push_back({size, 0});
    for (double scale : {1.5, 2.0}) {
        cases.push_back({QSize(int(std::ceil(natural.width * scale)),
                               int(std::ceil(natural.height * scale))),
                         scale});
    }
    for (const Case& c : cases) {
        const Difference seen = drawn_difference(*painted, *full, c.size, c.scale, 1);
        const Difference fine = drawn_difference(*painted, *full, c.size, c.scale, kFiner);
        EXPECT_TRUE(alike(seen, fine)) << picture.name << " in " << c.size.width() << "x"
                                       << c.size.height() << " at scale " << c.scale << ": "
                                       << seen << "; finer: " << fine;
    }
}

TEST(PaintedIcons, EveryShippedPictureIsDrawnByThePainterAsLibrsvgDrawsIt) {
    const auto pictures = shipped_pictures();
    ASSERT_GT(pictures.size(), 200u);
    for (const auto& picture : pictures) expect_alike(picture);
}

TEST(PaintedIcons, EachFeatureIsDrawnAsLibrsvgDrawsIt) {
    for (const auto& document : kFeatureDocuments) expect_alike(document);
}

TEST(PaintedIcons, TheComparisonSeesAWrongDrawing) {
    // A cap, a join and a stroke width one step off each, in an icon's sizes.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"><path d="M5 12h14"/></svg>)svg",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="butt"><path d="M5 12h14"/></svg>)svg"},
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="3" stroke-linejoin="miter"><path d="M4 18L12 4l8 14"/></svg>)svg",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="3" stroke-linejoin="round"><path d="M4 18L12 4l8 14"/></svg>)svg"},
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2"><circle cx="12" cy="12" r="8"/></svg>)svg",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="3"><circle cx="12" cy="12" r="8"/></svg>)svg"},
    };
    for (const auto& [right, wrong] : pairs) {
        auto a = ui::SvgDocument::parse(right, ui::SvgRenderer::Full);
        auto b = ui::SvgDocument::parse(wrong);
        ASSERT_TRUE(a && b);
        for (QSize size : {QSize(24, 24), QSize(48, 48)}) {
            const Difference seen = drawn_difference(*b, *a, size, 0, 1);
            const Difference fine = drawn_difference(*b, *a, size, 0, kFiner);
            EXPECT_FALSE(alike(seen, fine)) << wrong << " at " << size.width() << ": " << seen
                                            << "; finer: " << fine;
        }
    }
}

TEST(PaintedIcons, DocumentsBeyondThePainterAreLeftToLibrsvg) {
    const std::string open = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)svg";
    const std::vector<std::string> beyond = {
        // Text without a family and size of its own would take the renderer's defaults.
        open + R"svg(<text x="2" y="20">A</text></svg>)svg",
        open + R"svg(<text x="2" y="20" font-family="sans-serif" font-size="9">A<tspan>B</tspan></text></svg>)svg",
        open + R"svg(<text x="2 4" y="20" font-family="sans-serif" font-size="9">AB</text></svg>)svg",
        open + R"svg(<text x="2" y="20" font-family="sans-serif" font-size="50%">A</text></svg>)svg",
        open + R"svg(<g font-size="9"><text x="2" y="20" font-family="sans-serif">A</text></g></svg>)svg",
        // Letters the family lacks come from a fallback the full renderer may choose otherwise.
        open + R"svg(<text x="2" y="20" font-family="sans-serif" font-size="9">里斯本</text></svg>)svg",
        open + R"svg(<text x="2" y="20" font-family="monospace" font-size="9">A🗼</text></svg>)svg",
        open + R"svg(<rect width="10" height="10" style="fill:red"/></svg>)svg",
        open + R"svg(<defs><circle id="c" r="4"/></defs><use href="#c"/></svg>)svg",
        open + R"svg(<defs><clipPath id="c" clipPathUnits="objectBoundingBox"><rect width=".5" height=".5"/></clipPath></defs><rect width="9" height="9" clip-path="url(#c)"/></svg>)svg",
        open + R"svg(<defs><clipPath id="c"><g><rect width="5" height="5"/></g></clipPath></defs><rect width="9" height="9" clip-path="url(#c)"/></svg>)svg",
        open + R"svg(<rect width="9" height="9" clip-path="url(#missing)"/></svg>)svg",
        // A focal point on the end circle moves by rules of its own.
        open + R"svg(<defs><radialGradient id="g" fx="1"><stop offset="0" stop-color="red"/></radialGradient></defs><rect width="9" height="9" fill="url(#g)"/></svg>)svg",
        open + R"svg(<defs><radialGradient id="g" r="0"><stop offset="0" stop-color="red"/></radialGradient></defs><rect width="9" height="9" fill="url(#g)"/></svg>)svg",
        open + R"svg(<defs><linearGradient id="g"><stop offset="0.5" stop-color="red"/><stop offset="0.5" stop-color="blue"/></linearGradient></defs><rect width="9" height="9" fill="url(#g)"/></svg>)svg",
        open + R"svg(<defs><linearGradient id="g" gradientTransform="rotate(9)"><stop offset="0" stop-color="red"/></linearGradient></defs><rect width="9" height="9" fill="url(#g)"/></svg>)svg",
        open + R"svg(<rect width="9" height="9" fill="url(#missing)"/></svg>)svg",
        open + R"svg(<rect width="9" height="9" fill="currentColor"/></svg>)svg",
        open + R"svg(<rect width="9" height="9" fill="rgb(1,2,3)"/></svg>)svg",
        open + R"svg(<rect width="9" height="9" fill="#ff000080"/></svg>)svg",
        open + R"svg(<rect width="50%" height="9"/></svg>)svg",
        // Dashes round corners, and shifted, fall off the full renderer's.
        open + R"svg(<rect width="9" height="9" stroke="#000" stroke-dasharray="2 1"/></svg>)svg",
        open + R"svg(<polyline points="2,2 9,2 9,9" fill="none" stroke="#000" stroke-dasharray="2 1"/></svg>)svg",
        open + R"svg(<line x2="9" stroke="#000" stroke-dasharray="2 1" stroke-dashoffset="1"/></svg>)svg",
        open + R"svg(<line x2="9" stroke="#000" stroke-dasharray="2 -1"/></svg>)svg",
        open + R"svg(<line x2="9e4" stroke="#000" stroke-dasharray="1 1"/></svg>)svg",
        open + R"svg(<rect width="9" height="9" shape-rendering="crispEdges"/></svg>)svg",
        open + R"svg(<path d="M2 2L9 9 Y"/></svg>)svg",
        open + R"svg(<path d="M2 2L9"/></svg>)svg",
        open + R"svg(<rect width="9" height="9" transform="rotate(9) spin(3)"/></svg>)svg",
        // Past these, flattening curves finely enough would cost with the size.
        open + R"svg(<rect width="9" height="2e5"/></svg>)svg",
        open + R"svg(<g transform="scale(40)"><rect width="9" height="9" transform="scale(40)"/></g></svg>)svg",
        open + R"svg(<svg x="2" width="5" height="5"/></svg>)svg",
        open + R"svg(<rect width="9" height="9"><animate attributeName="x" to="5" dur="1s"/></rect></svg>)svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><rect width="9" height="9"/></svg>)svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="2em" height="24" viewBox="0 0 24 24"><rect width="9" height="9"/></svg>)svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" preserveAspectRatio="none"><rect width="9" height="9"/></svg>)svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:x="urn:x" viewBox="0 0 24 24"><x:rect width="9" height="9"/></svg>)svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 24 24"><rect xlink:title="r" width="9" height="9"/></svg>)svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" opacity="0.5"><rect width="9" height="9"/></svg>)svg",
        // Five see-through groups inside each other would take five layers of the whole picture.
        open + R"svg(<g opacity=".9"><g opacity=".9"><g opacity=".9"><g opacity=".9"><g opacity=".9"><rect width="9" height="9"/></g></g></g></g></g></svg>)svg",
    };
    for (const auto& svg : beyond) {
        auto document = ui::SvgDocument::parse(svg);
        ASSERT_TRUE(document) << svg << ": " << document.error();
        EXPECT_FALSE(document->drawn_by_painter()) << svg;
        QImage image = blank({24, 24});
        EXPECT_TRUE(document->draw_fitted(image)) << svg;
    }
    // What neither reads is an error either way.
    for (std::string_view bad : {"<svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg>"}) {
        EXPECT_FALSE(ui::SvgDocument::parse(bad)) << bad;
    }
}

}  // namespace
