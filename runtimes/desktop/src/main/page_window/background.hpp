#pragma once

// The one pattern of a page window's blocking work: the work runs on the background executor
// with copies of its inputs, and its result comes back to the UI thread only while the window
// still exists; a result whose window is gone is dropped without a word.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <utility>

#include "ui/executor.hpp"

namespace page_window {

template <class Work, class Apply>
void run_in_background(QObject* window, Work work, Apply apply) {
    QPointer<QObject> weak(window);
    ui::Executor* executor = &ui::Executor::current();
    executor->background(
        [executor, weak, work = std::move(work), apply = std::move(apply)]() mutable {
            auto result = std::make_shared<decltype(work())>(work());
            executor->on_ui(nullptr, [weak, result, apply]() mutable {
                if (weak) apply(std::move(*result));
            });
        });
}

// Runs `fn` on the UI thread after `delay` while the window exists.
template <class Fn>
void after(QObject* window, std::chrono::milliseconds delay, Fn fn) {
    ui::Executor::current().after(window, delay, std::move(fn));
}

}  // namespace page_window
