/*
 * Overwrites FONTCONFIG_FILE in this process's environment, replacing any value already set.
 */
#include "support/test_fonts.hpp"

#include <cstdlib>

namespace test_support {

void use_test_fonts() { ::setenv("FONTCONFIG_FILE", KEL_TEST_FONTCONFIG_FILE, 1); }

}  // namespace test_support
