#pragma once

// Whole SVG documents of the astral views compared with files under tests/fixtures/astral. The
// goldens were looked at as pictures; KEL_WRITE_ASTRAL_GOLDENS=1 rewrites them after an intended
// change, to be looked at again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_paths.hpp"

namespace spatial_tests {

inline void expect_golden(const std::string& name, const std::string& svg) {
    const auto path = test_support::fixture("astral/" + name + ".svg");
    if (std::getenv("KEL_WRITE_ASTRAL_GOLDENS")) std::ofstream(path, std::ios::binary) << svg;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(svg, text.str()) << name;
}

}  // namespace spatial_tests
