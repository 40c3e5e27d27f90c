#pragma once

// What each frame of a window cost and what asked for it, for whoever tunes the program: with
// KEL_DESKTOP_FRAME_TRACE=1 every frame a ui::Window hands to the window system writes one line to
// standard error,
//
//   kel-desktop: frame win=<X window> n=<frame> cause=<kind>[:<detail>] wait=<ms> rebuilds=<count>
//                rebuild=<ms> layout=<ms> paint=<ms> present=<ms> at=<ms>
//
// (one line, fields separated by single spaces). The cause is the first thing since the window's
// previous frame that asked for this one: `input` (press, double, release, move, wheel, key,
// leave), `timer` (`animation` for the window's own glides and fades), `fetch` (the answer of
// work that ran on the background executor) or `other` (show, expose, resize, or nothing known).
// `wait` runs from that cause to the frame handed over, `rebuild` is the views building their
// trees and the native children placed, `layout` the trees laid out, `paint` the window painted,
// `present` the painted frame copied to the window system; `at` is the steady clock when it was
// handed over, in the milliseconds a tool reading CLOCK_MONOTONIC compares with its own input.
// Without the variable a cause costs one load of a flag.

#include <chrono>
#include <cstdint>

namespace ui {

enum class CauseKind : std::uint8_t { Other, Input, Timer, Fetch };

struct FrameCause {
    CauseKind kind = CauseKind::Other;
    const char* detail = "";  // a literal
    std::chrono::steady_clock::time_point at{};
};

bool frame_trace_on();
// Reads KEL_DESKTOP_FRAME_TRACE again (tests that set it after the first frame).
void reload_frame_trace_setting();

// What the UI thread is doing, for the frames it asks for meanwhile: the innermost scope holds.
// Nothing is kept while the trace is off.
class CauseScope {
public:
    CauseScope(CauseKind kind, const char* detail);
    explicit CauseScope(const FrameCause& cause);
    ~CauseScope();
    CauseScope(const CauseScope&) = delete;
    CauseScope& operator=(const CauseScope&) = delete;

private:
    FrameCause outer_;
    bool active_ = false;
};

// The innermost scope's cause, `other` (at now) outside any.
FrameCause current_cause();
// The cause a task posted now to the UI thread runs under: the answer of background work when
// posted from another thread, else what the poster was doing.
FrameCause cause_of_post();

// One window's frame being made: what asked for it and the time spent on it so far.
class FrameRecord {
public:
    // Something asked for a frame; the first ask since the last frame names its cause.
    void asked(const FrameCause& cause);
    void asked() { asked(current_cause()); }
    void add_rebuild(std::chrono::steady_clock::duration d);
    void add_layout(std::chrono::steady_clock::duration d);
    void add_paint(std::chrono::steady_clock::duration d);
    bool painted() const { return painted_; }
    // The frame was handed over `present` after its paint ended: writes its line and starts the
    // next frame.
    void presented(std::uint64_t window, std::chrono::steady_clock::duration present);

private:
    bool has_cause_ = false, painted_ = false;
    FrameCause cause_;
    int rebuilds_ = 0;
    std::uint64_t frames_ = 0;
    std::chrono::steady_clock::duration rebuild_{}, layout_{}, paint_{};
};

}  // namespace ui
