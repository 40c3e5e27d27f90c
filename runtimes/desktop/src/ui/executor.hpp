#pragma once

// Where work runs: background() on a thread pool, on_ui() back on the UI thread guarded by a weak
// window handle, after() as a timer, now() as the clock. Tests install a ManualExecutor to run
// tasks and advance time deterministically.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace ui {

class Executor {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Executor() = default;

    virtual void background(std::function<void()> task) = 0;
    // Runs fn on the UI thread unless context is gone by then (nullptr: no guard).
    virtual void on_ui(QObject* context, std::function<void()> fn) = 0;
    // Runs fn on the UI thread after a delay, dropped if context is gone.
    virtual void after(QObject* context, std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    virtual Clock::time_point now() const = 0;

    // The executor in use; the Qt one unless a test installed another.
    static Executor& current();
    // Installs an executor (nullptr restores the Qt one); the caller keeps it alive.
    static void install(Executor* e);
};

// Thread pool of at least 8 threads, queued calls and QTimers.
class QtExecutor final : public Executor {
public:
    // How long a pool thread waits idle for more work before it ends.
    static constexpr int kIdleThreadExpiryMs = 2000;
    QtExecutor();
    ~QtExecutor() override;
    void background(std::function<void()> task) override;
    void on_ui(QObject* context, std::function<void()> fn) override;
    void after(QObject* context, std::chrono::milliseconds delay, std::function<void()> fn) override;
    Clock::time_point now() const override { return Clock::now(); }
    // Blocks until every background task has finished (tests).
    void wait_for_background();
    // Blocks until every background task has finished or `until` has passed; true when none is left.
    bool wait_for_background(Clock::time_point until);

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

// The program's end: the Qt executor's background tasks (whichever executor is installed) finish
// while the state they use still lives, waited for until `until`; true when none is left.
bool finish_background(Executor::Clock::time_point until);

// Everything queued until the test runs it; time moves only when advanced.
class ManualExecutor final : public Executor {
public:
    void background(std::function<void()> task) override { background_.push_back(std::move(task)); }
    void on_ui(QObject* context, std::function<void()> fn) override;
    void after(QObject* context, std::chrono::milliseconds delay, std::function<void()> fn) override;
    Clock::time_point now() const override { return now_; }

    // Runs queued background tasks and UI posts (including those they queue) until none is left.
    int run_pending();
    // Moves the clock and fires due timers in time order; returns how many ran.
    int advance(std::chrono::milliseconds by);
    std::size_t pending() const { return background_.size() + ui_.size(); }

private:
    struct Posted;
    std::vector<std::function<void()>> background_;
    std::vector<std::shared_ptr<Posted>> ui_;
    std::vector<std::pair<Clock::time_point, std::shared_ptr<Posted>>> timers_;
    Clock::time_point now_{};
};

}  // namespace ui
