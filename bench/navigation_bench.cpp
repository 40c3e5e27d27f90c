#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_gui.hpp"
#include "built_in_app.hpp"
#include "ui/surface/surface.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/store.hpp"

// A click on a link to another page of a built-in app, to that page painted: what the page window
// does on the click (the store moves to the page and plans the lists, pictures and web views it
// needs), the page built, laid out at 1280 × 800 and painted. Every page the render tests draw
// has two benchmarks: NavigateFirstVisit, the first time the process draws that page (run before
// any repeat, once: its caches are cold only then), and Navigate, a click back to that page after
// leaving it for the app's start page. The apps are compiled once before anything is timed, and
// their lists come from the same listings the render tests use, as if the daemon had answered.

namespace {

using BenchClock = std::chrono::steady_clock;

struct NavPage {
    const char* app;
    const char* page;
};

constexpr NavPage kNavPages[] = {
    {"my-kel-computer", "home"},     {"my-kel-computer", "files"},
    {"my-kel-computer", "notes"},    {"my-kel-computer", "photos"},
    {"my-kel-computer", "settings"}, {"vaultrin", "files"},
    {"vaultrin", "workbench"},       {"vaultrin", "ostrivel"},
    {"instances", "index"},          {"instances", "tray"},
    {"showcase-dsl", "index"},       {"showcase-dsl", "layout"},
    {"showcase-dsl", "inputs"},      {"showcase-dsl", "actions"},
    {"showcase-dsl", "lists"},       {"showcase-dsl", "markdown"},
    {"showcase-dsl", "data"},        {"showcase-dsl", "pictures"},
    {"showcase-dsl", "wm"},          {"showcase-dsl", "chat"},
    {"showcase-dsl", "spatial"},     {"showcase-dsl", "gallery"},
    {"showcase-dsl", "media"},       {"showcase-dsl", "avatars"},
    {"kel-photos", "home?view=library"},    {"kel-photos", "home?view=places"},
    {"kel-photos", "home?view=footprint"},  {"kel-photos", "home?view=passport"},
    {"kel-photos", "home?view=cameras"},    {"kel-photos", "home?view=highlights"},
    {"kel-photos", "home?view=memories"},   {"kel-photos", "home?view=albums"},
    {"kel-photos", "home?view=people"},     {"kel-photos", "home?view=privacy"},
};

// One window of an app: its store over the compiled bundle and the surface it paints.
struct AppWindow {
    std::unique_ptr<VopRuntimeStore> store;
    ui::Surface surface;
    QImage target{1280, 800, QImage::Format_ARGB32_Premultiplied};
    std::string start_page;
};

// The app's window, built once per process: compiled, filled with the listings, its start page
// drawn, as a window shows it before the first click.
AppWindow* app_window(const std::string& app) {
    static std::map<std::string, std::unique_ptr<AppWindow>> windows;
    if (auto it = windows.find(app); it != windows.end()) return it->second.get();
    ensure_bench_gui();
    app_modules::register_all_renderers();
    auto store = built_in_app_store(app);
    if (!store) return nullptr;
    auto window = std::make_unique<AppWindow>();
    window->start_page = store->bundle().manifest.default_page;
    window->store = std::move(store);
    window->surface.set_viewport({1280, 800});
    window->surface.set_root(renderer::render_vop_page(*window->store, renderer::UiCx{}));
    return windows.emplace(app, std::move(window)).first->second.get();
}

// The processor time this thread has used, in milliseconds: on a loaded machine the wall clock
// also counts the time the click waited for a core.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct ClickTime {
    double wall_ms = 0, cpu_ms = 0;
};

// The click's work to the painted frame.
ClickTime click_to_painted(AppWindow& w, std::string_view page) {
    const auto start = BenchClock::now();
    const double cpu_start = thread_cpu_ms();
    VopRuntimeStore& store = *w.store;
    store.navigate_to_page(page);
    benchmark::DoNotOptimize(store.collect_uncached_hox_paths());
    benchmark::DoNotOptimize(store.collect_uncached_acquire_from_specs());
    benchmark::DoNotOptimize(store.collect_uncached_media_urls());
    benchmark::DoNotOptimize(store.collect_active_webview_islands(renderer::page_theme(store)));
    w.surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    {
        QPainter p(&w.target);
        p.fillRect(w.target.rect(), Qt::white);
        w.surface.paint(p);
    }
    return {std::chrono::duration<double, std::milli>(BenchClock::now() - start).count(),
            thread_cpu_ms() - cpu_start};
}

// The wall time as the benchmark's time, and the processor time as `cpu_ms`, per click.
void record(benchmark::State& state, ClickTime t, double& cpu_total) {
    state.SetIterationTime(t.wall_ms / 1000.0);
    cpu_total += t.cpu_ms;
}

// Another page of the same app to leave for between clicks: its start page, else the first
// other page measured.
std::string away_page(const AppWindow& w, const NavPage& nav) {
    if (nav.page != w.start_page) return w.start_page;
    for (const NavPage& other : kNavPages)
        if (std::string_view(other.app) == nav.app && std::string_view(other.page) != nav.page)
            return other.page;
    return w.start_page;
}

void navigate_first_visit(benchmark::State& state, NavPage nav) {
    AppWindow* w = app_window(nav.app);
    if (w == nullptr) {
        state.SkipWithError("the app did not compile or its listings did not read");
        return;
    }
    double cpu = 0;
    for (auto _ : state) record(state, click_to_painted(*w, nav.page), cpu);
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void navigate_again(benchmark::State& state, NavPage nav) {
    AppWindow* w = app_window(nav.app);
    if (w == nullptr) {
        state.SkipWithError("the app did not compile or its listings did not read");
        return;
    }
    const std::string away = away_page(*w, nav);
    double cpu = 0;
    for (auto _ : state) {
        click_to_painted(*w, away);
        record(state, click_to_painted(*w, nav.page), cpu);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

[[maybe_unused]] const bool nav_benchmarks_registered = [] {
    for (const NavPage& nav : kNavPages) {
        const std::string name = std::string(nav.app) + "/" + nav.page;
        benchmark::RegisterBenchmark(("BM_NavigateFirstVisit/" + name).c_str(),
                                     navigate_first_visit, nav)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const NavPage& nav : kNavPages) {
        const std::string name = std::string(nav.app) + "/" + nav.page;
        benchmark::RegisterBenchmark(("BM_Navigate/" + name).c_str(), navigate_again, nav)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
