#pragma once

// What a window test reads of a drawn element: its text, and the ink it left on screen.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <string>

#include "ui/element.hpp"

namespace test_support {

// The texts of the element and everything inside it, in tree order.
inline std::string element_text(const ui::Element& e) {
    std::string out = e.has_text() ? e.text() : std::string();
    for (const auto& c : e.children) out += element_text(c);
    return out;
}

// Pixels darker than `below` inside the box (window coordinates) as the screen shows the window.
inline int dark_pixels_on_screen(const QWidget& window, const ui::Rect& r, int below = 140) {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
    int count = 0;
    for (int y = int(r.y); y < int(r.y + r.height) && y < shot.height(); ++y)
        for (int x = int(r.x); x < int(r.x + r.width) && x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < below) ++count;
    return count;
}

}  // namespace test_support
