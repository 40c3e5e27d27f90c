#pragma once

// Wheel event to painted frame: each iteration sends one notch over a point and paints the whole
// surface, turning back at either end of the scroll area so every notch moves it. A surface whose
// lists build only the rows near the view asks for a rebuild when a notch moves past them; the
// iteration then rebuilds the tree with `rebuild` before it paints, as the window does.

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <functional>
#include <string_view>
#include <utility>

#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"

inline void wheel_to_frame_loop(benchmark::State& state, ui::Surface& surface, ui::Point over,
                                std::string_view scroll_id,
                                const std::function<ui::Element()>& rebuild = {}) {
    bool asked = false;
    surface.on_notify = [&] { asked = true; };
    surface.mouse_move(over);
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    float notch = 48;
    int rebuilds = 0;
    for (auto _ : state) {
        const float before = surface.scroll_handle(scroll_id)->offset().y;
        surface.wheel(over, 0, notch);
        if (surface.scroll_handle(scroll_id)->offset().y == before) notch = -notch;
        if (std::exchange(asked, false) && rebuild) {
            surface.set_root(rebuild());
            ++rebuilds;
        }
        QPainter p(&target);
        surface.paint(p);
    }
    surface.on_notify = nullptr;
    state.counters["rebuilds"] = rebuilds;
}
