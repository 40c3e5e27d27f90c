#pragma once

// The one pattern of a page window's blocking work: the work runs on the background executor
// with copies of its inputs, and its result comes back to the UI thread only while the window
// still exists; a result whose window is gone is dropped without a word.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "app/main/page_window/daemon_start_gate.hpp"
#include "ui/executor.hpp"

namespace page_window {

// The work on the background executor at once; its result reaches `apply` while the window lives.
template <class Work, class Apply>
void start_in_background(QPointer<QObject> weak, Work work, Apply apply) {
    ui::Executor* executor = &ui::Executor::current();
    executor->background(
        [executor, weak, work = std::move(work), apply = std::move(apply)]() mutable {
            auto result = std::make_shared<decltype(work())>(work());
            executor->on_ui(nullptr, [weak, result, apply]() mutable {
                if (weak) apply(std::move(*result));
            });
        });
}

// Work that never reaches the daemon (an app's compile): it starts at once, whatever the daemon's
// start-up is doing.
template <class Work, class Apply>
void run_local_in_background(QObject* window, Work work, Apply apply) {
    start_in_background(QPointer<QObject>(window), std::move(work), std::move(apply));
}

// Work that may ask the daemon something: while the start-up still starts or signs in to the
// window's daemon it waits for that to end, so it asks as the signed-in owner.
template <class Work, class Apply>
void run_in_background(QObject* window, Work work, Apply apply) {
    std::move_only_function<void()> start = [weak = QPointer<QObject>(window), work = std::move(work),
                                             apply = std::move(apply)]() mutable {
        start_in_background(weak, std::move(work), std::move(apply));
    };
    if (!hold_until_daemon_started(window, start)) start();
}

// Runs `fn` on the UI thread after `delay` while the window exists.
template <class Fn>
void after(QObject* window, std::chrono::milliseconds delay, Fn fn) {
    ui::Executor::current().after(window, delay, std::move(fn));
}

}  // namespace page_window
