#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "app/main/app_icon.hpp"

namespace {

// The share of the icon's square that stands out from a panel of `panel` colour: pixels whose
// grey level, after the icon is laid on the panel, differs from the panel's by more than a third.
double share_standing_out(const QImage& icon, QColor panel) {
    QImage laid(icon.size(), QImage::Format_ARGB32);
    laid.fill(panel);
    {
        QPainter painter(&laid);
        painter.drawImage(QPoint(0, 0), icon);
    }
    int standing_out = 0;
    for (int y = 0; y < laid.height(); ++y) {
        for (int x = 0; x < laid.width(); ++x) {
            if (std::abs(qGray(laid.pixel(x, y)) - qGray(panel.rgb())) > 85) ++standing_out;
        }
    }
    return double(standing_out) / (laid.width() * laid.height());
}

TEST(AppIcon, TheTrayGlyphReadsOnDarkAndOnLightPanels) {
    for (int pixels : {16, 22, 32}) {
        const QImage glyph = app::draw_icon(app::kTrayIconSvg, pixels);
        ASSERT_FALSE(glyph.isNull());
        for (QColor panel : {QColor(0x00, 0x00, 0x00), QColor(0x2b, 0x2b, 0x2b), QColor(0xf6, 0xf5, 0xf4),
                             QColor(0xff, 0xff, 0xff)}) {
            EXPECT_GT(share_standing_out(glyph, panel), 0.2) << pixels << " px on " << panel.name().toStdString();
        }
    }
}

TEST(AppIcon, TheTileFillsItsSquareAndKeepsItsCornersClear) {
    const QImage tile = app::draw_icon(app::kAppIconSvg, 64);
    ASSERT_EQ(tile.size(), QSize(64, 64));
    EXPECT_EQ(qAlpha(tile.pixel(32, 32)), 255);
    EXPECT_EQ(qAlpha(tile.pixel(6, 32)), 255);
    EXPECT_EQ(qAlpha(tile.pixel(0, 0)), 0);  // rounded corner
    EXPECT_EQ(qAlpha(tile.pixel(63, 63)), 0);
    EXPECT_TRUE(app::draw_icon("<svg", 16).isNull());
}

TEST(AppIcon, WithoutAThemeCopyTheIconCarriesSharpPixelsForEveryRatio) {
    const QIcon icon = app::themed_icon("kel-desktop-test-no-such-icon", app::kAppIconSvg);
    ASSERT_FALSE(icon.isNull());
    const QPixmap one = icon.pixmap(QSize(22, 22), 1.0);
    const QPixmap two = icon.pixmap(QSize(22, 22), 2.0);
    EXPECT_EQ(one.size(), QSize(22, 22));
    // Drawn at 44 px for a 2× screen, not the 22 px picture stretched.
    EXPECT_EQ(two.size(), QSize(44, 44));
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    const QImage drawn = app::draw_icon(app::kAppIconSvg, 44, 2.0);
    EXPECT_EQ(two.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(22, 22),
              drawn.pixel(22, 22));
}

}  // namespace
