/*
 * Gets an app into its window: from a finished start-up load at once, otherwise through the
 * background executor, which prefers a load still running over a fresh one. Both ways meet in
 * apply_compile_result, which builds the store, shows it and starts its first fetches, or keeps
 * the error and leaves the current store alone.
 */
#include "app/main/page_window/app_loader.hpp"

#include "app/main/page_window/app_load.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/store_swaps.hpp"
#include "app/main/page_window/timers.hpp"
#include "app/main/page_window/voice.hpp"
#include "runtime/startup_trace.hpp"
#include "runtime/store.hpp"

namespace page_window {

void AppLoader::compile_and_load(std::string app_id, std::string app_name) {
    // A start-up load that finished before the window was built goes into its first frame, with
    // no frame of the loading view and no trip through the background executor before it.
    if (auto finished = take_finished_prefetch(app_id, app_name)) {
        apply_compile_result(std::move(*finished));
        return;
    }
    run_local_in_background(
        &reach_.page,
        [app_id = std::move(app_id), app_name = std::move(app_name), env = app_load_env()] {
            // May block until the start-up load is done, which is why it runs off the UI thread.
            if (auto prefetched = take_prefetched_app(app_id, app_name)) {
                return std::move(*prefetched);
            }
            return load_app(app_id, app_name, env);
        },
        [this](std::expected<LoadedApp, std::string> result) {
            apply_compile_result(std::move(result));
        });
}

void AppLoader::apply_compile_result(std::expected<LoadedApp, std::string> result) {
    if (!result) {
        load_error_ = std::move(result.error());
        reach_.redraw();
        return;
    }
    runtime::trace_startup_step("app loaded into its window");
    reach_.voice.cancel_all();
    const StartPlan start = plan_start(result->start);
    PageStore loaded = StoreSwaps::make_page_store(std::move(result->bundle), start.page);
    // Navigates before the paths are collected, so that they belong to the page the href leads to.
    if (start.href) loaded.store->navigate_to_href(*start.href);
    // Collected before the store is moved into the window; the fetch itself waits until that store
    // is shown.
    std::vector<std::string> paths = loaded.store->collect_uncached_hox_paths();
    reach_.stores.show_loaded_store(std::move(loaded));
    reach_.voice.sync_vaults();
    reach_.fetches.fetch_hox_paths(std::move(paths));
    reach_.fetches.fetch_prop_binds();
    reach_.fetches.fetch_uncached_assets();
    reach_.timers.ensure_ambient_anim_loop();
    reach_.refresh_session();
    reach_.redraw();
}

}  // namespace page_window
