// Paragraphs of styled runs laid out as one text: the measurement a layout pass asks for, from a
// cold measurement cache each time (every iteration breaks the paragraph into lines afresh). Words
// are shaped once per font for the life of the program, so after the first iteration they come
// from that cache, as the words of a page mostly repeat; the unseen-words case shapes every word.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_gui.hpp"
#include "ui/measuring_threads.hpp"
#include "ui/text/text.hpp"

namespace {

const char* const kWords[] = {"the",    "layout", "of",       "a",        "paragraph", "breaks",
                              "lines",  "where",  "browsers", "would",    "between",   "words",
                              "styled", "runs",   "keep",     "their",    "spaces",    "and",
                              "links",  "code",   "inline",   "measured", "once",      "text"};

// `words` words in `runs` runs cycling through plain, bold, italic, inline code and link colour.
std::vector<ui::TextRun> paragraph(int words, int runs) {
    std::vector<ui::TextRun> out(std::size_t(runs), ui::TextRun{});
    for (int i = 0; i < words; ++i) {
        ui::TextRun& r = out[std::size_t(i * runs / words)];
        r.text += kWords[std::size_t(i * 7 + i / 5) % std::size(kWords)];
        r.text += ' ';
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        switch (i % 5) {
            case 1: out[i].style.weight = 700; break;
            case 2: out[i].style.italic = true; break;
            case 3: out[i].style.family = "monospace"; out[i].style.size = 14; break;
            case 4: out[i].style.color = ui::Color::rgb(0x2563EB); break;
            default: break;
        }
    }
    return out;
}

void measure_cold(benchmark::State& state, const std::vector<ui::TextRun>& runs, float width) {
    ensure_bench_gui();
    ui::QtTextMeasurer m;
    ui::TextStyle style;
    style.size = 16;
    for (auto _ : state) {
        m.clear();
        benchmark::DoNotOptimize(m.measure(runs, style, width));
    }
}

void BM_Paragraph2000Words200Runs(benchmark::State& state) {
    measure_cold(state, paragraph(2000, 200), 640);
}
BENCHMARK(BM_Paragraph2000Words200Runs)->Unit(benchmark::kMillisecond);

// Every iteration's words are new to the program: each one is shaped.
void BM_Paragraph2000UnseenWords200Runs(benchmark::State& state) {
    ensure_bench_gui();
    ui::QtTextMeasurer m;
    ui::TextStyle style;
    style.size = 16;
    std::vector<ui::TextRun> runs = paragraph(2000, 200);
    static long serial = 0;  // across repetitions too: no word is ever seen twice
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& r : runs) {
            std::string fresh;
            for (std::size_t at = 0, next; at < r.text.size(); at = next + 1) {
                next = r.text.find(' ', at);
                fresh += r.text.substr(at, next - at) + std::to_string(serial++) + ' ';
            }
            r.text = std::move(fresh);
        }
        m.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(m.measure(runs, style, 640));
        state.PauseTiming();
        runs = paragraph(2000, 200);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Paragraph2000UnseenWords200Runs)->Unit(benchmark::kMillisecond);

void BM_Paragraph40000Words(benchmark::State& state) {
    measure_cold(state, paragraph(40000, 1), 640);
}
BENCHMARK(BM_Paragraph40000Words)->Unit(benchmark::kMillisecond);

void BM_CodeBlock10000Backslashes(benchmark::State& state) {
    ui::TextRun code;
    code.text = std::string(10000, '\\');
    code.style.family = "monospace";
    measure_cold(state, {code}, 640);
}
BENCHMARK(BM_CodeBlock10000Backslashes)->Unit(benchmark::kMillisecond);

// `n` one-line rows, each with a number no row has had before, so every row shapes its one new
// word and is measured once. Told ahead, the answers are worked out on the measuring threads first,
// as a long column's layout tells the measurer, and each call then finds its own kept.
void measure_distinct_rows(benchmark::State& state, bool ahead) {
    ensure_bench_gui();
    const int n = int(state.range(0));
    ui::QtTextMeasurer m;
    ui::TextStyle style;
    style.size = 16;
    std::vector<std::vector<ui::TextRun>> rows(std::size_t(n), std::vector<ui::TextRun>(1));
    std::vector<ui::TextQuery> queries;
    if (ahead)
        for (const auto& row : rows) queries.push_back({&row, &style, 800});
    static long serial = 0;  // across repetitions and both rows: no row is ever seen twice
    const char* tail =
        ahead ? ": a line of plain text told ahead" : ": a line of plain text in a long list";
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& row : rows) row[0].text = "Row " + std::to_string(serial++) + tail;
        m.clear();
        state.ResumeTiming();
        if (ahead) m.measure_ahead(queries);
        for (const auto& row : rows) benchmark::DoNotOptimize(m.measure(row, style, 800));
    }
    state.SetItemsProcessed(state.iterations() * n);
    if (ahead) state.counters["threads"] = double(ui::measuring_threads().helpers() + 1);
}

// A long list's first layout, as a list of that many rows measures it.
void BM_DistinctOneLineRows(benchmark::State& state) { measure_distinct_rows(state, false); }
BENCHMARK(BM_DistinctOneLineRows)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same rows told to the measurer ahead, then measured.
void BM_DistinctOneLineRowsAhead(benchmark::State& state) { measure_distinct_rows(state, true); }
BENCHMARK(BM_DistinctOneLineRowsAhead)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
