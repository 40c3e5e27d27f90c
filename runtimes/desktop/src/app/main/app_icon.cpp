#include "app/main/app_icon.hpp"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/svg/svg_document.hpp"

namespace app {

namespace {

QImage draw_document(const ui::SvgDocument& document, int pixels, double device_ratio) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!document.draw_fitted(image)) return {};
    image.setDevicePixelRatio(device_ratio);
    return image;
}

}  // namespace

QImage draw_icon(std::string_view svg, int pixels, double device_ratio) {
    auto document = ui::SvgDocument::parse(svg);
    if (!document) return {};
    return draw_document(*document, pixels, device_ratio);
}

namespace {

// The icon drawn from its document at whatever size is asked for, when it is asked for: a
// window's or tray's icon is wanted at one or two sizes, not the sixteen a fixed set would draw at
// start.
class SvgIconEngine : public QIconEngine {
public:
    explicit SvgIconEngine(std::shared_ptr<const ui::SvgDocument> document)
        : document_(std::move(document)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` is already in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State,
                         qreal scale) override {
        const QSize square(std::min(size.width(), size.height()), std::min(size.width(), size.height()));
        if (square.isEmpty()) return {};
        for (const Drawn& kept : drawn_)
            if (kept.mode == mode && kept.pixmap.size() == square &&
                kept.pixmap.devicePixelRatio() == scale)
                return kept.pixmap;
        QPixmap pixmap = QPixmap::fromImage(draw_document(*document_, square.width(), scale));
        if (mode != QIcon::Normal && mode != QIcon::Active && qApp) {
            QStyleOption option;
            option.palette = QApplication::palette();
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        }
        // The large sizes are asked for once per window, for the icon its title bar and task
        // switcher get from the X server: kept, they would hold a third of a megabyte for good.
        if (square.width() <= kLargestKept) drawn_.push_back({mode, pixmap});
        return pixmap;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) sizes.append(QSize(side, side));
        return sizes;
    }
    QIconEngine* clone() const override { return new SvgIconEngine(document_); }
    QString key() const override { return QStringLiteral("kel-svg"); }

private:
    static constexpr int kLargestKept = 64;
    struct Drawn {
        QIcon::Mode mode;
        QPixmap pixmap;
    };
    std::shared_ptr<const ui::SvgDocument> document_;
    std::vector<Drawn> drawn_;
};

}  // namespace

QIcon themed_icon(const char* name, std::string_view svg) {
    const QString theme_name = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(theme_name)) return QIcon::fromTheme(theme_name);
    auto document = ui::SvgDocument::parse(svg);
    if (!document) return {};
    return QIcon(new SvgIconEngine(std::make_shared<const ui::SvgDocument>(std::move(*document))));
}

}  // namespace app
