/*
 * Hands links to the desktop's URL handler through Qt unless another opener is installed; the
 * choice is made on every url_opener() call, so an install takes effect at the next one.
 */
#include "app/main/page_window/url_opener.hpp"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace page_window {
namespace {

class SystemBrowser final : public UrlOpener {
public:
    void open_url(const std::string& url) override {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }
};

UrlOpener* installed = nullptr;

}  // namespace

UrlOpener& url_opener() {
    static SystemBrowser browser;
    return installed ? *installed : browser;
}

void install_url_opener(UrlOpener* opener) {
    installed = opener;
}

}  // namespace page_window
