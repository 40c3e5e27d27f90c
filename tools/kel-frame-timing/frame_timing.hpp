#pragma once

// The parts of kel-frame-timing that read and count: the program's frame-trace lines, which frames
// an input brought, what the screen showed after an input or a start, the median and 90th
// percentile of a set of times, where a process's resident memory lies, and the generated pages
// the program is measured on beside its Qt Widgets peers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frame_timing {

// One line of KEL_DESKTOP_FRAME_TRACE=1.
struct Frame {
    std::uint64_t window = 0;
    std::uint64_t number = 0;
    std::string cause;  // "input:wheel", "fetch", …
    double wait = 0, rebuild = 0, layout = 0, paint = 0, present = 0;
    int rebuilds = 0;
    double at = 0;  // steady clock, ms, when the frame was handed over
    // When its cause happened.
    double caused_at() const { return at - wait; }
};

// The frame of a trace line; nothing for any other line or a line cut short.
std::optional<Frame> parse_frame_line(std::string_view line);

// What one input brought to a window: its first frame and the last before the window went quiet,
// counted from the input, in ms.
struct Response {
    double first = 0, last = 0;
    int frames = 0;
    // The last frame's own costs.
    Frame final_frame;
};

// The frames of `window` (of any window for 0) caused at or after `sent` (the input's time on the same clock), up to the
// first gap of `quiet` ms without a frame; nothing when the input brought none.
std::optional<Response> response_to(const std::vector<Frame>& frames, std::uint64_t window,
                                    double sent, double quiet);

// A change of a watched rectangle of the screen: when it was seen, a digest of what it showed
// then, and whether that was one colour (a blank window).
struct ScreenChange {
    double at = 0;
    std::uint64_t hash = 0;
    bool blank = false;
};

// What one input brought to the screen, as `response_to` gives it from the trace: the changes
// seen at or after `sent` up to the first gap of `quiet` ms without one; nothing when none came.
std::optional<Response> screen_response(const std::vector<ScreenChange>& changes, double sent,
                                        double quiet);

// How a window came up after its process started at `started`: when its rows first stood as
// they finally stood, and how long a blank picture was on screen before that.
struct FirstShowing {
    double rows_at = 0;   // ms from the start
    bool blank = false;   // a blank picture came before the rows
    double blank_for = 0;  // ms a blank picture was shown before the rows
    int pictures_before = 0;  // pictures of the window, blank or not, before the rows
};

// From the changes of the whole window (whose digests say when it was blank) and those of the
// rectangle where its first rows stand, whose last change is what it finally showed: nothing
// when the rows' rectangle never changed.
std::optional<FirstShowing> first_showing(const std::vector<ScreenChange>& window,
                                          const std::vector<ScreenChange>& rows, double started);

struct Summary {
    std::size_t count = 0;
    double median = 0, p90 = 0;
};

// The median (the mean of the middle two of an even count) and the 90th percentile by nearest
// rank (the smallest value at least 90% of the values do not exceed); zeros for no values.
Summary summarize(std::vector<double> values);

// The resident KiB of each mapping name in the text of /proc/PID/smaps, summed over the mappings
// of that name: a file's path, "[heap]", "[stack]", and "[anonymous]" for the unnamed ones (the
// other threads' heaps and stacks, blocks mapped on their own).
std::map<std::string, long> resident_by_mapping(std::string_view smaps);

// The program's median over its peer's, or nothing when either has no values or the peer's is 0.
std::optional<double> ratio(const std::vector<double>& program, const std::vector<double>& peer);

// The text as a string of the page language, in double quotes.
std::string page_string(std::string_view text);

// A page whose only content is a scrolling column of the `n` rows the list peer shows.
std::string list_page(int n);

// A page whose only content is the markdown document of `n` elements the markdown peer shows.
std::string markdown_page(int n);

// Of resident_by_mapping's figures, the KiB in mapped files (libraries, fonts, the GL driver):
// mostly the files' own pages, which the kernel may take back, yet only unloading a library
// unmaps them. A memfd (the window's shared picture) is named like a file but is not one.
long resident_in_files(const std::map<std::string, long>& by_mapping);

// Of the resident KiB in mapped files, the pages the process wrote (its own copies, counted as
// anonymous): a library's data once relocated, its variables. Unlike the files' own pages these
// go back only to swap, so a library that stays loaded keeps them.
long written_in_files(std::string_view smaps);

}  // namespace frame_timing
