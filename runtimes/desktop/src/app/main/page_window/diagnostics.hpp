#pragma once

// The page window's one-line diagnostics on standard error.

#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/load_failure.hpp"

namespace page_window {

inline void diagnose(std::string_view line) {
    std::string text = "kel-desktop: ";
    text += line;
    text += '\n';
    std::fputs(text.c_str(), stderr);
}

// One line per failed load: what (a path, "picture " and its address), why, the HTTP status when
// an answer came, and the daemon's or the transport's words.
inline void report_load_failure(std::string_view what, const runtime::LoadFailure& failure) {
    std::string line = "could not load ";
    line += what;
    line += ": ";
    line += runtime::load_failure_name(failure.kind);
    if (failure.status != 0) line += " (HTTP " + std::to_string(failure.status) + ")";
    if (!failure.message.empty()) line += ": " + failure.message;
    diagnose(line);
}

}  // namespace page_window
