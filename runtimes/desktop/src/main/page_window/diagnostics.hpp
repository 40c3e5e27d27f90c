#pragma once

// The page window's one-line diagnostics on standard error.

#include <cstdio>
#include <string>
#include <string_view>

namespace page_window {

inline void diagnose(std::string_view line) {
    std::string text = "kel-desktop: ";
    text += line;
    text += '\n';
    std::fputs(text.c_str(), stderr);
}

}  // namespace page_window
