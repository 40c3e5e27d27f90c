#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench_gui.hpp"
#include "frame_timing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/compile_cache.hpp"
#include "runtime/store.hpp"
#include "runtime/vop_compile.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"

// The long page kel-frame-timing opens beside its list peer (a scrolling view of N one-line text
// rows), loaded as `--vop-ir PAGE` loads it with the compile cache warm, and rebuilt into elements as
// the window's first rebuild and every rebuild after it build it (the store left as it was, as after
// a fetch answer that changes nothing the page shows).

namespace {

namespace fs = std::filesystem;

struct LongPage {
    fs::path dir;
    fs::path file;
};

// The pages' folders, removed when the run ends.
struct LongPages {
    std::map<int, LongPage> by_rows;
    ~LongPages() {
        std::error_code ec;
        for (const auto& [rows, page] : by_rows) fs::remove_all(page.dir, ec);
    }
};

// The page written once per size into a folder of its own beside a compile cache of its own,
// which the first load fills.
const LongPage& long_page(int rows) {
    static LongPages all;
    auto& pages = all.by_rows;
    if (auto it = pages.find(rows); it != pages.end()) return it->second;
    std::string name = (fs::temp_directory_path() / "kel-long-page-bench-XXXXXX").string();
    const char* made = ::mkdtemp(name.data());
    LongPage page{made ? fs::path(made) : fs::temp_directory_path(), {}};
    page.file = page.dir / ("list-" + std::to_string(rows) + ".vop");
    std::ofstream(page.file, std::ios::trunc) << frame_timing::list_page(rows);
    runtime::set_compile_cache_dir(page.dir / "compiles");
    return pages.emplace(rows, std::move(page)).first->second;
}

std::expected<VopAppBundle, std::string> load(const LongPage& page) {
    return VopAppBundle::load_from_vop_page(KEL_REPO_ROOT, page.file, "long-page");
}

// From the page file to the bundle a window's store is made from: the compile cache's key and
// record read, the record decoded into the page tree.
void BM_LongPageLoad(benchmark::State& state) {
    const auto& page = long_page(int(state.range(0)));
    if (auto first = load(page); !first) {
        state.SkipWithError(("the page did not compile: " + first.error()).c_str());
        return;
    }
    for (auto _ : state) {
        // On a thread of its own, as the program's first load runs: what a reader keeps per thread
        // starts empty.
        std::thread([&] {
            auto bundle = load(page);
            benchmark::DoNotOptimize(bundle);
        }).join();
    }
}
BENCHMARK(BM_LongPageLoad)->Arg(100000)->Unit(benchmark::kMillisecond);

// The compiled record alone decoded into the page tree, and the tree freed, on a thread of its own
// as in BM_LongPageLoad: the record's long list is read in pieces on the record readers' threads.
void BM_LongPageRecordDecode(benchmark::State& state) {
    const auto& page = long_page(int(state.range(0)));
    if (auto first = load(page); !first) {
        state.SkipWithError(("the page did not compile: " + first.error()).c_str());
        return;
    }
    std::optional<std::string> record;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(page.dir / "compiles", ec)) {
        if (entry.path().extension() == ".json") {
            record = runtime::read_cached_compile(page.dir / "compiles", entry.path().stem().string());
        }
    }
    if (!record) {
        state.SkipWithError("the compile cache kept no record");
        return;
    }
    for (auto _ : state) {
        std::thread([&] {
            auto decoded = runtime::decode_compiled_vop_page(*record);
            benchmark::DoNotOptimize(decoded);
        }).join();
    }
}
BENCHMARK(BM_LongPageRecordDecode)->Arg(100000)->Unit(benchmark::kMillisecond);

std::unique_ptr<VopRuntimeStore> long_page_store(const LongPage& page) {
    auto bundle = load(page);
    if (!bundle) return nullptr;
    runtime::StoreEnv env = runtime::StoreEnv::system();
    env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
    auto store = std::make_unique<VopRuntimeStore>(std::move(*bundle), std::nullopt, std::move(env));
    store->page_chrome().set_viewport(1280, 800);
    return store;
}

// The store of the page of the state's size, with the renderers to draw it; none (the run
// skipped) when the page does not compile.
std::unique_ptr<VopRuntimeStore> rendering_store(benchmark::State& state) {
    ensure_bench_gui();
    app_modules::register_all_renderers();
    auto store = long_page_store(long_page(int(state.range(0))));
    if (!store) state.SkipWithError("the page did not compile");
    return store;
}

// The page's store made from its bundle, as a window makes it once the app has loaded.
void BM_LongPageStore(benchmark::State& state) {
    const auto& page = long_page(int(state.range(0)));
    auto bundle = load(page);
    if (!bundle) {
        state.SkipWithError("the page did not compile");
        return;
    }
    runtime::StoreEnv env = runtime::StoreEnv::system();
    env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
    for (auto _ : state) {
        state.PauseTiming();
        VopAppBundle copy = *bundle;
        state.ResumeTiming();
        auto store = std::make_unique<VopRuntimeStore>(std::move(copy), std::nullopt, env);
        benchmark::DoNotOptimize(store);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LongPageStore)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond);

// The page's elements built from its store, again and again over the same store.
void BM_LongPageRebuild(benchmark::State& state) {
    auto store = rendering_store(state);
    if (!store) return;
    for (auto _ : state) {
        auto root = renderer::render_vop_page(*store, renderer::UiCx{});
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_LongPageRebuild)->Arg(100000)->Unit(benchmark::kMillisecond);

// The window's first frame of the page, short of painting: its elements built and laid out on a
// new surface at 1280 × 800, which measures (and builds) the rows around the view alone.
void BM_LongPageFirstLayout(benchmark::State& state) {
    auto store = rendering_store(state);
    if (!store) return;
    std::size_t built = 0;
    for (auto _ : state) {
        auto surface = std::make_unique<ui::Surface>();
        surface->set_viewport({1280, 800});
        surface->set_root(renderer::render_vop_page(*store, renderer::UiCx{}));
        state.PauseTiming();
        built = 0;
        const auto count = [&](auto& self, const ui::Element& e) -> void {
            built += e.has_text();
            for (const auto& c : e.children) self(self, c);
        };
        count(count, surface->root());
        surface.reset();
        state.ResumeTiming();
    }
    state.counters["texts_built"] = double(built);
}
BENCHMARK(BM_LongPageFirstLayout)->Arg(100000)->Unit(benchmark::kMillisecond);

// The page window's walks beside each rebuild: the chat surfaces, the text inputs, the web-view
// islands and the ambient scene it looks for before drawing, none of which this page holds.
void BM_LongPageWalks(benchmark::State& state) {
    auto store = rendering_store(state);
    if (!store) return;
    const VopTheme theme = renderer::page_theme(*store);
    for (auto _ : state) {
        auto chats = store->collect_active_chat_surfaces();
        auto inputs = store->collect_active_input_specs();
        auto islands = store->collect_active_webview_islands(theme);
        const bool ambient = store->active_page_has_ambient_fx();
        benchmark::DoNotOptimize(chats);
        benchmark::DoNotOptimize(inputs);
        benchmark::DoNotOptimize(islands);
        benchmark::DoNotOptimize(ambient);
    }
}
BENCHMARK(BM_LongPageWalks)->Arg(100000)->Unit(benchmark::kMillisecond);

// The walks of the fetch plans made after each render: the file-service paths and the pictures
// the page still needs, none of which this page holds.
void BM_LongPageFetchWalks(benchmark::State& state) {
    auto store = rendering_store(state);
    if (!store) return;
    for (auto _ : state) {
        auto paths = store->collect_uncached_hox_paths();
        auto pictures = store->collect_uncached_media_urls();
        benchmark::DoNotOptimize(paths);
        benchmark::DoNotOptimize(pictures);
    }
}
BENCHMARK(BM_LongPageFetchWalks)->Arg(100000)->Unit(benchmark::kMillisecond);

// The one scan of the page's tree those walks and the session answer ask, made once per tree
// shown: the node types, the ambient scene, views' backgrounds and what reads the session.
void BM_LongPageNodeScan(benchmark::State& state) {
    auto store = rendering_store(state);
    if (!store) return;
    const VopJsonNode* root = store->active_page_root();
    for (auto _ : state) {
        runtime::PageNodeTypes types;
        types.add(*root);
        types.add_texts(store->bundle().locales);
        benchmark::DoNotOptimize(types);
    }
}
BENCHMARK(BM_LongPageNodeScan)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
