#pragma once

// The compile driver scripts the program runs under a JavaScript runtime, carried as text. They
// are built from the .mjs sources beside this header, each behind the shared driver prelude.

#include <string_view>

namespace runtime {

// Compiles one page-language app directory into one JSON record (eight arguments).
extern const std::string_view kVopAppCompileScript;
// Compiles one page-language page file into the compiler's JSON result (three arguments).
extern const std::string_view kVopPageCompileScript;
// Compiles one web site directory into one JSON record (three arguments).
extern const std::string_view kVopSiteCompileScript;

}  // namespace runtime
