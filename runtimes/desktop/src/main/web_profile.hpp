#pragma once

// The application's one persistent web profile, kept under its app-data directory, shared by
// plain web windows, web-view islands and the desktop shell so that a sign-in in one is seen by
// all. The sign-in window keeps its own private profile.

#include <filesystem>

namespace app {

// Names the profile's directory for the toolkit's web views; the profile is made when the first
// web view needs it. Needs the application object.
void init_app_web_profile(const std::filesystem::path& app_data_dir);

}  // namespace app
