#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "bench_gui.hpp"
#include "nested_flex_shape.hpp"
#include "wheel_frames.hpp"

#include "render/renderer/css_values.hpp"
#include "ui/layout/layout.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"
#include "ui/text/text.hpp"

namespace {

void ensure_gui() { ensure_bench_gui(); }

std::size_t count(const ui::Element& e) {
    std::size_t n = 1;
    for (const auto& c : e.children) n += count(c);
    return n;
}

class NoText final : public ui::TextMeasurer {
public:
    ui::Size measure(const std::vector<ui::TextRun>&, const ui::TextStyle&, float) override { return {}; }
};

void BM_FlexLayoutNested10k(benchmark::State& state) {
    ui::Element root = nested_flex::ui_tree();
    NoText text;
    std::size_t nodes = count(root);
    for (auto _ : state) {
        ui::layout(root, {nested_flex::kViewportWidth, nested_flex::kViewportHeight}, text);
        benchmark::DoNotOptimize(root.layout.bounds);
    }
    state.counters["nodes"] = double(nodes);
    state.counters["ns_per_node"] =
        benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlexLayoutNested10k)->Unit(benchmark::kMillisecond);

// Ten thousand rows whose widths and left paddings are shares of the column and pixels, written
// as the pixels they come to (0), as expressions (1), or as plain percentages of the same size
// (2): what laying out the shares costs.
void BM_FlexLayoutShares10k(benchmark::State& state) {
    const auto written = state.range(0);
    const ui::Length width = written == 1   ? renderer::parse_css_length("calc(100% - 8px)").value()
                             : written == 2 ? ui::Length::pct(99.375f)
                                            : ui::Length::px(1272);
    const ui::Length pad = written == 1   ? renderer::parse_css_length("calc(2% + 4px)").value()
                           : written == 2 ? ui::Length::pct(2.3125f)
                                          : ui::Length::px(29.6f);
    const ui::Length zero = ui::Length::px(0);
    ui::Element root = ui::div().flex_col();
    for (int i = 0; i < 10000; ++i)
        root.child(ui::div().w(width).h(10).shrink(0).padding({zero, zero, zero, pad}).child(
            ui::div().w(10).h(10)));
    NoText text;
    for (auto _ : state) {
        ui::layout(root, {1280, 800}, text);
        benchmark::DoNotOptimize(root.layout.bounds);
    }
}
BENCHMARK(BM_FlexLayoutShares10k)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A page like the renderers build: a sidebar, a header and a scrolling list of cards with text,
// radii, borders and shadows; 2,000 elements.
ui::Element page(int frame) {
    using ui::Color;
    auto card = [&](int i) {
        return ui::div()
            .with_id("card-" + std::to_string(i))
            .flex_col()
            .gap(4)
            .p(12)
            .rounded(8)
            .bg(Color::rgb(0xffffff))
            .border(1, Color::rgb(0xe5e7eb))
            .shadows(i % 4 == 0 ? ui::shadow_sm() : std::vector<ui::BoxShadow>{})
            .child(ui::div().flex_row().items_center().gap(6)
                       .child(ui::div().size(16).rounded(999).bg(Color::rgb(0x3b82f6)))
                       .child(ui::text("Item " + std::to_string(i)).font_weight(600).truncate()))
            .child(ui::text("Updated " + std::to_string((i * 7 + frame) % 60) + " minutes ago").text_size(12).text_color(Color::rgb(0x6b7280)))
            .child(ui::div().flex_row().gap(4)
                       .child(ui::text("tag").text_size(11).px(6).py(2).rounded(999).bg(Color::rgb(0xeef2ff)))
                       .child(ui::text("ok").text_size(11).px(6).py(2).rounded(999).bg(Color::rgb(0xecfdf5))));
    };
    auto list = ui::div().with_id("list").grid_cols(4).gap(12).p(16);
    // As the renderers size a view's children from its node's.
    list.children.reserve(220);
    // Each card is 9 elements; 220 cards plus the frame come to about 2,000.
    for (int i = 0; i < 220; ++i) list.child(card(i));
    return ui::div().size_full().flex_row().bg(Color::rgb(0xf9fafb))
        .child(ui::div().w(220).flex_col().p(12).gap(6).bg(Color::rgb(0xf3f4f6))
                   .child(ui::text("Workspace").font_weight(700))
                   .child(ui::text("Home")).child(ui::text("Photos")).child(ui::text("Settings")))
        .child(ui::div().flex_1().flex_col().min_w(0)
                   .child(ui::div().h(48).flex_row().items_center().px(16).border_widths({0, 0, 1, 0}).border_color(Color::rgb(0xe5e7eb))
                              .child(ui::text("Dashboard").text_size(18).font_weight(600)))
                   .child(std::move(list).flex_1().overflow_y_scroll()));
}

void BM_PageRebuildLayoutPaint2k(benchmark::State& state) {
    ensure_gui();
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    std::size_t nodes = count(page(0));
    for (auto _ : state) {
        surface.set_root(page(frame++ % 4));
        QPainter p(&target);
        surface.paint(p);
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_PageRebuildLayoutPaint2k)->Unit(benchmark::kMillisecond);

// A wheel notch over the page's list to the frame painted after it: the offset moves and the
// window is painted again, with the pointer resting over the list as it does while scrolling.
// The notches go down to the list's end and back.
void BM_WheelToFramePage2k(benchmark::State& state) {
    ensure_gui();
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(page(0));
    wheel_to_frame_loop(state, surface, {760, 420}, "list");
}
BENCHMARK(BM_WheelToFramePage2k)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The three parts of a frame of the page above, measured apart.
void BM_PageBuildOnly(benchmark::State& state) {
    int frame = 0;
    for (auto _ : state) benchmark::DoNotOptimize(page(frame++ % 4));
}
BENCHMARK(BM_PageBuildOnly)->Unit(benchmark::kMillisecond);

void BM_PageLayoutOnly(benchmark::State& state) {
    ensure_gui();
    ui::Element root = page(0);
    for (auto _ : state) {
        ui::layout(root, {1280, 800}, ui::shared_text_measurer());
        benchmark::DoNotOptimize(root.layout.bounds);
    }
}
BENCHMARK(BM_PageLayoutOnly)->Unit(benchmark::kMillisecond);

void BM_PagePaintOnly(benchmark::State& state) {
    ensure_gui();
    ui::Surface surface;
    surface.set_viewport({1280, 800});
    surface.set_root(page(0));
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        surface.paint(p);
    }
}
BENCHMARK(BM_PagePaintOnly)->Unit(benchmark::kMillisecond);

}  // namespace
