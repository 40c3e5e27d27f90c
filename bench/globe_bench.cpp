#include <benchmark/benchmark.h>

#include <string>

#include "bench_gui.hpp"
#include "ui/image.hpp"
#include "ui/svg/svg_raster.hpp"
#include "render/spatial_astral/globe_svg.hpp"

// One drag step of the default globe (3D, day and night, 360 px, no shells, links or pins): the
// SVG text built at the step's longitude, and that text rasterised for the first time, as every
// step of a drag shows a centre not seen before, at the pixels of its box.

namespace {

spatial_astral::GlobeSvgInput default_globe(double longitude) {
    return {false, true, false, "all", 360, 22, longitude};
}

void BM_GlobeDragStepBuild(benchmark::State& state) {
    const std::vector<spatial_astral::FlightSpec> flights;
    const std::vector<spatial_astral::GlobeMarker> markers;
    double longitude = 18;
    for (auto _ : state) {
        longitude = longitude >= 179 ? -180 : longitude + 0.45;  // one pixel of drag
        benchmark::DoNotOptimize(
            spatial_astral::build_globe_svg(default_globe(longitude), flights, markers));
    }
}
BENCHMARK(BM_GlobeDragStepBuild)->Unit(benchmark::kMicrosecond);

void BM_GlobeDragStepBuildAndRasterise(benchmark::State& state) {
    ensure_bench_gui();
    const std::vector<spatial_astral::FlightSpec> flights;
    const std::vector<spatial_astral::GlobeMarker> markers;
    double longitude = 18;
    static std::size_t n = 0;  // across repetitions too
    for (auto _ : state) {
        longitude = longitude >= 179 ? -180 : longitude + 0.45;
        std::string svg =
            spatial_astral::build_globe_svg(default_globe(longitude), flights, markers);
        // A later lap or repetition would meet its own texts in the cache; the comment keeps
        // every text new.
        svg.insert(svg.size() - 6, "<!--" + std::to_string(n++) + "-->");
        auto picture = ui::render_svg_trusted(svg);
        // Drawn as the frame shows it: the box's 680 x 360 pixels on a screen of ratio 1.
        benchmark::DoNotOptimize(picture->image->raster_for({680, 360}, 1.0));
    }
}
BENCHMARK(BM_GlobeDragStepBuildAndRasterise)->Unit(benchmark::kMillisecond);

}  // namespace
