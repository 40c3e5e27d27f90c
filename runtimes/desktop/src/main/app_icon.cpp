/*
 * Renders SVG text to square images and builds icons from them, preferring the desktop theme's
 * icon where one exists; SVG that does not parse gives a null image or icon.
 */
#include "main/app_icon.hpp"

#include <QPixmap>

#include <array>

#include "ui/svg_document.hpp"

namespace app {

namespace {

QImage draw_document(const ui::SvgDocument& document, int pixels, double device_ratio) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!document.draw_fitted(image)) return {};
    // Set after drawing, so the document is fitted to physical pixels: size 16 at ratio 2 is drawn
    // 32 pixels wide and shown as 16.
    image.setDevicePixelRatio(device_ratio);
    return image;
}

}  // namespace

QImage draw_icon(std::string_view svg, int pixels, double device_ratio) {
    auto document = ui::SvgDocument::parse(svg);
    if (!document) return {};
    return draw_document(*document, pixels, device_ratio);
}

QIcon themed_icon(const char* name, std::string_view svg) {
    const QString theme_name = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(theme_name)) return QIcon::fromTheme(theme_name);
    // Read once, drawn at every size.
    auto document = ui::SvgDocument::parse(svg);
    if (!document) return {};
    QIcon icon;
    for (int size : std::array{16, 22, 24, 32, 48, 64, 128, 256}) {
        for (int ratio : {1, 2})
            icon.addPixmap(QPixmap::fromImage(draw_document(*document, size * ratio, ratio)));
    }
    return icon;
}

}  // namespace app
