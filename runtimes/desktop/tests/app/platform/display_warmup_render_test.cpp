// The pictures one start's first frame drew are drawn ahead by the next, before its window asks.

#include <gtest/gtest.h>

#include <QColor>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/platform/display_warmup.hpp"
#include "ui/image.hpp"
#include "ui/svg_raster.hpp"

namespace {

std::string icon(const char* colour) {
    return std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path d='M4 4h16v16H4z' fill='") +
           colour + "'/></svg>";
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(FirstPictures, TheListKeptAfterAFirstFrameNamesThePicturesItDrew) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("cache/first-pictures").toStdString();
    const std::string drawn = icon("#a1b2c3");
    const std::string generated = icon("#a1b2c4");
    ASSERT_TRUE(ui::render_svg_raw(drawn));
    ASSERT_TRUE(ui::render_svg_trusted(generated));
    app::keep_first_pictures(list);
    const std::string kept = read_all(list);
    EXPECT_NE(kept.find(std::to_string(drawn.size()) + "\n" + drawn + "\n"), std::string::npos);
    EXPECT_EQ(kept.find(generated), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(list.string() + ".partial"));
}

TEST(FirstPictures, APictureOnTheListIsDrawnAheadAndNotAgainWhenTheWindowAsks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("first-pictures").toStdString();
    const std::string listed = icon("#0a0b0c");
    const std::string after_damage = icon("#0a0b0d");
    {
        std::ofstream file(list, std::ios::binary);
        file << listed.size() << '\n' << listed << '\n';
        // Cut short: claims more bytes than follow.
        file << after_damage.size() + 40 << '\n' << after_damage << '\n';
    }
    app::draw_first_pictures_ahead(list).join();
    EXPECT_TRUE(ui::svg_data_cache().contains(listed));
    EXPECT_FALSE(ui::svg_data_cache().contains(after_damage));
    const std::size_t drawn = ui::svg_rasterisations();
    const auto picture = ui::render_svg_raw(listed);
    ASSERT_TRUE(picture && picture->image);
    EXPECT_EQ(ui::svg_rasterisations(), drawn) << "drawn again for the window";
    EXPECT_EQ(picture->image->qimage().pixelColor(24, 24), QColor("#0a0b0c"));
}

TEST(FirstPictures, AMissingListDrawsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::size_t drawn = ui::svg_rasterisations();
    app::draw_first_pictures_ahead(dir.filePath("none").toStdString()).join();
    EXPECT_EQ(ui::svg_rasterisations(), drawn);
}

}  // namespace
