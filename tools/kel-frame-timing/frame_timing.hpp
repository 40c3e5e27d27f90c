#pragma once

// The parts of kel-frame-timing that read and count: the program's frame-trace lines, which frames
// an input brought, the median and 90th percentile of a set of times, and where a process's
// resident memory lies.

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

}  // namespace frame_timing
