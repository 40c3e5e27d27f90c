#include "app/main/display_warmup.hpp"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace app {

namespace {

#if defined(__linux__)
namespace fs = std::filesystem;

// Mesa's GLX library, and beside it the directory of its drivers. Every driver name there is one
// file, so the software driver's name loads whichever driver the display picks.
constexpr const char* kGlxVendorLibrary = "libGLX_mesa.so.0";
constexpr const char* kDriver = "dri/swrast_dri.so";

void load_gl_driver() {
    // A driver path of the user's own is Mesa's to follow.
    if (const char* own = std::getenv("LIBGL_DRIVERS_PATH"); own != nullptr && *own != '\0') return;
    // Both stay loaded for the process's life: the application's GL context uses these copies.
    void* vendor = ::dlopen(kGlxVendorLibrary, RTLD_LAZY);
    link_map* map = nullptr;
    if (vendor == nullptr || ::dlinfo(vendor, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return;
    const fs::path driver = fs::path(map->l_name).parent_path() / kDriver;
    std::error_code ec;
    if (fs::is_regular_file(driver, ec)) ::dlopen(driver.c_str(), RTLD_LAZY);
}
#else
// Elsewhere the system's own GL stack is not Mesa's and loads with the window system.
void load_gl_driver() {}
#endif

}  // namespace

void load_display_libraries(bool gl_driver) {
    FcInit();
    if (gl_driver) load_gl_driver();
}

void warm_display_libraries(bool gl_driver) {
    try {
        std::thread(load_display_libraries, gl_driver).detach();
    } catch (const std::system_error&) {
    }
}

std::jthread fill_font_database_ahead() {
    if (QGuiApplication::instance() == nullptr) return {};
    try {
        return std::jthread([] {
            // Qt keeps the font database and each family's list of fallback families for every
            // thread at once, behind a lock of its own: the main thread's first fonts find them
            // made, or wait for the making already under way instead of starting it again.
            QFontDatabase::families();
            // The application's font, which every native editor starts with, is looked up with
            // its fallback families, sorted out of every installed font.
            (void)QFontMetricsF(QGuiApplication::font()).height();
        });
    } catch (const std::system_error&) {
        return {};
    }
}

}  // namespace app
