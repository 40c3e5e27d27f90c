#include <benchmark/benchmark.h>

#include "bench_gui.hpp"
#include "built_in_app.hpp"
#include "wheel_frames.hpp"
#include "ui/surface.hpp"
#include "ui/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/page_frame.hpp"

namespace {

// A wheel notch over the showcase's markdown page to the frame painted after it, the page built
// from the compiled app as its window shows it at 1280 × 800 and the pointer resting over its
// text; the notches go down to the page's end and back.
void BM_WheelToFrameMarkdownPage(benchmark::State& state) {
    ensure_bench_gui();
    app_modules::register_all_renderers();
    auto store = built_in_app_store("showcase-dsl");
    if (!store) {
        state.SkipWithError("the showcase did not compile or its listings did not read");
        return;
    }
    store->navigate_to_page("markdown");
    const auto build = [&] { return renderer::render_vop_page(*store, renderer::UiCx{}); };
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(build());
    constexpr const char* kPageArea = "vop-scroll-view-main";
    const auto area = ui::find(surface.root(), kPageArea);
    if (!area) {
        state.SkipWithError("the markdown page has no scrolling area");
        return;
    }
    wheel_to_frame_loop(state, surface, area->bounds.center(), kPageArea, build);
    state.counters["range_px"] = surface.scroll_handle(kPageArea)->max_offset().height;
}
BENCHMARK(BM_WheelToFrameMarkdownPage)->Unit(benchmark::kMillisecond);

}  // namespace
