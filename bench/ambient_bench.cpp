#include <benchmark/benchmark.h>

#include <string>

#include "bench_gui.hpp"
#include "bench_store.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/ambient.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/store.hpp"

// The ambient effect's two costs: rasterising a frame the first time its step comes round, and
// every later frame of the running loop (which re-renders the window every 95 ms), where the
// picture comes from the cache.

namespace {

// One aurora frame rasterised: each iteration's text differs by a comment, so none is cached.
void BM_AmbientFrameRasterise(benchmark::State& state) {
    ensure_bench_gui();
    const std::string svg = *renderer::ambient_fx_svg("aurora", "deep", true, 0.3f, 0.28f);
    const std::string head = svg.substr(0, svg.size() - 6);
    std::size_t n = 0;
    for (auto _ : state) {
        auto picture = ui::render_svg_raw(head + "<!--" + std::to_string(n++) + "--></svg>");
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_AmbientFrameRasterise)->Unit(benchmark::kMillisecond);

// One frame of a page under an overlay aurora at 1280 × 800 with the frame's picture cached: the
// page frame built, laid out and painted.
void BM_AmbientCachedPageFrame(benchmark::State& state) {
    ensure_bench_gui();
    app_modules::register_all_renderers();
    auto page = VopJsonNode::deserialize(R"({"id":"home-root","type":"view","children":[
        {"id":"fx","type":"view","props":{"ambient":"aurora","ambientMode":"overlay",
         "ambientControls":true},"children":[{"id":"t","type":"text","props":{"text":"Hello"}}]}]})");
    const auto owned = bench_store(*page);
    VopRuntimeStore& store = *owned;
    store.page_chrome().advance_ambient_phase(1.0f);
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));  // fills the cache
    for (auto _ : state) {
        surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
        benchmark::DoNotOptimize(ui::render_offscreen(surface));
    }
}
BENCHMARK(BM_AmbientCachedPageFrame)->Unit(benchmark::kMillisecond);

}  // namespace
