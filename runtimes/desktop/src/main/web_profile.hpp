#pragma once

// The application's one persistent web profile, its storage in the instance's data folder and its
// cache in the instance's cache folder, shared by
// plain web windows, web-view islands and the desktop shell so that a sign-in in one is seen by
// all. The sign-in window keeps its own private profile.

#include "vop_engine/runtime/app_support_dir.hpp"

namespace app {

// Names the profile's folders for the toolkit's web views; the profile is made when the first
// web view needs it.
void init_app_web_profile(const vop::AppDirs& dirs);

}  // namespace app
