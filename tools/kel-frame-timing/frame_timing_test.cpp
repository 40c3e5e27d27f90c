// The tool's reading of frame-trace lines, which frames count as an input's, and its statistics.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_timing.hpp"

namespace {

using frame_timing::Frame;

constexpr const char* kLine =
    "kel-desktop: frame win=4194311 n=12 cause=input:wheel wait=7.25 rebuilds=1 rebuild=0.50 "
    "layout=1.25 paint=3.00 present=0.75 at=1000.500\n";

TEST(FrameTraceLine, EveryFieldIsRead) {
    const auto f = frame_timing::parse_frame_line(kLine);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->window, 4194311u);
    EXPECT_EQ(f->number, 12u);
    EXPECT_EQ(f->cause, "input:wheel");
    EXPECT_DOUBLE_EQ(f->wait, 7.25);
    EXPECT_EQ(f->rebuilds, 1);
    EXPECT_DOUBLE_EQ(f->rebuild, 0.5);
    EXPECT_DOUBLE_EQ(f->layout, 1.25);
    EXPECT_DOUBLE_EQ(f->paint, 3.0);
    EXPECT_DOUBLE_EQ(f->present, 0.75);
    EXPECT_DOUBLE_EQ(f->at, 1000.5);
    EXPECT_DOUBLE_EQ(f->caused_at(), 993.25);
}

TEST(FrameTraceLine, OtherLinesAndBrokenOnesAreNoFrames) {
    const std::string line = kLine;
    const std::vector<std::string> bad = {
        "kel-desktop: start-up +1.0 ms (clock 5.0): window painted",
        // cut short where another thread's write began (the trace writes whole lines; a pipe
        // reader may still see a partial last line)
        line.substr(0, line.find(" present=")),
        // a number that is not one
        "kel-desktop: frame win=1 n=1 cause=fetch wait=x rebuilds=0 rebuild=0 layout=0 paint=1 present=0 at=5",
        // a field twice
        "kel-desktop: frame win=1 n=1 cause=fetch wait=1 wait=1 rebuilds=0 rebuild=0 layout=0 paint=1 present=0 at=5",
        // an empty cause
        "kel-desktop: frame win=1 n=1 cause= wait=1 rebuilds=0 rebuild=0 layout=0 paint=1 present=0 at=5",
        "",
    };
    for (const auto& text : bad) EXPECT_FALSE(frame_timing::parse_frame_line(text)) << text;
    // A field the tool does not know yet is passed over.
    EXPECT_TRUE(frame_timing::parse_frame_line(
        "kel-desktop: frame win=1 n=1 cause=fetch wait=1 rebuilds=0 rebuild=0 layout=0 paint=1 "
        "present=0 gpu=3 at=5"));
}

Frame frame(std::uint64_t window, double at, double wait, std::string cause = "input:press") {
    Frame f;
    f.window = window;
    f.at = at;
    f.wait = wait;
    f.cause = std::move(cause);
    return f;
}

TEST(InputResponse, CountsTheWindowsFramesCausedAfterTheInputUntilItGoesQuiet) {
    const std::vector<Frame> frames = {
        frame(7, 99, 5),          // before the input
        frame(7, 104, 10),        // drawn after it, but caused before it was sent
        frame(8, 103, 1),         // another window
        frame(7, 102, 1),         // the first, listed out of order
        frame(7, 106, 2, "fetch"),
        frame(7, 140, 1, "fetch"),
        frame(7, 900, 1, "fetch"),  // after a quiet spell: not this input's
    };
    const auto r = frame_timing::response_to(frames, 7, 100, 200);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->first, 2);
    EXPECT_DOUBLE_EQ(r->last, 40);
    EXPECT_EQ(r->frames, 3);
    EXPECT_EQ(r->final_frame.at, 140);
    EXPECT_FALSE(frame_timing::response_to(frames, 7, 1000, 200));
    EXPECT_FALSE(frame_timing::response_to(frames, 9, 100, 200));
    // Any window: the other window's frame comes first.
    const auto any = frame_timing::response_to(frames, 0, 100, 200);
    ASSERT_TRUE(any);
    EXPECT_DOUBLE_EQ(any->first, 2);
    EXPECT_EQ(any->frames, 4);
}

TEST(Summary, MedianAndNinetiethPercentileByNearestRank) {
    struct Case {
        std::vector<double> values;
        double median, p90;
    };
    const std::vector<Case> cases = {
        {{5}, 5, 5},
        {{3, 1}, 2, 3},
        {{4, 1, 3}, 3, 4},
        // ten values: the ninth; 0.9 × 10 computed in floating point must not make it the tenth
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 5.5, 9},
        // twenty: the eighteenth
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 10.5, 18},
        // eleven: rank ceil(9.9) = 10
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100}, 6, 10},
    };
    for (const auto& c : cases) {
        const auto s = frame_timing::summarize(c.values);
        EXPECT_EQ(s.count, c.values.size());
        EXPECT_DOUBLE_EQ(s.median, c.median);
        EXPECT_DOUBLE_EQ(s.p90, c.p90) << c.values.size() << " values";
    }
    EXPECT_EQ(frame_timing::summarize({}).count, 0u);
}

TEST(ResidentByMapping, SumsEachNamesMappingsAndGathersTheUnnamed) {
    // Two mappings of one library, the heap, two unnamed ones, a name with a space in it, and a
    // mapping without an Rss line (an older kernel's guard page) that must not take the next
    // one's figure.
    constexpr const char* kSmaps =
        "55d0c0000000-55d0c0100000 r--p 00000000 08:01 131 /usr/lib/libQt6Gui.so.6.4.2\n"
        "Size:               1024 kB\n"
        "Rss:                 300 kB\n"
        "Pss:                 150 kB\n"
        "VmFlags: rd mr mw me sd\n"
        "55d0c0100000-55d0c0400000 r-xp 00100000 08:01 131 /usr/lib/libQt6Gui.so.6.4.2\n"
        "Rss:                2000 kB\n"
        "55d0c1000000-55d0c1800000 rw-p 00000000 00:00 0                          [heap]\n"
        "Rss:                7248 kB\n"
        "7f0000000000-7f0000021000 rw-p 00000000 00:00 0 \n"
        "Rss:                 132 kB\n"
        "7f0000021000-7f0004000000 ---p 00000000 00:00 0\n"
        "Rss:                   0 kB\n"
        "7f1000000000-7f1000500000 rw-s 00000000 00:01 77   /memfd:xorg (deleted)\n"
        "Rss:                5064 kB\n"
        "7f2000000000-7f2000001000 ---p 00000000 00:00 0 [guard]\n"
        "7f3000000000-7f3000002000 rw-p 00000000 00:00 0\n"
        "Rss:                   8 kB\n";
    const auto by_name = frame_timing::resident_by_mapping(kSmaps);
    const std::map<std::string, long> expected = {
        {"/usr/lib/libQt6Gui.so.6.4.2", 2300},
        {"[heap]", 7248},
        {"[anonymous]", 140},
        {"/memfd:xorg (deleted)", 5064},
        {"[guard]", 0},
    };
    EXPECT_EQ(by_name, expected);
    EXPECT_TRUE(frame_timing::resident_by_mapping("").empty());
}

}  // namespace
