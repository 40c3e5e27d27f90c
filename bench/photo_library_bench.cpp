#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <string>

#include "bench_gui.hpp"
#include "listing_answer.hpp"
#include "built_in_app.hpp"
#include "photo_entries.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "core/json.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/hox_entry.hpp"
#include "wheel_frames.hpp"

// The photos app's library over a space of 10,000 photos, at 1280 × 800: the daemon's answer for
// the photo view to the first frame painted, a wheel notch over the photos to its frame, a
// filter chosen to its frame, and a search typed to its frame.

namespace {

constexpr const char* kPhotoView = "/spaces/default/views/photos";

// The daemon's answer text for the photo view: its entries as a listing carries them.
std::string photo_view_answer(const std::vector<HoxEntry>& entries) {
    core::JsonArray items;
    for (const HoxEntry& e : entries) {
        core::JsonObject item;
        item.insert_or_assign("id", e.id);
        item.insert_or_assign("path", e.path);
        if (e.content) {
            item.insert_or_assign("meta", *e.content);
            item.insert_or_assign("content", *e.content);
        }
        items.push_back(std::move(item));
    }
    core::JsonObject answer;
    answer.insert_or_assign("ok", true);
    answer.insert_or_assign("data", std::move(items));
    return core::JsonValue(std::move(answer)).to_string();
}

// The library view of the photos app with 10,000 photos cached.
std::unique_ptr<VopRuntimeStore> library_store() {
    ensure_bench_gui();
    app_modules::register_all_renderers();
    auto store = built_in_app_store("kel-photos");
    if (!store) return nullptr;
    store->file_cache().receive_listing(kPhotoView, photo_entries(10000));
    store->navigate_to_page("home?view=library");
    return store;
}

void paint_frame(const ui::Surface& surface, QImage& target) {
    QPainter p(&target);
    surface.paint(p);
}

void BM_PhotoLibraryAnswerToFirstFrame10000(benchmark::State& state) {
    auto store = library_store();
    if (!store) {
        state.SkipWithError("the photos app did not compile");
        return;
    }
    const std::string answer = photo_view_answer(store->file_cache().list_cache().at(kPhotoView));
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto entries = read_listing_answer(answer);
        if (!entries || entries->size() != 10000) {
            state.SkipWithError("the answer did not read");
            return;
        }
        store->file_cache().receive_listing(kPhotoView, std::move(*entries));
        ui::Surface surface;
        surface.set_viewport({1280, 800});
        surface.set_root(renderer::render_vop_page(*store, renderer::UiCx{}));
        paint_frame(surface, target);
        // A first answer replaces no listing: freeing this one is no part of the next.
        state.PauseTiming();
        store->file_cache().forget_list(kPhotoView);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhotoLibraryAnswerToFirstFrame10000)->Unit(benchmark::kMillisecond);

// A wheel notch over the photos to its frame, down the page to its end and back.
void BM_WheelToFramePhotoLibrary10000(benchmark::State& state) {
    auto store = library_store();
    if (!store) {
        state.SkipWithError("the photos app did not compile");
        return;
    }
    const auto build = [&] { return renderer::render_vop_page(*store, renderer::UiCx{}); };
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(build());
    // The innermost area the wheel moves over the photos.
    const ui::Point over{500, 600};
    std::string area;
    for (const ui::Element* e : surface.hit_path(over))
        if (e->scroll_handle && !e->id.empty()) area = e->id;
    if (area.empty()) {
        state.SkipWithError("no scrolling area around the photos");
        return;
    }
    wheel_to_frame_loop(state, surface, over, area, build);
    state.counters["range_px"] = surface.scroll_handle(area)->max_offset().height;
}
BENCHMARK(BM_WheelToFramePhotoLibrary10000)->Unit(benchmark::kMillisecond);

// The shell's state `key` written as `first` and `second` by turns, and the page built, laid out
// and painted for each.
void shell_state_to_frame_loop(benchmark::State& state, const char* key, const char* first,
                               const char* second) {
    auto store = library_store();
    if (!store) {
        state.SkipWithError("the photos app did not compile");
        return;
    }
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    bool at_first = false;
    for (auto _ : state) {
        at_first = !at_first;
        store->node_states().apply_state_write("ostrivel-shell", key, at_first ? first : second);
        surface.set_root(renderer::render_vop_page(*store, renderer::UiCx{}));
        paint_frame(surface, target);
    }
}

// A click on the Photos filter and back on All.
void BM_PhotoLibraryFilterToFrame10000(benchmark::State& state) {
    shell_state_to_frame_loop(state, "mediaFilter", "photo", "all");
}
BENCHMARK(BM_PhotoLibraryFilterToFrame10000)->Unit(benchmark::kMillisecond);

// A search typed over the library, one place and then another.
void BM_PhotoLibrarySearchToFrame10000(benchmark::State& state) {
    shell_state_to_frame_loop(state, "searchQuery", "kyoto", "berlin");
}
BENCHMARK(BM_PhotoLibrarySearchToFrame10000)->Unit(benchmark::kMillisecond);

}  // namespace
