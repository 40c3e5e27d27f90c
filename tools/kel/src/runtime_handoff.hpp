#pragma once

namespace kel {

// When BUN_BE_BUN is exactly "1" this executable is a JavaScript runtime: it replaces itself with bun
// (or node in module mode) with the same arguments and pid. Returns only when no runtime was found.
int hand_off_to_javascript_runtime(int argc, char** argv);

}  // namespace kel
