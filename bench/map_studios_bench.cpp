#include <benchmark/benchmark.h>

#include "bench_gui.hpp"
#include "bench_store.hpp"
#include "photo_entries.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/store.hpp"

// One frame of a page holding the places hero and the movement passport over 1,500 photos: the
// store's walks for lists to fetch, media to prefetch and web-view islands, then the page built
// and laid out at 1280 × 800. Every picture is already rasterised (the first frame fills the
// cache), as on any frame after the first.

namespace {

void run_studio_frames(benchmark::State& state, std::string_view places_mode) {
    ensure_bench_gui();
    app_modules::register_all_renderers();
    auto page = VopJsonNode::deserialize(R"({"id":"home-root","type":"view","children":[
        {"id":"hero","type":"map","props":{"variant":"places-hero"}},
        {"id":"passport","type":"map","props":{"variant":"flighty-passport"}}]})");
    const auto owned = bench_store(*page);
    VopRuntimeStore& store = *owned;
    store.file_cache().receive_listing("/spaces/default/views/photos", photo_entries());
    if (!places_mode.empty())
        store.node_states().override_prop("hero", "__places_mode", std::string(places_mode));
    const VopTheme theme = renderer::page_theme(store);
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.collect_uncached_hox_paths());
        benchmark::DoNotOptimize(store.collect_uncached_media_urls());
        benchmark::DoNotOptimize(store.collect_active_webview_islands(theme));
        surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    }
}

// The hero on its globe, drawn natively.
void BM_PlacesHeroAndPassportFrame1500(benchmark::State& state) {
    run_studio_frames(state, "");
}
BENCHMARK(BM_PlacesHeroAndPassportFrame1500)->Unit(benchmark::kMillisecond);

// The hero on the satellite map: the island walk also builds its document from the enriched
// copy.
void BM_PlacesHeroSatelliteAndPassportFrame1500(benchmark::State& state) {
    run_studio_frames(state, "satellite");
}
BENCHMARK(BM_PlacesHeroSatelliteAndPassportFrame1500)->Unit(benchmark::kMillisecond);

}  // namespace
