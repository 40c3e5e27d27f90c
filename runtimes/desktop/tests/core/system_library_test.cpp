#include "core/system_library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using CosFn = double (*)(double);

struct LoaderCase {
    const char* soname;
    const char* function;
    bool opens;
    // What the one standard-error line must say, beside what cannot be done.
    const char* says;
};

// A library that is there with its function, one that is not there, and one that lacks the
// function asked for: only the first fills the pointer, and the others say why in one line.
const LoaderCase kLoaderCases[] = {
    {"libm.so.6", "cos", true, ""},
    {"libkel-no-such-library.so.0", "cos", false, "libkel-no-such-library.so.0"},
    {"libm.so.6", "kel_no_such_function", false, "libm.so.6 lacks kel_no_such_function"},
};

TEST(SystemLibrary, OpensByNameFillsEveryFunctionOrSaysWhatIsMissing) {
    for (const auto& c : kLoaderCases) {
        SCOPED_TRACE(std::string(c.soname) + " " + c.function);
        CosFn cosine = nullptr;
        CosFn other = nullptr;
        testing::internal::CaptureStderr();
        const bool opened = core::open_system_library(c.soname, "cosines cannot be taken",
                                                      [&](auto resolve) {
                                                          resolve(cosine, c.function);
                                                          resolve(other, "sin");
                                                      });
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, c.opens);
        if (c.opens) {
            ASSERT_NE(cosine, nullptr);
            EXPECT_DOUBLE_EQ(cosine(0.5), std::cos(0.5));
            EXPECT_NE(other, nullptr);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said.rfind("kel-desktop: cosines cannot be taken: ", 0), 0u) << said;
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        }
    }
}

}  // namespace
