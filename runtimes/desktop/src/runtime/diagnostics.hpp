#pragma once

#include <string_view>

namespace runtime {

// Writes one line "kel-desktop: {message}" to standard error: for things a load skips but that
// the app's author should hear about.
void report_diagnostic(std::string_view message);

}  // namespace runtime
