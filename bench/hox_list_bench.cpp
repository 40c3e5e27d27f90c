#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <string>

#include "bench_gui.hpp"
#include "listing_answer.hpp"
#include "bench_store.hpp"
#include "wheel_frames.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "core/json.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/explorer/hox_list.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/store.hpp"

namespace {

VopJsonNode list_node(std::string_view json) {
    auto node = VopJsonNode::deserialize(json);
    return node ? std::move(*node) : VopJsonNode{};
}

// Each iteration is one frame: the explorer built from the store and the surface laid out.
void draw_frames(benchmark::State& state, const VopJsonNode& node, const VopRuntimeStore& store) {
    const VopTheme theme = renderer::page_theme(store);
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    for (auto _ : state) {
        surface.set_root(renderer::render_hox_list(node, store, theme, {}, renderer::UiCx{}));
        benchmark::DoNotOptimize(surface.root().layout.size);
    }
}

HoxEntry file_entry(std::string_view dir, int i) {
    const std::string name = (i % 7 == 0 ? "Report " : "photo-") + std::to_string(i) + ".jpg";
    core::JsonObject meta;
    meta.insert_or_assign("size", std::uint64_t(1000 + i * 37));
    core::JsonObject content;
    content.insert_or_assign("title", name);
    return HoxEntry{name, std::string(dir) + "/" + name, std::move(content), std::move(meta)};
}

HoxEntry dir_entry(std::string_view dir, std::string_view name) {
    core::JsonObject meta;
    meta.insert_or_assign("kind", "dir");
    meta.insert_or_assign("childrenCount", std::uint64_t(5));
    return HoxEntry{std::string(name), std::string(dir) + "/" + std::string(name), std::nullopt,
                    std::move(meta)};
}

// One frame of an explorer over 5,000 entries while a search text narrows them: filters, the
// rows the list draws and the layout of the whole surface.
void BM_HoxListFrame5000EntriesWithSearch(benchmark::State& state) {
    ensure_bench_gui();
    const VopJsonNode node = list_node(
        R"({"id":"files","type":"hox-list","src":"/big","props":{"searchable":"auto","showParent":true}})");
    auto store = bench_store(node);
    std::vector<HoxEntry> entries;
    for (int i = 0; i < 5000; ++i) entries.push_back(file_entry("/big", i));
    store->file_cache().receive_listing("/big", std::move(entries));
    store->node_states().apply_state_write("__list_search::files", "value", " report ");
    draw_frames(state, node, *store);
}
BENCHMARK(BM_HoxListFrame5000EntriesWithSearch)->Unit(benchmark::kMillisecond);

// A wheel notch over an explorer list of 10,000 entries to the frame painted after it, the
// pointer resting over the rows; the notches go down to the list's end and back.
void BM_WheelToFrameExplorer10000Entries(benchmark::State& state) {
    ensure_bench_gui();
    const VopJsonNode node =
        list_node(R"({"id":"files","type":"hox-list","src":"/big","props":{"showParent":true}})");
    auto store = bench_store(node);
    std::vector<HoxEntry> entries;
    for (int i = 0; i < 10000; ++i) entries.push_back(file_entry("/big", i));
    store->file_cache().receive_listing("/big", std::move(entries));
    const auto build = [&] {
        return renderer::render_hox_list(node, *store, renderer::page_theme(*store), {},
                                         renderer::UiCx{});
    };
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(build());
    const auto rows = ui::find(surface.root(), "hox-scroll-files");
    if (!rows) {
        state.SkipWithError("the explorer drew no scrolling rows");
        return;
    }
    wheel_to_frame_loop(state, surface, rows->bounds.center(), "hox-scroll-files", build);
    state.counters["range_px"] = surface.scroll_handle("hox-scroll-files")->max_offset().height;
}
BENCHMARK(BM_WheelToFrameExplorer10000Entries)->Unit(benchmark::kMillisecond);

// The development daemon's answer to a list of `count` files of a folder from the `from`th on, as
// its text arrives.
std::string big_folder_answer(int count, int from = 0) {
    std::string text = R"({"ok":true,"data":[)";
    for (int i = from; i < from + count; ++i) {
        const std::string name = "file-" + std::to_string(100000 + i).substr(1) + ".txt";
        if (i > from) text += ',';
        text += R"({"id":")" + name + R"(","path":"/big/)" + name +
                R"(","updatedAt":"2026-12-01T10:00:00.000Z","meta":{"kind":"fs:file","size":)" +
                std::to_string(1000 + i * 37) + R"(,"mimeType":"text/plain","fileName":")" + name +
                R"("}})";
    }
    return text + "]}";
}

// A store showing a page that holds the big folder's explorer, for a window of 1280 × 800.
auto big_folder_page_store() {
    ensure_bench_gui();
    app_modules::register_all_renderers();
    const VopJsonNode page = list_node(R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/big","showParent":true}}]})");
    auto store = bench_store(page);
    store->page_chrome().set_viewport(1280, 800);
    return store;
}

// A folder of 10,000 files from the daemon's answer to its first frame on the screen: the answer
// read into entries, the explorer's page built and laid out at 1280 × 800, and painted. The
// argument is how many entries the answer holds: the whole folder, or the first page the
// program asks for first.
void BM_BigFolderAnswerToFirstFrame(benchmark::State& state) {
    auto store = big_folder_page_store();
    const std::string answer = big_folder_answer(int(state.range(0)));
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto entries = read_listing_answer(answer);
        if (!entries) {
            state.SkipWithError("the answer did not read");
            return;
        }
        store->file_cache().receive_listing("/big", std::move(*entries));
        ui::Surface surface;
        surface.set_viewport({1280, 800});
        surface.set_root(renderer::render_vop_page(*store, renderer::UiCx{}));
        QPainter p(&target);
        surface.paint(p);
        p.end();
        // A first answer replaces no listing: freeing this one is no part of the next.
        state.PauseTiming();
        store->file_cache().forget_list("/big");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BigFolderAnswerToFirstFrame)->Arg(10000)->Arg(96)->Unit(benchmark::kMillisecond);

// A later page of a big folder from the daemon's answer to its frame, as the wheel nears the end
// of the rows loaded: the answer of 96 read into entries, appended to the `range(0)` entries so
// far, and the explorer's page, scrolled to their end, built, laid out and painted.
void BM_BigFolderNextPageToFrame(benchmark::State& state) {
    auto store = big_folder_page_store();
    const int loaded = int(state.range(0));
    auto first = read_listing_answer(big_folder_answer(loaded));
    const std::string answer = big_folder_answer(96, loaded);
    if (!first || !read_listing_answer(answer)) {
        state.SkipWithError("the answer did not read");
        return;
    }
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    for (auto _ : state) {
        state.PauseTiming();
        store->file_cache().receive_listing("/big", *first, true);
        store->file_cache().begin_listing_page("/big");
        surface.set_root(renderer::render_vop_page(*store, renderer::UiCx{}));
        ui::ScrollHandle& handle = *surface.scroll_handle("hox-scroll-files");
        handle.set_offset({0, handle.max_offset().height});
        state.ResumeTiming();
        auto entries = read_listing_answer(answer);
        store->file_cache().receive_listing_page("/big", std::move(*entries), true);
        surface.set_root(renderer::render_vop_page(*store, renderer::UiCx{}));
        QPainter p(&target);
        surface.paint(p);
        p.end();
    }
    state.counters["listed"] = double(store->file_cache().list_cache().at("/big").size());
}
BENCHMARK(BM_BigFolderNextPageToFrame)->Arg(96)->Arg(9600)->Unit(benchmark::kMillisecond);

// A tree of 60 top-level folders with 300 cached listings in the store; one of them holds the
// selection, so it opens.
void BM_HoxTree60FoldersOver300Listings(benchmark::State& state) {
    ensure_bench_gui();
    const VopJsonNode node = list_node(
        R"({"id":"tree","type":"hox-list","src":"/t","props":{"layout":"grouped","directoriesOnly":true,"showRootNode":true}})");
    auto store = bench_store(node);
    std::vector<HoxEntry> top;
    for (int i = 0; i < 60; ++i) top.push_back(dir_entry("/t", "folder-" + std::to_string(i)));
    store->file_cache().receive_listing("/t", top);
    for (int i = 0; i < 300; ++i) {
        std::vector<HoxEntry> children;
        for (int j = 0; j < 8; ++j)
            children.push_back(
                dir_entry("/t/folder-" + std::to_string(i), "sub-" + std::to_string(j)));
        // Half of the listings sit under option keys, as lists with options cache them.
        std::string key = "/t/folder-" + std::to_string(i);
        if (i % 2) key += R"(#opts={"showHidden":true})";
        store->file_cache().receive_listing(key, std::move(children));
    }
    store->list_controls().select_item("tree", "/t/folder-3/sub-2");
    draw_frames(state, node, *store);
}
BENCHMARK(BM_HoxTree60FoldersOver300Listings)->Unit(benchmark::kMillisecond);

}  // namespace
