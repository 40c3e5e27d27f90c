#include <benchmark/benchmark.h>

#include <string>

#include "bench_gui.hpp"
#include <QImage>
#include <QPainter>

#include "ui/image.hpp"
#include "ui/surface/surface.hpp"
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

// The frame that first shows a page of two new globes, from its tree set to its paint done, with
// their pictures drawn in the paint (0) or started on background threads as the tree is laid out
// (1), as a window does.
void BM_TwoNewGlobesFirstFrame(benchmark::State& state) {
    ensure_bench_gui();
    const std::vector<spatial_astral::FlightSpec> flights;
    const std::vector<spatial_astral::GlobeMarker> markers;
    static std::size_t n = 0;
    QImage frame(900, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        ui::Surface s;
        s.set_viewport({900, 800});
        s.draw_pictures_ahead(state.range(0) == 1);
        s.set_root(ui::div());
        {
            QPainter p(&frame);
            s.paint(p);
        }
        auto page = ui::div().flex_col().gap(8);
        for (const double longitude : {18.0, -60.0}) {
            std::string svg =
                spatial_astral::build_globe_svg(default_globe(longitude), flights, markers);
            svg.insert(svg.size() - 6, "<!--" + std::to_string(n++) + "-->");
            page.child(ui::div().w(680).h(360).shrink(0).child(
                ui::img(ui::render_svg_trusted(svg)->image).size_full()));
        }
        state.ResumeTiming();
        s.set_root(std::move(page));
        QPainter p(&frame);
        s.paint(p);
    }
}
BENCHMARK(BM_TwoNewGlobesFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
