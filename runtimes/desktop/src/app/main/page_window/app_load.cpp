/*
 * Turns an app id into a loaded bundle with its start text, and keeps the loads that were begun
 * before a window asked for them. load_app compares the id with the fixed names and prefixes in
 * order, takes the directories from the given environment and reports a failure as one message.
 * prefetch_app runs the same load on its own thread and keeps the future in a mutex-guarded map
 * under app id and name. Taking a load removes it from the map, so it is handed out once; a caller
 * that gets nothing has to use load_app itself.
 */
#include "app/main/page_window/app_load.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "runtime/discovery.hpp"
#include "runtime/path_confinement.hpp"
#include "runtime/process_env.hpp"
#include "runtime/startup_trace.hpp"
#include "runtime/vop_site_compile.hpp"

namespace page_window {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRepoMissing = "Repo root with packages/vop not found";

// Only an absent value becomes the error; whether the directory exists on disk is not looked at
// here.
std::expected<fs::path, std::string> found(const OptPath& dir, std::string_view missing) {
    if (!dir) return std::unexpected(std::string(missing));
    return *dir;
}

// Resolves symbolic links and dot segments, so that later comparisons by path component work on
// real locations. A root that does not exist is an error.
std::expected<fs::path, std::string> canonical_repo_root(const fs::path& repo) {
    std::error_code ec;
    fs::path canonical = fs::canonical(repo, ec);
    if (ec) return std::unexpected("Failed to canonicalize repo root: " + ec.message());
    return canonical;
}

// A packaged app directory loaded under its name.
std::expected<LoadedApp, std::string> load_packaged(const AppLoadEnv& env, const OptPath& dir,
                                                    std::string_view name,
                                                    std::optional<std::string> start,
                                                    bool start_at_default) {
    auto where = found(dir, "tinkets/" + std::string(name) + "/.vop not found");
    if (!where) return std::unexpected(where.error());
    auto bundle = VopAppBundle::load_from_dir_with_env_depth(*where, name, env.where, 0, {});
    if (!bundle) return std::unexpected(bundle.error());
    // Read before the bundle is moved below. Without the flag the start text passes through as it
    // came, with no check that the bundle has such a page.
    if (start_at_default) start = bundle->manifest.default_page;
    return LoadedApp{std::move(*bundle), std::move(start)};
}

// With the prefix "vaultrin:", the id "vaultrin:home" gives "home", while "vaultrin:" alone gives
// an empty text rather than nothing, which plan_start then takes as a page id.
std::optional<std::string> text_after(std::string_view id, std::string_view prefix) {
    if (!id.starts_with(prefix)) return std::nullopt;
    return std::string(id.substr(prefix.size()));
}

// "vop-app:" apps: the directory, relative to the repository root, must be a directory whose
// canonical path lies in the canonical root by whole path components.
std::expected<LoadedApp, std::string> load_vop_app(const AppLoadEnv& env, std::string_view rest,
                                                   std::string_view name) {
    auto repo = found(env.where.repo_root, kRepoMissing);
    if (!repo) return std::unexpected(repo.error());
    auto canonical_root = canonical_repo_root(*repo);
    if (!canonical_root) return std::unexpected(canonical_root.error());
    std::error_code ec;
    // Resolved before the containment check, so "../other" is judged by where it really leads. A
    // path that does not exist already fails here.
    fs::path dir = fs::canonical(*repo / fs::path(rest), ec);
    if (ec)
        return std::unexpected("VOP app dir not found (" + std::string(rest) +
                               "): " + ec.message());
    // A plain file inside the root is refused with the same message, and so is a path whose type
    // cannot be read, since is_directory then returns false.
    if (!runtime::is_same_or_below(dir, *canonical_root) || !fs::is_directory(dir, ec)) {
        return std::unexpected("VOP app dir must stay inside repo root: " + std::string(rest));
    }
    // A copy, so the caller's environment keeps its own root while the compile gets the canonical
    // one that matches dir.
    runtime::Locations where = env.where;
    where.repo_root = *canonical_root;
    auto bundle = VopAppBundle::compile_vop_app_dir_with_env_depth(dir, name, where, 0, {});
    if (!bundle) return std::unexpected(bundle.error());
    std::optional<std::string> start;
    // The default page wins if the bundle has it. Otherwise the smallest page key is chosen, which
    // does not depend on the container's order: pages "b" and "a" start at "a". A bundle without
    // pages leaves the start to the store.
    if (bundle->pages.contains(bundle->manifest.default_page)) {
        start = bundle->manifest.default_page;
    } else if (!bundle->pages.empty()) {
        start = std::ranges::min_element(bundle->pages, {}, [](const auto& page) {
                    return page.first;
                })->first;
    }
    return LoadedApp{std::move(*bundle), std::move(start)};
}

}  // namespace

// The directories are functions, so each load looks them up anew; only the locations in where are
// copied now.
AppLoadEnv AppLoadEnv::system() {
    AppLoadEnv env;
    env.where = runtime::locations();
    env.vaultrin_dir = [] {
        // A development setting: another Vaultrin app directory than the built-in one.
        if (auto chosen = runtime::env_text("KEL_VOP_APP_DIR")) {
            // A chosen directory without a manifest is passed over, and the built-in app is used.
            if (runtime::has_vop_manifest(*chosen)) return OptPath(*chosen);
        }
        return runtime::locations().built_in_app("vaultrin");
    };
    env.bundled_tinket_dir = [](std::string_view name) {
        return runtime::locations().built_in_app(name);
    };
    env.showcase_dir = [] {
        // The showcase is a development app of the checkout; it is not installed.
        const auto& root = runtime::locations().repo_root;
        // The check asks for the pages directory, but the result is its parent, the app directory
        // the compile expects.
        if (!root || !runtime::directory_exists(*root / "tinkets/showcase-dsl/.vop/pages"))
            return OptPath();
        return OptPath(*root / "tinkets/showcase-dsl/.vop");
    };
    return env;
}

// Built on first use and returned by reference, so a change made here reaches the windows built
// afterwards; no lock guards it.
AppLoadEnv& app_load_env() {
    static AppLoadEnv env = AppLoadEnv::system();
    return env;
}

// The order of the tests matters, because an id that matches no name or prefix ends up as a page
// path under the repository root.
std::expected<LoadedApp, std::string> load_app(std::string_view app_id, std::string_view app_name,
                                               const AppLoadEnv& env) {
    if (app_id == "vaultrin") return load_packaged(env, env.vaultrin_dir(), "vaultrin", {}, true);
    if (auto rest = text_after(app_id, "vaultrin:")) {
        return load_packaged(env, env.vaultrin_dir(), "vaultrin", std::move(rest), false);
    }
    // Just these three forms are accepted; another "instances:" suffix falls through to the page
    // path at the end.
    if (app_id == "instances" || app_id == "instances:index" || app_id == "instances:tray") {
        std::string start = app_id == "instances:tray" ? "tray" : "index";
        return load_packaged(env, env.bundled_tinket_dir("instances"), "instances", start, false);
    }
    for (std::string_view name : {"my-kel-computer", "kel-photos"}) {
        if (app_id == name) return load_packaged(env, env.bundled_tinket_dir(name), name, {}, true);
        // "kel-photos:album" loads the kel-photos bundle and starts at "album".
        if (auto rest = text_after(app_id, std::string(name) + ":")) {
            return load_packaged(env, env.bundled_tinket_dir(name), name, std::move(rest), false);
        }
    }
    if (app_id == "showcase-dsl") {
        auto dir = found(env.showcase_dir(), "tinkets/showcase-dsl/.vop not found");
        if (!dir) return std::unexpected(dir.error());
        if (!env.where.repo_root) return std::unexpected(std::string(kRepoMissing));
        auto bundle = VopAppBundle::compile_vop_app_dir_with_env_depth(*dir, "showcase-dsl",
                                                                       env.where, 0, {});
        if (!bundle) return std::unexpected(bundle.error());
        return LoadedApp{std::move(*bundle), "index"};
    }
    if (auto rest = text_after(app_id, "vop-site:")) {
        auto repo = found(env.where.repo_root, kRepoMissing);
        if (!repo) return std::unexpected(repo.error());
        auto canonical_root = canonical_repo_root(*repo);
        if (!canonical_root) return std::unexpected(canonical_root.error());
        auto bundle = runtime::load_from_vop_site_dir(*canonical_root, *rest, app_name);
        if (!bundle) return std::unexpected(bundle.error());
        // Copied out first, because the next line moves the bundle away.
        std::optional<std::string> start = bundle->manifest.default_page;
        return LoadedApp{std::move(*bundle), std::move(start)};
    }
    if (auto rest = text_after(app_id, "vop-app:")) return load_vop_app(env, *rest, app_name);
    auto repo = found(env.where.repo_root, kRepoMissing);
    if (!repo) return std::unexpected(repo.error());
    auto bundle =
        VopAppBundle::load_from_vop_page_with_env(*repo / fs::path(app_id), app_name, env.where);
    if (!bundle) return std::unexpected(bundle.error());
    // No start text: the store's own start rule picks the page.
    return LoadedApp{std::move(*bundle), std::nullopt};
}

namespace {

using PrefetchKey = std::pair<std::string, std::string>;

// An entry stands for a load that is running or finished but not yet taken; the mutex guards the
// map.
struct Prefetches {
    std::mutex mutex;
    std::map<PrefetchKey, std::future<std::expected<LoadedApp, std::string>>, std::less<>> loads;
};

Prefetches& prefetches() {
    // Never destroyed: a load still running at exit must not join during static teardown.
    static auto* all = new Prefetches;
    return *all;
}

// What taking a load does when it is still running: block until it is done, or leave it in the map
// for a later call.
enum class Unfinished { Wait, Leave };

std::optional<std::expected<LoadedApp, std::string>> take_prefetch(std::string_view app_id,
                                                                   std::string_view app_name,
                                                                   Unfinished unfinished) {
    std::future<std::expected<LoadedApp, std::string>> load;
    {
        auto& all = prefetches();
        std::lock_guard lock(all.mutex);
        auto it = all.loads.find(PrefetchKey{app_id, app_name});
        if (it == all.loads.end()) return std::nullopt;
        // A wait of zero seconds only asks for the state. Returning here keeps the entry, so a
        // waiting call can still take it.
        if (unfinished == Unfinished::Leave &&
            it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return std::nullopt;
        }
        // Moved out and erased under one lock, so two windows asking for the same app cannot both
        // get the load.
        load = std::move(it->second);
        all.loads.erase(it);
    }
    // Called after the lock is released, since it may block for as long as a compile takes and
    // would otherwise hold up everyone who needs the map.
    return load.get();
}

}  // namespace

void prefetch_app(std::string app_id, std::string app_name, AppLoadEnv env) {
    auto& all = prefetches();
    std::lock_guard lock(all.mutex);
    PrefetchKey key{std::move(app_id), std::move(app_name)};
    // A second request for the same key keeps the load already there. Once that one has been
    // taken, the key can be prefetched again.
    if (all.loads.contains(key)) return;
    std::future<std::expected<LoadedApp, std::string>> load;
    try {
        // The async policy forces a thread at once; a deferred load would not begin until someone
        // asked for its result. The key is copied into the lambda because the original moves into
        // the map below.
        load = std::async(std::launch::async, [key, env = std::move(env)] {
            auto loaded = load_app(key.first, key.second, env);
            runtime::trace_startup_step("first app compiled");
            return loaded;
        });
    } catch (const std::system_error&) {
        return;  // no thread: the window loads the app itself
    }
    all.loads.emplace(std::move(key), std::move(load));
}

std::optional<std::expected<LoadedApp, std::string>> take_prefetched_app(
    std::string_view app_id, std::string_view app_name) {
    return take_prefetch(app_id, app_name, Unfinished::Wait);
}

std::optional<std::expected<LoadedApp, std::string>> take_finished_prefetch(
    std::string_view app_id, std::string_view app_name) {
    return take_prefetch(app_id, app_name, Unfinished::Leave);
}

// The lock is held during the whole wait, so other users of the map wait as well. load_app does
// not take it, so the load can still finish. A deadline already past only asks for the state.
bool wait_for_prefetch(std::string_view app_id, std::string_view app_name,
                       std::chrono::steady_clock::time_point deadline) {
    auto& all = prefetches();
    std::lock_guard lock(all.mutex);
    auto it = all.loads.find(PrefetchKey{app_id, app_name});
    return it == all.loads.end() || it->second.wait_until(deadline) == std::future_status::ready;
}

// "/photos" and "list?tab=2" are hrefs, "index" is a page id, and no text at all leaves both
// fields empty.
StartPlan plan_start(const std::optional<std::string>& start) {
    if (!start) return {};
    if (start->starts_with('/') || start->find('?') != std::string::npos) return {{}, *start};
    return {*start, {}};
}

}  // namespace page_window
