#pragma once

// A page window's part that loads its app: the compile on the background executor, or a load
// start-up began ahead, then the loaded app's store shown with its first fetches; the load's
// error while no store is shown.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/main/page_window/page_object.hpp"

namespace page_window {

class PageFetches;
class StoreSwaps;
class WindowTimers;
class WindowVoice;
struct LoadedApp;

// What the app loader reaches of its window, handed at its construction.
struct AppLoaderReach {
    // The background work's context.
    PageObject& page;
    StoreSwaps& stores;
    WindowVoice& voice;
    PageFetches& fetches;
    WindowTimers& timers;
    // Reads the session context of the loaded page.
    std::function<void()> refresh_session;
    std::function<void()> redraw;
};

class AppLoader {
public:
    explicit AppLoader(AppLoaderReach reach) : reach_(std::move(reach)) {}
    AppLoader(const AppLoader&) = delete;
    AppLoader& operator=(const AppLoader&) = delete;

    // Starts loading the app; its store is shown once it is compiled.
    void compile_and_load(std::string app_id, std::string app_name);
    const std::optional<std::string>& load_error() const { return load_error_; }

private:
    void apply_compile_result(std::expected<LoadedApp, std::string> result);

    AppLoaderReach reach_;
    std::optional<std::string> load_error_;
};

}  // namespace page_window
