#include <benchmark/benchmark.h>

#include <string>

#include "bench_gui.hpp"
#include "ui/svg/svg_raster.hpp"
#include "render/runemark/runemark.hpp"

namespace {

const std::string kKey = "did:pyx:z6MkhaXgBZDvotDkL5257faiztiGiC2QtKLGpbnnEGta2doK";

// What a caller pays on every frame before the raster cache answers.
void BM_RunemarkSvg(benchmark::State& state) {
    const float size = float(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            runemark::render_runemark_svg(kKey, runemark::RunemarkMode::Version3, size));
}
BENCHMARK(BM_RunemarkSvg)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

// The first picture of an avatar at 128 px, text along its paths included: every iteration
// draws a new identifier, so the raster cache never answers.
void BM_RunemarkFirstRaster128(benchmark::State& state) {
    ensure_bench_gui();
    unsigned n = 0;
    for (auto _ : state) {
        char hex[65];
        std::snprintf(hex, sizeof hex, "%08x%056x", ++n, 0u);
        auto svg = runemark::render_runemark_svg(hex, runemark::RunemarkMode::Version3, 128);
        benchmark::DoNotOptimize(ui::render_svg_raw(*svg));
    }
}
BENCHMARK(BM_RunemarkFirstRaster128)->Unit(benchmark::kMillisecond);

}  // namespace
