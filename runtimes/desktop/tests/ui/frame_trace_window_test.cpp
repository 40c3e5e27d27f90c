// With KEL_DESKTOP_FRAME_TRACE=1 a window writes one line per frame it hands to the X server,
// naming what asked for the frame (a click through the X server, a timer, a background answer)
// and its costs; without it, nothing.

#include <gtest/gtest.h>
#include <QCursor>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ui/executor.hpp"
#include "ui/frame_trace.hpp"
#include "ui/surface/window.hpp"

namespace {

// Standard error into a file while it lives (the trace writes to the descriptor itself).
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::snprintf(path_, sizeof path_, "/tmp/frame-trace-XXXXXX");
        const int fd = ::mkstemp(path_);
        ::dup2(fd, 2);
        ::close(fd);
    }
    std::string finish() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        ::unlink(path_);
        return text.str();
    }

private:
    int saved_ = -1;
    char path_[64];
};

// Paint events the window received: a frame each.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct TraceLine {
    unsigned long long window = 0;
    std::string cause;
    int rebuilds = 0;
    double wait = 0, rebuild = 0, layout = 0, paint = 0, present = 0, at = 0;
};

std::vector<TraceLine> frame_lines(const std::string& text) {
    static const std::regex line(
        R"(kel-desktop: frame win=(\d+) n=\d+ cause=(\S+) wait=([\d.]+) rebuilds=(\d+) rebuild=([\d.]+) )"
        R"(layout=([\d.]+) paint=([\d.]+) present=([\d.]+) at=([\d.]+))");
    std::vector<TraceLine> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        out.push_back({std::stoull(m[1]), m[2], std::stoi(m[4]), std::stod(m[3]), std::stod(m[5]),
                       std::stod(m[6]), std::stod(m[7]), std::stod(m[8]), std::stod(m[9])});
    }
    return out;
}

double clock_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class FrameTrace : public ::testing::Test {
protected:
    int clicks = 0, ticks = 0, answers = 0;
    ui::Window window{[this](ui::Cx&) {
        return ui::div().w(300).h(200).bg(ui::Color{40, 40, 40, 255}).child(
            ui::div()
                .with_id("button")
                .w(120)
                .h(60)
                .bg(ui::Color{std::uint8_t(60 + 40 * (clicks % 4)), 90, std::uint8_t(30 * (ticks % 5)), 255})
                .on_click([this](const ui::MouseEvent&, ui::EventContext& cx) {
                    ++clicks;
                    cx.notify();
                }));
    }};
    PaintCounter counter;

    void TearDown() override {
        ::unsetenv("KEL_DESKTOP_FRAME_TRACE");
        ui::reload_frame_trace_setting();
    }

    void show() {
        window.installEventFilter(&counter);
        window.setGeometry(100, 100, 300, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
    }

    // Until the window has had `paints` more paint events, and a moment more for the frame's
    // line to follow.
    bool painted_after(int before) {
        const bool ok = QTest::qWaitFor([&] { return counter.paints > before; }, 10000);
        QTest::qWait(50);
        return ok;
    }

    void xdotool(const QStringList& args) {
        QProcess process;
        process.start("xdotool", args);
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    }

    // Through the X server, as a person's click comes: the press drawn, then the release.
    void click_button() {
        QPoint at = window.mapToGlobal(QPoint(60, 30));
        // A pointer already there (an earlier test left it) moves nothing.
        if (QCursor::pos() == at) at += QPoint(5, 5);
        int before = counter.paints;
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        ASSERT_TRUE(painted_after(before));
        QTest::qWait(100);
        before = counter.paints;
        xdotool({"mousedown", "1"});
        ASSERT_TRUE(painted_after(before));
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 10000));
    }

    // A click, a timer and a background answer, each asking for a frame, one after another.
    void click_then_timer_then_answer() {
        int before = counter.paints;
        click_button();
        ASSERT_TRUE(painted_after(before));

        before = counter.paints;
        ui::Executor::current().after(&window, std::chrono::milliseconds(30), [this] {
            ++ticks;
            window.notify();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 1; }, 10000));
        ASSERT_TRUE(painted_after(before));

        before = counter.paints;
        ui::Executor& executor = ui::Executor::current();
        executor.background([this, &executor] {
            executor.on_ui(&window, [this] {
                ++answers;
                ++ticks;
                window.notify();
            });
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 10000));
        ASSERT_TRUE(painted_after(before));
    }
};

TEST_F(FrameTrace, EveryFrameWritesOneLineNamingItsCause) {
    ::setenv("KEL_DESKTOP_FRAME_TRACE", "1", 1);
    ui::reload_frame_trace_setting();
    show();
    StderrCapture capture;
    const int paints_before = counter.paints;
    const double started = clock_ms();
    click_then_timer_then_answer();
    const int paints = counter.paints - paints_before;
    const auto lines = frame_lines(capture.finish());

    ASSERT_GT(paints, 0);
    EXPECT_EQ(int(lines.size()), paints) << "one line per frame";
    std::map<std::string, const TraceLine*> by_cause;
    std::string causes;
    for (const auto& l : lines) {
        causes += l.cause + " ";
        EXPECT_EQ(l.window, window.winId());
        EXPECT_GE(l.at, started);
        EXPECT_LE(l.at, clock_ms());
        EXPECT_GT(l.paint, 0);
        EXPECT_GE(l.present, 0);
        EXPECT_GE(l.wait, l.rebuild + l.layout + l.paint);
        by_cause.try_emplace(l.cause, &l);
    }
    // The press repaints (pressed state); the release's click rebuilds the tree.
    ASSERT_TRUE(by_cause.contains("input:release")) << causes;
    EXPECT_EQ(by_cause["input:release"]->rebuilds, 1);
    EXPECT_TRUE(by_cause.contains("input:press")) << causes;
    ASSERT_TRUE(by_cause.contains("timer"));
    EXPECT_EQ(by_cause["timer"]->rebuilds, 1);
    ASSERT_TRUE(by_cause.contains("fetch"));
    EXPECT_EQ(by_cause["fetch"]->rebuilds, 1);
}

TEST_F(FrameTrace, NothingIsWrittenWithoutTheVariable) {
    ::unsetenv("KEL_DESKTOP_FRAME_TRACE");
    ui::reload_frame_trace_setting();
    show();
    StderrCapture capture;
    const int paints_before = counter.paints;
    click_then_timer_then_answer();
    const std::string text = capture.finish();
    EXPECT_GT(counter.paints, paints_before);
    EXPECT_EQ(text.find("kel-desktop: frame"), std::string::npos) << text;
}

}  // namespace
