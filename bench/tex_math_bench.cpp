/*
 * Times the work on one display formula of about 2 KB at three depths: parsing alone, building
 * elements from the source text, and building them and handing them to a surface whose root size
 * is then read. The benchmarks share the formula but no state, and each makes it before its timed
 * loop.
 */
#include <benchmark/benchmark.h>
#include "bench_gui.hpp"

#include "ui/surface/surface.hpp"
#include "render/markdown/tex_math.hpp"

namespace {

// About 2 KB of display math mixing fractions, roots, scripts, limits and a matrix.
std::string two_kilobyte_formula() {
    const std::string piece =
        "\\frac{a_{i}^{2}+\\sqrt[3]{b_i}}{c+\\alpha} + \\sum_{k=1}^{n} x_k^{2} - \\left( \\int_0^1 "
        "f(t)\\,dt \\right) "
        "+ \\begin{pmatrix} 1 & \\beta \\\\ \\gamma & 0 \\end{pmatrix} ";
    // Only whole copies are added, so no command is cut in half: a piece is 157 bytes, 13 copies
    // make 2041, and a 14th would pass 2048.
    std::string source;
    while (source.size() + piece.size() <= 2048) source += piece;
    return source;
}

// Formulas are parsed and laid out again on every frame the markdown is drawn.
void BM_TexMathParseAndLayout2KB(benchmark::State& state) {
    ensure_bench_gui();
    const std::string source = two_kilobyte_formula();
    VopTheme theme;
    theme.font_mono = "Menlo";
    ui::Surface surface;
    surface.set_viewport({960, 600});
    for (auto _ : state) {
        surface.set_root(markdown::render_latex_math(source, true, 16, theme));
        benchmark::DoNotOptimize(surface.root().layout.size);
    }
    // Counts the source bytes, 2041 per iteration, so the report also gives a throughput.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_TexMathParseAndLayout2KB)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

void BM_TexMathParse2KB(benchmark::State& state) {
    const std::string source = two_kilobyte_formula();
    for (auto _ : state) benchmark::DoNotOptimize(markdown::parse_tex_math(source, true));
}
BENCHMARK(BM_TexMathParse2KB)->Unit(benchmark::kMicrosecond);

void BM_TexMathBuildElements2KB(benchmark::State& state) {
    const std::string source = two_kilobyte_formula();
    VopTheme theme;
    for (auto _ : state)
        benchmark::DoNotOptimize(markdown::render_latex_math(source, true, 16, theme));
}
BENCHMARK(BM_TexMathBuildElements2KB)->Unit(benchmark::kMicrosecond);

}  // namespace
