#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hox_rpc.hpp"

namespace {

namespace fs = std::filesystem;

// A folder of 10,000 small files in a temporary tree, made once for every benchmark here.
const kel::HoxTree& big_folder_tree() {
    static const kel::HoxTree tree = [] {
        fs::path root = fs::temp_directory_path() / ("kel-bench-big-folder-" + std::to_string(::getpid()));
        fs::create_directories(root / "big");
        for (int i = 0; i < 10000; ++i) {
            // Not in the order of their names, as a folder filled over time is.
            const int n = (i * 7919) % 10000;
            std::ofstream(root / "big" / ("file-" + std::to_string(100000 + n).substr(1) + ".txt")) << "entry " << n;
        }
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("kel-bench-big-folder-" + std::to_string(::getpid())), ec);
        });
        return kel::HoxTree{.root = root};
    }();
    return tree;
}

void answer_list(benchmark::State& state, const kel::Json& request, bool change_folder_each_time) {
    const kel::HoxTree& tree = big_folder_tree();
    const fs::path marker = tree.root / "big" / "zz-marker.txt";
    for (auto _ : state) {
        if (change_folder_each_time) {
            state.PauseTiming();
            if (fs::exists(marker)) fs::remove(marker);
            else std::ofstream(marker) << "x";
            state.ResumeTiming();
        }
        kel::Reply reply = kel::hox_list(tree, request);
        std::string text = reply.body.dump();
        if (reply.status != 200) {
            state.SkipWithError("the list failed");
            return;
        }
        benchmark::DoNotOptimize(text.data());
    }
}

// The daemon's first page of 96 entries of a 10,000-entry folder, its answer's text included, as
// the program asks for it again and again while the folder stays as it is.
void BM_DaemonFirstPageOf10000Entries(benchmark::State& state) {
    answer_list(state, {{"type", "list"}, {"path", "/big"}, {"options", {{"limit", 96}, {"offset", 0}}}}, false);
}
BENCHMARK(BM_DaemonFirstPageOf10000Entries)->Unit(benchmark::kMillisecond);

// The same first page right after the folder changed, so nothing read before may be used.
void BM_DaemonFirstPageOf10000EntriesChangedFolder(benchmark::State& state) {
    answer_list(state, {{"type", "list"}, {"path", "/big"}, {"options", {{"limit", 96}, {"offset", 0}}}}, true);
}
BENCHMARK(BM_DaemonFirstPageOf10000EntriesChangedFolder)->Unit(benchmark::kMillisecond);

// A later page, deep in the folder, as scrolling asks for it.
void BM_DaemonPage100Of10000Entries(benchmark::State& state) {
    answer_list(state, {{"type", "list"}, {"path", "/big"}, {"options", {{"limit", 96}, {"offset", 9600}}}}, false);
}
BENCHMARK(BM_DaemonPage100Of10000Entries)->Unit(benchmark::kMillisecond);

// All 10,000 entries in one answer.
void BM_DaemonWholeListOf10000Entries(benchmark::State& state) {
    answer_list(state, {{"type", "list"}, {"path", "/big"}}, false);
}
BENCHMARK(BM_DaemonWholeListOf10000Entries)->Unit(benchmark::kMillisecond);

}  // namespace
