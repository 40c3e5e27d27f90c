// kel-render's printed element tree of a laid-out long column of one-line text rows (the list
// peer's page): its writing alone, on the calling thread and with the long column's rows in pieces
// on the program's pool.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "bench_gui.hpp"

#include "element_tree.hpp"
#include "runtime/worker_pool.hpp"
#include "ui/layout/layout.hpp"
#include "ui/text/text.hpp"

namespace {

ui::Element laid_out_rows(int rows) {
    auto list = ui::div().with_id("rows").flex_col().size_full().overflow_y_scroll();
    list.children.reserve(std::size_t(rows));
    for (int i = 1; i <= rows; ++i)
        list.child(ui::text("Row " + std::to_string(i) + ": a line of plain text in a long list"));
    ui::Element root = ui::div().size_full().flex_col().child(std::move(list));
    ui::QtTextMeasurer text;
    ui::layout(root, {1440, 900}, text);
    return root;
}

// The parts go nowhere, as kel-render's do printed to nothing; their bytes are counted.
void write_rows_tree(benchmark::State& state, core::PieceRunner* runner) {
    ensure_bench_gui();
    const ui::Element root = laid_out_rows(int(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        kel_render::write_element_tree(
            root, [&](std::string_view part) { bytes += part.size(); }, runner);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

void BM_ElementTreeWrite(benchmark::State& state) { write_rows_tree(state, nullptr); }
BENCHMARK(BM_ElementTreeWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ElementTreeWriteInPieces(benchmark::State& state) {
    write_rows_tree(state, &runtime::record_read_pool());
}
BENCHMARK(BM_ElementTreeWriteInPieces)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
