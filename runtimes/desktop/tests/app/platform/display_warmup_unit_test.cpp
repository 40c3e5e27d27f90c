// The libraries start-up loads ahead are the ones the display will use, so the head start is real.

#include <gtest/gtest.h>

#include <string_view>

#if defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#endif

#include "app/platform/display_warmup.hpp"
#include "support/scoped_env.hpp"

namespace {

#if defined(__linux__)
bool gl_driver_loaded() {
    bool found = false;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (std::string_view(info->dlpi_name).ends_with("_dri.so")) {
                *static_cast<bool*>(out) = true;
            }
            return 0;
        },
        &found);
    return found;
}

TEST(DisplayWarmup, LoadsTheGlDriverOnlyWhenAskedAndUnlessTheUserNamesTheirOwn) {
    // Mesa comes with the project's packages, and unit suites run without a display, so nothing
    // has loaded a driver yet: either missing is a fault of the machine or the test set-up.
    ASSERT_NE(::dlopen("libGLX_mesa.so.0", RTLD_LAZY), nullptr) << "no Mesa GLX here";
    ASSERT_FALSE(gl_driver_loaded()) << "a GL driver is already loaded in this process";
    test_support::ScopedEnv mesa_default("LIBGL_DRIVERS_PATH", std::nullopt);
    app::load_display_libraries(false);
    EXPECT_FALSE(gl_driver_loaded()) << "loaded for windows that draw without GL";
    {
        test_support::ScopedEnv own("LIBGL_DRIVERS_PATH", "/nonexistent");
        app::load_display_libraries(true);
        EXPECT_FALSE(gl_driver_loaded());
    }
    app::load_display_libraries(true);
    EXPECT_TRUE(gl_driver_loaded());
}

#endif

}  // namespace
