#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/test_paths.hpp"
#include "ui/image.hpp"
#include "ui/svg/svg_raster.hpp"
#include "render/runemark/runemark.hpp"

namespace {

using runemark::RunemarkMode;

// 32 bytes of a fixed pattern with the first byte (the role) chosen.
std::string key_with_role(unsigned role_index, unsigned low_bits = 0) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < 32; ++i) {
        unsigned b = i == 0 ? (role_index << 2) | low_bits : (i * 37 + 11 + role_index * 13) & 0xff;
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

struct Golden {
    std::string name;
    std::string text;
    RunemarkMode mode;
    float size;
};

std::vector<Golden> goldens() {
    const std::string zeros(52, '0');
    return {
        // Version 3 across its levels of detail, on the heater shield of the zero key.
        {"v3_heater_28", zeros, RunemarkMode::Version3, 28},
        {"v3_heater_28_5", zeros, RunemarkMode::Version3, 28.5f},
        {"v3_heater_56", zeros, RunemarkMode::Version3, 56},
        {"v3_heater_95", zeros, RunemarkMode::Version3, 95},
        {"v3_heater_96", zeros, RunemarkMode::Version3, 96},
        {"v3_iberian_128", "did:pyx:" + key_with_role(4), RunemarkMode::Version3, 128},
        {"v3_bastion_64", key_with_role(7), RunemarkMode::Version3, 64},
        {"v3_fallback_40", key_with_role(40), RunemarkMode::Version3, 40},
        // Rings: R 33 and the lozenge's 27.6.
        {"v3_gem_ring_96", key_with_role(1), RunemarkMode::Version3, 96},
        {"v3_star_ring_256", key_with_role(63), RunemarkMode::Version3, 256},
        {"v3_lozenge_ring_400", key_with_role(18), RunemarkMode::Version3, 400},
        {"v2_portrait_24", zeros, RunemarkMode::Version2, 24},
        {"v2_contract_40", key_with_role(4), RunemarkMode::Version2, 40},
        {"v2_quatrefoil_56", key_with_role(9), RunemarkMode::Version2, 56},
        {"v1_band_32", zeros, RunemarkMode::Version1, 32},
        {"v1_gem_64", key_with_role(6), RunemarkMode::Version1, 64},
        {"v1_circle_96", key_with_role(17), RunemarkMode::Version1, 96},
        {"v1_square_200", key_with_role(40), RunemarkMode::Version1, 200},
        {"blockies_32", zeros, RunemarkMode::Blockies, 32},
        {"blockies_128", key_with_role(21), RunemarkMode::Blockies, 128},
    };
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The goldens were looked at as pictures once; KEL_WRITE_RUNEMARK_GOLDENS=1 rewrites them after
// an intended change, to be looked at again.
TEST(RunemarkLooks, WholeDocumentsMatchTheirGoldens) {
    const bool write = std::getenv("KEL_WRITE_RUNEMARK_GOLDENS") != nullptr;
    for (const auto& g : goldens()) {
        auto svg = runemark::render_runemark_svg(g.text, g.mode, g.size);
        ASSERT_TRUE(svg) << g.name;
        const auto path = test_support::fixture("runemark/" + g.name + ".svg");
        if (write) std::ofstream(path, std::ios::binary) << *svg;
        EXPECT_EQ(*svg, read_file(path)) << g.name;

        auto raster = ui::render_svg_raw(*svg);
        ASSERT_TRUE(raster) << g.name;
        EXPECT_EQ((ui::Size{raster->width, raster->height}), (ui::Size{g.size, g.size}));
        const QImage& image = raster->image->qimage();
        // Every look paints its middle.
        EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 200) << g.name;
        if (const char* dir = std::getenv("KEL_RUNEMARK_PNG_DIR"))
            image.save(QString::fromStdString(std::string(dir) + "/" + g.name + ".png"));
    }
}

std::string without_texts(std::string svg) {
    static const std::regex text("<text[^>]*>.*?</text>");
    return std::regex_replace(svg, text, "");
}

// Pixels, in the avatar's own units, where two rasters of the same size differ.
std::vector<QPointF> differences(const QImage& a, const QImage& b, double scale) {
    std::vector<QPointF> out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                out.push_back({(x + 0.5) / scale, (y + 0.5) / scale});
    return out;
}

QImage raster_of(const std::string& svg) {
    auto raster = ui::render_svg_raw(svg);
    return raster ? raster->image->qimage() : QImage();
}

// The ring's role and DID texts, drawn along its two curves, change only the ring band, above
// and below the middle.
TEST(RunemarkLooks, RingTextsFollowTheBand) {
    const std::string svg =
        *runemark::render_runemark_svg(key_with_role(1), RunemarkMode::Version3, 96);
    const QImage with = raster_of(svg), without = raster_of(without_texts(svg));
    ASSERT_FALSE(with.isNull());
    ASSERT_EQ(with.size(), without.size());
    const auto diff = differences(with, without, with.width() / 96.0);
    int upper = 0, lower = 0;
    for (const auto& p : diff) {
        const double r = std::hypot(p.x() - 48, p.y() - 48);
        // The band: radius 31.7, 6.3 wide.
        EXPECT_TRUE(r > 27.5 && r < 36) << p.x() << "," << p.y();
        (p.y() < 48 ? upper : lower)++;
    }
    EXPECT_GT(upper, 40);
    EXPECT_GT(lower, 40);
}

// On a shield the DID text runs along the lower border, the role text in the banner.
TEST(RunemarkLooks, ShieldTextsFollowTheBorderAndTheBanner) {
    const std::string svg =
        *runemark::render_runemark_svg(key_with_role(0), RunemarkMode::Version3, 128);
    const QImage with = raster_of(svg), without = raster_of(without_texts(svg));
    ASSERT_FALSE(with.isNull());
    const auto diff = differences(with, without, with.width() / 128.0);
    int banner = 0, border = 0;
    for (const auto& p : diff) {
        const double y = p.y() / 128;
        if (y > 0.1 && y < 0.2)
            ++banner;
        else if (y > 0.7 && y < 0.9)
            ++border;
        else
            ADD_FAILURE() << "text outside the banner and the border at " << p.x() << "," << p.y();
    }
    EXPECT_GT(banner, 60);
    EXPECT_GT(border, 60);
}

}  // namespace
