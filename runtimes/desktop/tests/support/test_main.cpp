/*
 * Runs suites without an application object, choosing the fonts before any test starts.
 */
#include <gtest/gtest.h>

#include "support/skip_report.hpp"
#include "support/test_fonts.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    test_support::use_test_fonts();
    return test_support::exit_code_with_skips(RUN_ALL_TESTS());
}
