#include "main/web_profile.hpp"

#include <QCoreApplication>
#include <QWebEngineProfile>

#include "ui/native.hpp"

namespace app {

void init_app_web_profile(const vop::AppDirs& dirs) {
    ui::set_web_profile_maker([storage = dirs.data / "web-profile", cache = dirs.cache / "web-cache"] {
        auto* p =
            new QWebEngineProfile(QStringLiteral("kel-desktop"), QCoreApplication::instance());
        p->setPersistentStoragePath(QString::fromStdString(storage.string()));
        p->setCachePath(QString::fromStdString(cache.string()));
        return p;
    });
}

}  // namespace app
