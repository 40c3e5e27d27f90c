// The tool's reading of frame-trace lines, which frames count as an input's, what the screen showed
// after an input or a start, its statistics, and the pages generated beside the Qt peers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_timing.hpp"
#include "peer_content.hpp"

namespace {

using frame_timing::Frame;
using frame_timing::ScreenChange;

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
    // The library's two mappings are in files; the heap, the unnamed and the memfd are not.
    EXPECT_EQ(frame_timing::resident_in_files(by_name), 2300);
}

TEST(WrittenInFiles, CountsTheCopiedPagesOfMappedFilesAlone) {
    // A library's relocated data and its variables count; its code, read from the file, and its
    // huge pages' line do not; nor do the heap, an unnamed mapping and a memfd, which are no files.
    constexpr const char* kSmaps =
        "7f8b70000000-7f8b77000000 r-xp 00200000 08:01 200 /usr/lib/libQt6WebEngineCore.so.6.4.2\n"
        "Rss:                1608 kB\n"
        "Anonymous:             0 kB\n"
        "AnonHugePages:      2048 kB\n"
        "7f8b77000000-7f8b774e6000 r--p 07200000 08:01 200 /usr/lib/libQt6WebEngineCore.so.6.4.2\n"
        "Rss:                5000 kB\n"
        "Anonymous:          5000 kB\n"
        "7f8b774e6000-7f8b77574000 rw-p 076e6000 08:01 200 /usr/lib/libQt6WebEngineCore.so.6.4.2\n"
        "Rss:                 460 kB\n"
        "Anonymous:           452 kB\n"
        "55d0c1000000-55d0c1800000 rw-p 00000000 00:00 0                          [heap]\n"
        "Rss:                7248 kB\n"
        "Anonymous:          7248 kB\n"
        "7f0000000000-7f0000021000 rw-p 00000000 00:00 0 \n"
        "Rss:                 132 kB\n"
        "Anonymous:           132 kB\n"
        "7f1000000000-7f1000500000 rw-p 00000000 00:01 77   /memfd:xorg (deleted)\n"
        "Rss:                5064 kB\n"
        "Anonymous:            16 kB\n";
    EXPECT_EQ(frame_timing::written_in_files(kSmaps), 5452);
    EXPECT_EQ(frame_timing::written_in_files(""), 0);
}

TEST(ScreenResponse, CountsTheChangesAfterTheInputUntilTheScreenGoesQuiet) {
    // a change before the input (the pointer's hover), then the input's three, then a clock's
    // change after a gap longer than the quiet time
    const std::vector<ScreenChange> changes = {
        {995, 1, false}, {1004, 2, false}, {1010, 3, false}, {1250, 4, false}, {1700, 5, false}};
    const auto r = frame_timing::screen_response(changes, 1000, 300);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->first, 4);
    EXPECT_DOUBLE_EQ(r->last, 250);
    EXPECT_EQ(r->frames, 3);
    EXPECT_FALSE(frame_timing::screen_response(changes, 1800, 300));
    EXPECT_FALSE(frame_timing::screen_response({}, 0, 300));
}

TEST(FirstShowing, RowsStandWhenTheyFirstShowWhatTheyFinallyShow) {
    struct Case {
        const char* name;
        std::vector<ScreenChange> window, rows;
        double rows_at;
        bool blank;
        double blank_for;
        int pictures_before;
    };
    const std::vector<Case> cases = {
        {"drawn at once", {{150, 7, false}}, {{150, 70, false}}, 50, false, 0, 0},
        // a blank window for 40 ms, then a loading picture, then the rows
        {"blank, then loading, then rows",
         {{120, 1, true}, {160, 2, false}, {200, 3, false}},
         {{120, 10, true}, {160, 11, false}, {200, 12, false}},
         100, true, 40, 2},
        // the rows showed, a scroll bar came in beside them and the rows' corner did not change
        {"a later change outside the rows",
         {{110, 1, true}, {130, 2, false}, {400, 3, false}},
         {{110, 10, true}, {130, 12, false}},
         30, true, 20, 1},
        // the rows showed, flickered away and came back: the first time they stood counts
        {"rows shown, lost and shown again",
         {{120, 2, false}, {140, 1, true}, {150, 2, false}},
         {{120, 12, false}, {140, 10, true}, {150, 12, false}},
         20, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto f = frame_timing::first_showing(c.window, c.rows, 100);
        ASSERT_TRUE(f) << c.name;
        EXPECT_DOUBLE_EQ(f->rows_at, c.rows_at) << c.name;
        EXPECT_EQ(f->blank, c.blank) << c.name;
        EXPECT_DOUBLE_EQ(f->blank_for, c.blank_for) << c.name;
        EXPECT_EQ(f->pictures_before, c.pictures_before) << c.name;
    }
    EXPECT_FALSE(frame_timing::first_showing({{120, 1, true}}, {}, 100));
}

TEST(Ratio, IsTheProgramsMedianOverThePeers) {
    EXPECT_DOUBLE_EQ(*frame_timing::ratio({10, 30, 20}, {4, 5, 6, 100}), 20.0 / 5.5);
    EXPECT_FALSE(frame_timing::ratio({}, {5}));
    EXPECT_FALSE(frame_timing::ratio({5}, {}));
    EXPECT_FALSE(frame_timing::ratio({5}, {0}));
}

TEST(GeneratedPages, QuoteTheirTextAsThePageLanguageReadsIt) {
    EXPECT_EQ(frame_timing::page_string("plain"), "\"plain\"");
    EXPECT_EQ(frame_timing::page_string("a \"b\" \\ c\nd\te"), "\"a \\\"b\\\" \\\\ c\\nd\\te\"");
    EXPECT_EQ(frame_timing::page_string(std::string("x\x01y")), "\"x\\u0001y\"");
}

TEST(GeneratedPages, ShowThePeersRowsAndMarkdown) {
    const std::string list = frame_timing::list_page(3);
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = list.find("\n  text ", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, 3u);
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(list.find("text " + frame_timing::page_string(peer_content::row_text(i)) + "\n"),
                  std::string::npos);
    const std::string markdown = frame_timing::markdown_page(25);
    EXPECT_NE(markdown.find("content=" + frame_timing::page_string(peer_content::markdown_source(25))),
              std::string::npos);
}

TEST(PeerMarkdown, HoldsTheElementsAsked) {
    // 25 elements: three headings, five paragraphs after each of the first two and four after
    // the third, and four list items after each of the first two
    const std::string md = peer_content::markdown_source(25);
    int headings = 0, paragraphs = 0, items = 0;
    for (std::size_t at = 0; at < md.size();) {
        const auto nl = md.find('\n', at);
        const std::string line = md.substr(at, nl - at);
        at = nl + 1;
        if (line.starts_with("## ")) ++headings;
        else if (line.starts_with("- ")) ++items;
        else if (!line.empty()) ++paragraphs;
    }
    EXPECT_EQ(headings, 3);
    EXPECT_EQ(paragraphs, 14);
    EXPECT_EQ(items, 8);
}

}  // namespace
