#pragma once

#include <string_view>

namespace runtime {

// Where start-up spends its time, for whoever tunes it: with KEL_DESKTOP_STARTUP_TRACE=1 each
// step writes "kel-desktop: start-up +{ms since the first step} ms (clock {ms}): {step}" to
// standard error, the clock being the monotonic one a benchmark that starts the program reads.
// Without it a step costs one load of a flag.
void trace_startup_step(std::string_view step);

}  // namespace runtime
