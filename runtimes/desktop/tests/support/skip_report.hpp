#pragma once

// CTest runs a whole GoogleTest suite as one test, and a skipped GoogleTest test passes with it
// unseen. A run that skipped anything and failed nothing ends with kSkippedExitCode, which every
// registered test declares as its SKIP_RETURN_CODE, so CTest lists it among the tests that did not
// run. A run with a failure keeps its failing status.

namespace test_support {

inline constexpr int kSkippedExitCode = 77;

// RUN_ALL_TESTS()'s result, turned into kSkippedExitCode when it passed with skips; the skipped
// tests are named on standard output.
int exit_code_with_skips(int run_all_tests_result);

}  // namespace test_support
