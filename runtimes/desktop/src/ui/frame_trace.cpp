/*
 * Tracks what the current thread is working on and writes it, with the times measured, as one line
 * per presented frame. A CauseScope sets the thread's cause and puts the outer one back when it
 * ends; cause_of_post picks the cause a queued call carries along. FrameRecord keeps the first
 * cause asked with until presented() prints and resets it. The switch is an atomic shared by
 * threads, the cause is thread-local and needs no lock.
 */
#include "ui/frame_trace.hpp"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

bool read_setting() {
    const char* value = std::getenv("KEL_DESKTOP_FRAME_TRACE");
    return value != nullptr && std::string_view(value) == "1";
}

std::atomic<bool>& setting() {
    // The environment is read once, on first use; later changes count only after
    // reload_frame_trace_setting.
    static std::atomic<bool> on{read_setting()};
    return on;
}

thread_local FrameCause t_cause;
// Tells "no scope open" apart from a scope whose cause happens to be the default one.
thread_local int t_depth = 0;

const char* kind_name(CauseKind kind) {
    switch (kind) {
    case CauseKind::Input: return "input";
    case CauseKind::Timer: return "timer";
    case CauseKind::Fetch: return "fetch";
    case CauseKind::Other: break;
    }
    return "other";
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

bool frame_trace_on() { return setting().load(std::memory_order_relaxed); }

void reload_frame_trace_setting() { setting().store(read_setting()); }

CauseScope::CauseScope(CauseKind kind, const char* detail)
    : CauseScope(frame_trace_on() ? FrameCause{kind, detail, Clock::now()} : FrameCause{}) {}

CauseScope::CauseScope(const FrameCause& cause) {
    if (!frame_trace_on()) return;
    // Remembered so that the destructor undoes exactly what was done here, even if the setting is
    // reloaded while the scope is open.
    active_ = true;
    outer_ = t_cause;
    t_cause = cause;
    ++t_depth;
}

CauseScope::~CauseScope() {
    if (!active_) return;
    t_cause = outer_;
    --t_depth;
}

FrameCause current_cause() {
    if (t_depth > 0) return t_cause;
    return {CauseKind::Other, "", Clock::now()};
}

FrameCause cause_of_post() {
    if (!frame_trace_on()) return {};
    const QCoreApplication* app = QCoreApplication::instance();
    // A post from another thread counts as an answer of background work, timed from the post.
    if (app != nullptr && QThread::currentThread() != app->thread())
        return {CauseKind::Fetch, "", Clock::now()};
    return current_cause();
}

void FrameRecord::asked(const FrameCause& cause) {
    if (has_cause_) return;
    has_cause_ = true;
    cause_ = cause;
}

void FrameRecord::add_rebuild(Clock::duration d) {
    rebuild_ += d;
    ++rebuilds_;
}

void FrameRecord::add_layout(Clock::duration d) { layout_ += d; }

void FrameRecord::add_paint(Clock::duration d) {
    paint_ += d;
    painted_ = true;
}

void FrameRecord::presented(std::uint64_t window, Clock::duration present) {
    const auto now = Clock::now();
    // A frame nothing asked for (the window system exposed the window) waits from its paint.
    if (!has_cause_) cause_ = {CauseKind::Other, "expose", now - present - paint_};
    char line[320];
    const int n = std::snprintf(
        line, sizeof line,
        "kel-desktop: frame win=%llu n=%llu cause=%s%s%s wait=%.2f rebuilds=%d rebuild=%.2f "
        "layout=%.2f paint=%.2f present=%.2f at=%.3f\n",
        static_cast<unsigned long long>(window), static_cast<unsigned long long>(++frames_),
        kind_name(cause_.kind), *cause_.detail ? ":" : "", cause_.detail, ms(now - cause_.at),
        rebuilds_, ms(rebuild_), ms(layout_), ms(paint_), ms(present), ms(now.time_since_epoch()));
    // One write keeps lines from several windows whole.
    if (n > 0) std::fwrite(line, 1, std::size_t(std::min(n, int(sizeof line) - 1)), stderr);
    // frames_ is left alone, so n keeps counting over the record's life.
    has_cause_ = painted_ = false;
    rebuilds_ = 0;
    rebuild_ = layout_ = paint_ = {};
}

}  // namespace ui
