/*
 * Joins the instance's data and cache roots with fixed subfolder names.
 */
#include "main/web_profile.hpp"

#include "ui/web_engine.hpp"

namespace app {

void init_app_web_profile(const vop::AppDirs& dirs) {
    ui::set_web_profile_folders(dirs.data / "web-profile", dirs.cache / "web-cache");
}

}  // namespace app
