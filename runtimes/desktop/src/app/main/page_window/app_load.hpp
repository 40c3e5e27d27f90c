#pragma once

// What a page window loads for its app id: the bundle and the text the window starts at. Runs on
// the background executor (directory reads and page-language compiles take seconds).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/app_bundle.hpp"
#include "runtime/locations.hpp"

namespace page_window {

using OptPath = std::optional<std::filesystem::path>;

// Where the loads look: the program's locations, and the app directories taken from them. The
// program uses system(); tests point them at fixtures.
struct AppLoadEnv {
    runtime::Locations where;
    std::function<OptPath()> vaultrin_dir;
    std::function<OptPath(std::string_view)> bundled_tinket_dir;
    std::function<OptPath()> showcase_dir;

    static AppLoadEnv system();
};

// The environment new windows load with; read on the UI thread when a window is built.
AppLoadEnv& app_load_env();

struct LoadedApp {
    VopAppBundle bundle;
    // A page id, an in-app href, or nothing for the store's own start rule.
    std::optional<std::string> start;
};

// The bundle an app id names (every form a page window accepts), or one message.
std::expected<LoadedApp, std::string> load_app(std::string_view app_id, std::string_view app_name,
                                               const AppLoadEnv& env);

// How the window reads the start text: an href starts the store at its own page and then
// navigates; anything else (the empty text included) is a page id.
struct StartPlan {
    std::optional<std::string> page;
    std::optional<std::string> href;
};
StartPlan plan_start(const std::optional<std::string>& start);

// Start-up knows which apps its first windows show before the application object exists: their
// loads start at once on threads of their own, so the compiles overlap the daemon check and the
// display connection instead of following them. The first window of that app takes the load (once);
// later windows load afresh, so they see the files as they are then.
void prefetch_app(std::string app_id, std::string app_name, AppLoadEnv env);
std::optional<std::expected<LoadedApp, std::string>> take_prefetched_app(std::string_view app_id,
                                                                         std::string_view app_name);
// The same load only when it has finished, so a window built after it shows the page in its first
// frame; one still running stays for take_prefetched_app.
std::optional<std::expected<LoadedApp, std::string>> take_finished_prefetch(
    std::string_view app_id, std::string_view app_name);
// Waits for that load until `deadline`; true when it has finished (or there is none to wait for).
bool wait_for_prefetch(std::string_view app_id, std::string_view app_name,
                       std::chrono::steady_clock::time_point deadline);

}  // namespace page_window
