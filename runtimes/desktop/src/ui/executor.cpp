#include "ui/executor.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include "ui/frame_trace.hpp"

namespace ui {

namespace {
Executor* g_installed = nullptr;

QtExecutor& qt_executor() {
    static QtExecutor qt;
    return qt;
}
}  // namespace

Executor& Executor::current() {
    if (g_installed) return *g_installed;
    return qt_executor();
}

bool finish_background(Executor::Clock::time_point until) { return qt_executor().wait_for_background(until); }

void Executor::install(Executor* e) { g_installed = e; }

struct QtExecutor::Pool {
    QThreadPool pool;
};

QtExecutor::QtExecutor() : pool_(std::make_unique<Pool>()) {
    pool_->pool.setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
    // Background work comes in bursts (a view's pictures, a page's fetches); a thread idle for
    // two seconds ends and gives its stack back, where Qt's half a minute kept a burst's threads
    // holding theirs after the window had settled. Starting one again costs microseconds.
    pool_->pool.setExpiryTimeout(kIdleThreadExpiryMs);
}

QtExecutor::~QtExecutor() { pool_->pool.waitForDone(); }

void QtExecutor::background(std::function<void()> task) { pool_->pool.start(std::move(task)); }

void QtExecutor::wait_for_background() { pool_->pool.waitForDone(); }

bool QtExecutor::wait_for_background(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    return pool_->pool.waitForDone(int(std::max<std::chrono::milliseconds::rep>(0, left.count())));
}

void QtExecutor::on_ui(QObject* context, std::function<void()> fn) {
    QPointer<QObject> guard(context);
    bool guarded = context != nullptr;
    QObject* target = context ? context : QCoreApplication::instance();
    if (!target) return;
    QMetaObject::invokeMethod(
        target,
        [guard, guarded, cause = cause_of_post(), fn = std::move(fn)] {
            if (guarded && !guard) return;  // the window closed while the task ran
            CauseScope scope(cause);
            fn();
        },
        Qt::QueuedConnection);
}

void QtExecutor::after(QObject* context, std::chrono::milliseconds delay, std::function<void()> fn) {
    QObject* target = context ? context : QCoreApplication::instance();
    if (!target) return;
    // Qt makes timers of two seconds and more coarse (up to 5 % early or late); deadlines such
    // as a confirmation's expiry must hold to the millisecond.
    QTimer::singleShot(delay, Qt::PreciseTimer, target, [fn = std::move(fn)] {
        CauseScope cause(CauseKind::Timer, "");
        fn();
    });
}

struct ManualExecutor::Posted {
    QPointer<QObject> guard;
    bool guarded = false;
    std::function<void()> fn;
    void run() {
        if (guarded && !guard) return;
        fn();
    }
};

void ManualExecutor::on_ui(QObject* context, std::function<void()> fn) {
    ui_.push_back(std::make_shared<Posted>(Posted{QPointer<QObject>(context), context != nullptr, std::move(fn)}));
}

void ManualExecutor::after(QObject* context, std::chrono::milliseconds delay, std::function<void()> fn) {
    timers_.emplace_back(now_ + delay, std::make_shared<Posted>(Posted{QPointer<QObject>(context), context != nullptr, std::move(fn)}));
}

int ManualExecutor::run_pending() {
    int ran = 0;
    while (!background_.empty() || !ui_.empty()) {
        auto bg = std::move(background_);
        background_.clear();
        for (auto& t : bg) t(), ++ran;
        auto posted = std::move(ui_);
        ui_.clear();
        for (auto& p : posted) p->run(), ++ran;
    }
    return ran;
}

int ManualExecutor::advance(std::chrono::milliseconds by) {
    Clock::time_point until = now_ + by;
    int ran = 0;
    for (;;) {
        auto due = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) { return a.first < b.first; });
        if (due == timers_.end() || due->first > until) break;
        now_ = due->first;
        auto posted = due->second;
        timers_.erase(due);
        posted->run();
        ++ran;
    }
    now_ = until;
    return ran;
}

}  // namespace ui
