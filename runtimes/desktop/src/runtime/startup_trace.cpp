#include "runtime/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace runtime {

namespace {

using Clock = std::chrono::steady_clock;

struct Trace {
    bool on = false;
    Clock::time_point first;
};

const Trace& trace() {
    static const Trace t = [] {
        const char* value = std::getenv("KEL_DESKTOP_STARTUP_TRACE");
        return Trace{value != nullptr && std::string_view(value) == "1", Clock::now()};
    }();
    return t;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

void trace_startup_step(std::string_view step) {
    const Trace& t = trace();
    if (!t.on) return;
    const auto now = Clock::now();
    char head[96];
    std::snprintf(head, sizeof head,
                  "kel-desktop: start-up +%.1f ms (clock %.1f): ", ms(now - t.first),
                  ms(now.time_since_epoch()));
    std::string line = head;
    line.append(step);
    line += '\n';
    // One write keeps lines from other threads whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace runtime
