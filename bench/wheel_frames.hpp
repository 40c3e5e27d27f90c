#pragma once

// Wheel event to painted frame: each iteration sends one notch over a point and paints the whole
// surface, turning back at either end of the scroll area so every notch moves it.

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <string_view>

#include "ui/scroll.hpp"
#include "ui/surface.hpp"

inline void wheel_to_frame_loop(benchmark::State& state, ui::Surface& surface, ui::Point over,
                                std::string_view scroll_id) {
    surface.mouse_move(over);
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    float notch = 48;
    for (auto _ : state) {
        const float before = surface.scroll_handle(scroll_id)->offset().y;
        surface.wheel(over, 0, notch);
        if (surface.scroll_handle(scroll_id)->offset().y == before) notch = -notch;
        QPainter p(&target);
        surface.paint(p);
    }
}
