/*
 * Reads GoogleTest's record of the finished run, prints one line per skipped test and swaps a
 * passing result for the skip status.
 */
#include "support/skip_report.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace test_support {

int exit_code_with_skips(int run_all_tests_result) {
    const auto& unit = *::testing::UnitTest::GetInstance();
    // A failing result goes back unchanged even with skips, so the skip status cannot hide a
    // failure.
    if (run_all_tests_result != 0 || unit.skipped_test_count() == 0) return run_all_tests_result;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const auto& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const auto& info = *suite.GetTestInfo(t);
            if (!info.result()->Skipped()) continue;
            std::printf("SKIPPED %s.%s\n", suite.name(), info.name());
        }
    }
    std::fflush(stdout);
    return kSkippedExitCode;
}

}  // namespace test_support
