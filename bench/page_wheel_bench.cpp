#include <benchmark/benchmark.h>

#include "bench_gui.hpp"
#include "built_in_app.hpp"
#include "wheel_frames.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/chrome/page_frame.hpp"
#include "render/markdown/markdown_render.hpp"
#include "peer_window/peer_content.hpp"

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

// A wheel notch to the painted frame over a window-high scroll area holding `content`, as the
// frame timing's generated pages hold it: what each frame of a scroll costs as the tree grows.
void wheel_over_area(benchmark::State& state, ui::Element content) {
    ensure_bench_gui();
    constexpr const char* kArea = "document";
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(ui::div().with_id(kArea).flex_col().h_full().overflow_y_scroll().child(std::move(content)));
    wheel_to_frame_loop(state, surface, {640, 400}, kArea);
    state.counters["range_px"] = surface.scroll_handle(kArea)->max_offset().height;
}

// N one-line text rows.
void BM_WheelToFrameList(benchmark::State& state) {
    ui::Element rows = ui::div().flex_col();
    for (int i = 1; i <= state.range(0); ++i)
        rows.children.push_back(ui::text(peer_content::row_text(i)).text_size(14));
    wheel_over_area(state, std::move(rows));
}
BENCHMARK(BM_WheelToFrameList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A markdown node of N elements.
void BM_WheelToFrameMarkdown(benchmark::State& state) {
    app_modules::register_all_renderers();
    const VopTheme theme =
        VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
    wheel_over_area(state, markdown::render_markdown(
                               peer_content::markdown_source(int(state.range(0))), theme));
}
BENCHMARK(BM_WheelToFrameMarkdown)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
