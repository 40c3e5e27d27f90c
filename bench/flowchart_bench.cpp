#include <benchmark/benchmark.h>
#include "bench_gui.hpp"

#include "render/markdown/mermaid.hpp"

namespace {

// A 40-node flowchart of the kind pages carry: a pipeline of ten stages, each fanning out to
// three checks that join again, two subgraphs, labelled and skipping links, a loop back.
std::string forty_node_flowchart() {
    std::string s = "flowchart TD\n";
    for (int stage = 0; stage < 10; ++stage) {
        const std::string id = "S" + std::to_string(stage);
        if (stage == 3) s += "subgraph checks [Checks]\n";
        if (stage == 7) s += "subgraph ship [Shipping]\n";
        s += id + "[Stage " + std::to_string(stage) + "] --> " + id + "a{Check a} & " + id +
             "b([Check b]) & " + id + "c[(Store c)]\n";
        if (stage == 5 || stage == 9) s += "end\n";
        if (stage > 0) {
            const std::string prev = "S" + std::to_string(stage - 1);
            s += prev + "a -->|ok| " + id + "\n" + prev + "b --> " + id + "\n" + prev +
                 "c -.-> " + id + "\n";
        }
    }
    s += "S2 --> S6\nS8a -->|retry| S4\n";
    return s;
}

// Each distinct diagram is laid out once per process (the image cache keeps the result); this is
// what the first frame showing it pays for the layout, the SVG text and the measured labels.
void BM_Flowchart40Nodes(benchmark::State& state) {
    ensure_bench_gui();
    const std::string source = forty_node_flowchart();
    for (auto _ : state) {
        auto drawing = markdown::mermaid_to_drawing(source);
        if (!drawing) state.SkipWithError(drawing.error().c_str());
        benchmark::DoNotOptimize(drawing);
    }
}
BENCHMARK(BM_Flowchart40Nodes)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// `nodes` nodes and `links` links between pseudo-random pairs, every other one labelled: the kind
// of chart that costs the layout most for its size (long links cross many ranks and each other).
std::string dense_flowchart(int nodes, int links) {
    std::string s = "flowchart TD\n";
    for (int v = 0; v < nodes; ++v) s += "n" + std::to_string(v) + "\n";
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(nodes));
    };
    for (int e = 0; e < links; ++e) {
        const int a = next(), b = next();
        s += "n" + std::to_string(a) + (e % 2 ? " -->|l" + std::to_string(e) + "| n" : " --> n") +
             std::to_string(b) + "\n";
    }
    return s;
}

// The whole diagram made, its layout in the child process included, at the size of the chart
// given: what decides the node and link limits against the layout budget.
void BM_FlowchartDense(benchmark::State& state) {
    ensure_bench_gui();
    // Timed whole, past the budget pages get.
    markdown::set_diagram_layout_budget(std::chrono::minutes(2));
    const std::string source = dense_flowchart(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        auto drawing = markdown::mermaid_to_drawing(source);
        if (!drawing) state.SkipWithError(drawing.error().c_str());
        benchmark::DoNotOptimize(drawing);
    }
}
// The worst charts within the limits (150 links), and one past them.
BENCHMARK(BM_FlowchartDense)
    ->Args({50, 150})->Args({75, 150})->Args({300, 150})->Args({50, 200})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
