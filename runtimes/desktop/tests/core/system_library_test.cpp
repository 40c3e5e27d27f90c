#include "core/system_library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/process_maps.hpp"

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

// A library the test binary does not link, opened by soname as the program opens its own.
struct QrEncode {
    const char* (*version)() = nullptr;
};
const QrEncode* qrencode() {
    return core::load_system_library<QrEncode>(
        "libqrencode.so.4", "QR codes cannot be drawn",
        [](QrEncode& lib, auto resolve) { resolve(lib.version, "QRcode_APIVersionString"); });
}

// The code of a library opened by soname is let go while no call reaches it, and read again when
// one does; a library called since calls were last forgotten keeps its code.
TEST(SystemLibrary, CodeNoCallReachedIsLetGoAndReadAgainOnTheNextCall) {
    ASSERT_EQ(test_support::resident_code_kib("libqrencode"), 0) << "not loaded before";
    const QrEncode* lib = qrencode();
    ASSERT_NE(lib, nullptr);
    const std::string version = lib->version();
    EXPECT_FALSE(version.empty());
    const long loaded = test_support::resident_code_kib("libqrencode");
    ASSERT_GT(loaded, 0);

    core::forget_library_calls();
    ASSERT_EQ(qrencode(), lib);  // a call: the code stays
    EXPECT_EQ(core::give_back_uncalled_library_code(), 0u);
    EXPECT_EQ(test_support::resident_code_kib("libqrencode"), loaded);

    core::forget_library_calls();
    const long libc = test_support::resident_code_kib("libc.so");
    // With the code of the libraries it needs that the test had not loaded.
    EXPECT_GE(core::give_back_uncalled_library_code(), std::size_t(loaded) * 1024);
    EXPECT_EQ(test_support::resident_code_kib("libqrencode"), 0);
    EXPECT_GE(test_support::resident_code_kib("libc.so"), libc) << "what was loaded before stays";

    EXPECT_EQ(qrencode()->version(), version);
    EXPECT_GT(test_support::resident_code_kib("libqrencode"), 0);
}

}  // namespace
