#include "main/web_profile.hpp"

#include <QCoreApplication>
#include <QWebEngineProfile>

#include "ui/native.hpp"

namespace app {

void init_app_web_profile(const std::filesystem::path& app_data_dir) {
    ui::set_web_profile_maker([base = app_data_dir / "web-profile"] {
        auto* p =
            new QWebEngineProfile(QStringLiteral("kel-desktop"), QCoreApplication::instance());
        p->setPersistentStoragePath(QString::fromStdString(base.string()));
        p->setCachePath(QString::fromStdString((base / "cache").string()));
        return p;
    });
}

}  // namespace app
