#include "runtime/diagnostics.hpp"

#include <cstdio>
#include <string>

namespace runtime {

void report_diagnostic(std::string_view message) {
    std::string line = "kel-desktop: ";
    line.append(message);
    line += '\n';
    // One write keeps lines from concurrent loads whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace runtime
