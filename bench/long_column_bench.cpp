// A scroll area holding a long column of one-line text rows, the page the list peer is measured
// against: its first layout, a jump to its end, and the layout of a rebuilt tree with the same
// rows.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_gui.hpp"

#include "render/renderer/css_values.hpp"
#include "ui/layout/layout.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"
#include "ui/text/text.hpp"

namespace {

constexpr ui::Size kViewport{1280, 800};

ui::Element long_column(int rows) {
    auto list = ui::div().with_id("rows").flex_col().size_full().overflow_y_scroll();
    list.children.reserve(std::size_t(rows));
    for (int i = 1; i <= rows; ++i)
        list.child(ui::text("Row " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog"));
    return ui::div().size_full().flex_col().child(std::move(list));
}

// A measurer of its own each time: every row is measured, though the pieces its words shape into
// stay shaped for the process after the first iteration.
void BM_LongColumnFirstLayout(benchmark::State& state) {
    ensure_bench_gui();
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ui::Element root = long_column(rows);
        ui::QtTextMeasurer text;
        state.ResumeTiming();
        ui::layout(root, kViewport, text);
        benchmark::DoNotOptimize(root.layout.bounds);
        state.PauseTiming();
        root = ui::Element();  // freed outside the timing
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LongColumnFirstLayout)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same first layout in part: the rows of the first screens only, the rest left for later.
void BM_LongColumnFirstPartLayout(benchmark::State& state) {
    ensure_bench_gui();
    const int rows = int(state.range(0));
    std::size_t laid_out = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ui::Element root = long_column(rows);
        ui::QtTextMeasurer text;
        state.ResumeTiming();
        ui::layout_in_part(root, kViewport, text, 0);
        benchmark::DoNotOptimize(root.layout.bounds);
        state.PauseTiming();
        laid_out = root.children.front().layout.rows_laid_out;
        root = ui::Element();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(laid_out);
}
BENCHMARK(BM_LongColumnFirstPartLayout)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every slice after it to the end, as a window lays them out (a slice each frame, on its own
// where the view stays among the rows laid out): what laying out in part costs in all, against
// the first layout above.
void BM_LongColumnSlicedLayout(benchmark::State& state) {
    ensure_bench_gui();
    const int rows = int(state.range(0));
    int slices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ui::Element root = long_column(rows);
        ui::QtTextMeasurer text;
        std::vector<const ui::Element*> partly;
        state.ResumeTiming();
        slices = 0;
        ui::layout_in_part(root, kViewport, text, 0, {}, &partly);
        while (ui::layout_more_rows(text, ui::Surface::kRowsPerSlice, partly).value_or(false))
            ++slices;
        benchmark::DoNotOptimize(root.layout.bounds);
        state.PauseTiming();
        root = ui::Element();
        state.ResumeTiming();
    }
    state.counters["slices"] = double(slices);
}
BENCHMARK(BM_LongColumnSlicedLayout)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One slice, a frame's, once `share` percent of the rows are laid out: near the start and near
// the end of the column it costs the rows it adds.
void BM_LongColumnOneSlice(benchmark::State& state) {
    ensure_bench_gui();
    const int rows = int(state.range(0));
    const auto laid_out = std::size_t(rows) * std::size_t(state.range(1)) / 100;
    for (auto _ : state) {
        state.PauseTiming();
        ui::Element root = long_column(rows);
        ui::QtTextMeasurer text;
        std::vector<const ui::Element*> partly;
        ui::layout_in_part(root, kViewport, text, 0, {}, &partly);
        while (root.children.front().layout.rows_laid_out < laid_out)
            ui::layout_more_rows(text, 10000, partly);
        state.ResumeTiming();
        ui::layout_more_rows(text, ui::Surface::kRowsPerSlice, partly);
        benchmark::DoNotOptimize(root.layout.bounds);
        state.PauseTiming();
        root = ui::Element();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LongColumnOneSlice)
    ->Args({100000, 1})
    ->Args({100000, 90})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// End pressed after the first layout in part: the layout that shows the last rows, in an area
// whose scroll handle keeps where the rows stood.
void BM_LongColumnJumpToEnd(benchmark::State& state) {
    ensure_bench_gui();
    const int rows = int(state.range(0));
    std::size_t laid_out = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto handle = std::make_shared<ui::ScrollHandle>();
        ui::Element root = long_column(rows);
        root.children.front().track_scroll(handle);
        ui::QtTextMeasurer text;
        ui::layout_in_part(root, kViewport, text, 0);
        handle->scroll_to_end();
        state.ResumeTiming();
        ui::layout_in_part(root, kViewport, text, 0);
        benchmark::DoNotOptimize(root.layout.bounds);
        state.PauseTiming();
        const ui::LayoutBox& column = root.children.front().layout;
        laid_out = column.rows_laid_out - column.rows_from;
        root = ui::Element();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(laid_out);
}
BENCHMARK(BM_LongColumnJumpToEnd)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A rebuild with the same rows: a new tree, measured by the measurer that measured the last one.
void BM_LongColumnRebuildLayout(benchmark::State& state) {
    ensure_bench_gui();
    const int rows = int(state.range(0));
    ui::QtTextMeasurer text;
    {
        ui::Element first = long_column(rows);
        ui::layout(first, kViewport, text);
    }
    for (auto _ : state) {
        state.PauseTiming();
        ui::Element root = long_column(rows);
        state.ResumeTiming();
        ui::layout(root, kViewport, text);
        benchmark::DoNotOptimize(root.layout.bounds);
        state.PauseTiming();
        root = ui::Element();
        state.ResumeTiming();
    }
    state.counters["kept"] = double(text.cache_size());
}
BENCHMARK(BM_LongColumnRebuildLayout)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same column with one box in the middle row sized by the viewport (calc(100vh - 32px)), laid
// out again as the window is resized between two heights: the layout resolves that box, and the
// rows that hold no such length should cost it nothing.
ui::Element long_column_with_one_relative_length(int rows) {
    ui::Element root = long_column(rows);
    auto& list = root.children[0];
    auto& middle = list.children[std::size_t(rows / 2)];
    middle.child(ui::div().h(*renderer::parse_css_length("calc(100vh - 32px)")));
    return root;
}

void BM_LongColumnResizeOneRelativeLength(benchmark::State& state) {
    ensure_bench_gui();
    const int rows = int(state.range(0));
    const bool in_part = state.range(1) != 0;
    ui::QtTextMeasurer text;
    ui::Element root = long_column_with_one_relative_length(rows);
    ui::layout(root, kViewport, text);
    bool taller = false;
    for (auto _ : state) {
        taller = !taller;
        const ui::Size viewport{kViewport.width, kViewport.height + (taller ? 100.f : 0.f)};
        if (in_part)
            ui::layout_in_part(root, viewport, text, 0);
        else
            ui::layout(root, viewport, text);
        benchmark::DoNotOptimize(root.layout.bounds);
    }
}
BENCHMARK(BM_LongColumnResizeOneRelativeLength)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
