#include <benchmark/benchmark.h>

#include "render/markdown/markdown_render.hpp"
#include "runtime/markdown_blocks.hpp"

namespace {

// About 20 KB of mixed markdown: headings, styled and linked paragraphs, lists, a task list, a
// quote, a table and a code block, repeated.
std::string twenty_kilobyte_document() {
    const std::string piece =
        "## Section heading\n\n"
        "A paragraph with **bold words**, *emphasis*, `inline code` and a "
        "[link to the docs](https://example.com/docs) that runs on for a while so that it wraps "
        "over several lines in the column; math $x^2 + y^2$ stays inline.\n\n"
        "1. First item\n2. Second item\n   - nested bullet\n3. Third item\n\n"
        "- [x] done\n- [ ] open\n\n"
        "> A quote with a second line\n> that joins the first.\n\n"
        "| Name | Kind | Size |\n|---|---|---|\n| notes.md | text | 12 KB |\n| a.jpg | image | 2 "
        "MB |\n\n"
        "```rust\nfn main() {\n    let answer = 42; // the answer\n    println!(\"{}\", "
        "answer);\n}\n```\n\n";
    std::string text;
    while (text.size() + piece.size() <= 20 * 1024) text += piece;
    return text;
}

void BM_MarkdownParseBlocks20KB(benchmark::State& state) {
    const std::string text = twenty_kilobyte_document();
    for (auto _ : state) benchmark::DoNotOptimize(markdown::parse_markdown_blocks(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MarkdownParseBlocks20KB)->Unit(benchmark::kMicrosecond);

// What every frame of a markdown node costs before layout: the parse and the element tree.
void BM_MarkdownParseAndBuild20KB(benchmark::State& state) {
    const std::string text = twenty_kilobyte_document();
    const VopTheme theme =
        VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
    for (auto _ : state) benchmark::DoNotOptimize(markdown::render_markdown(text, theme));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MarkdownParseAndBuild20KB)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "bench_gui.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"

namespace {

// One paragraph of `links` links, built, laid out and painted once from cold text caches: what a
// chat message of nothing but links costs its first frame.
void BM_LinkParagraphFirstFrame(benchmark::State& state) {
    ensure_bench_gui();
    const VopTheme theme =
        VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
    int round = 0;
    for (auto _ : state) {
        std::string text;
        for (int i = 0; i < state.range(0); ++i)
            text += "[s" + std::to_string(i) + "r" + std::to_string(round) +
                    "](https://example.com/" + std::to_string(i) + ")";
        ++round;
        ui::Surface surface;
        surface.set_viewport({760, 800});
        surface.set_root(markdown::render_markdown(text, theme));
        benchmark::DoNotOptimize(ui::render_offscreen(surface));
    }
}
BENCHMARK(BM_LinkParagraphFirstFrame)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

namespace {

// Hostile texts, each built, laid out and painted once from cold text caches: a paragraph of
// many words, one word of as many letters, and a wide and long table.
std::string words_paragraph(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 16);
    for (std::size_t i = 0; text.size() < bytes; ++i) text += "word" + std::to_string(i) + " ";
    return text;
}

std::string single_word(std::size_t bytes) {
    return std::string(bytes, 'x');
}

std::string wide_table(std::size_t columns, std::size_t rows) {
    std::string text = "|";
    for (std::size_t c = 0; c < columns; ++c) text += " h" + std::to_string(c) + " |";
    text += "\n|";
    for (std::size_t c = 0; c < columns; ++c) text += "---|";
    text += "\n";
    for (std::size_t r = 0; r < rows; ++r) {
        text += "|";
        for (std::size_t c = 0; c < columns; ++c) text += " " + std::to_string(r) + " |";
        text += "\n";
    }
    return text;
}

void first_frame(benchmark::State& state, const std::string& text) {
    ensure_bench_gui();
    const VopTheme theme =
        VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
    for (auto _ : state) {
        ui::Surface surface;
        surface.set_viewport({760, 800});
        surface.set_root(markdown::render_markdown(text, theme));
        benchmark::DoNotOptimize(ui::render_offscreen(surface));
    }
}

void BM_HostileParagraphFirstFrame(benchmark::State& state) {
    first_frame(state, words_paragraph(std::size_t(state.range(0))));
}
BENCHMARK(BM_HostileParagraphFirstFrame)->Arg(4 << 20)->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_HostileWordFirstFrame(benchmark::State& state) {
    first_frame(state, single_word(std::size_t(state.range(0))));
}
BENCHMARK(BM_HostileWordFirstFrame)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HostileTableFirstFrame(benchmark::State& state) {
    first_frame(state, wide_table(64, std::size_t(state.range(0))));
}
BENCHMARK(BM_HostileTableFirstFrame)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// The parse alone of the table above: the rows past what it keeps are counted from the source
// lines, not read by the parser.
void BM_HostileTableParse(benchmark::State& state) {
    const std::string text = wide_table(64, std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(markdown::parse_markdown_blocks(text));
}
BENCHMARK(BM_HostileTableParse)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// A frame after the page is built again with the same hostile text, as it is at every change of
// the page's state: the text was drawn once before, so only what a rebuild redoes is timed.
void rebuild_frame(benchmark::State& state, const std::string& text) {
    ensure_bench_gui();
    const VopTheme theme =
        VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
    ui::Surface surface;
    surface.set_viewport({760, 800});
    surface.set_root(markdown::render_markdown(text, theme));
    benchmark::DoNotOptimize(ui::render_offscreen(surface));
    for (auto _ : state) {
        surface.set_root(markdown::render_markdown(text, theme));
        benchmark::DoNotOptimize(ui::render_offscreen(surface));
    }
}

void BM_HostileTableRebuild(benchmark::State& state) {
    rebuild_frame(state, wide_table(64, std::size_t(state.range(0))));
}
BENCHMARK(BM_HostileTableRebuild)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HostileParagraphRebuild(benchmark::State& state) {
    rebuild_frame(state, words_paragraph(std::size_t(state.range(0))));
}
BENCHMARK(BM_HostileParagraphRebuild)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
