#include <gtest/gtest.h>

#include "support/skip_report.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return test_support::exit_code_with_skips(RUN_ALL_TESTS());
}
