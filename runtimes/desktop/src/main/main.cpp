/*
 * Starts the desktop program: it answers a version request, or else registers what the window
 * needs, shows it and runs the event loop.
 */
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <string_view>

#include "build_info.hpp"
#include "platform/web_auth_window.hpp"
#include "vop_engine/renderer/builtin_renderers.hpp"

int main(int argc, char** argv) {
    // Answered before any UI exists, so it works without a display.
    for (int i = 1; i < argc; ++i) {
        // Matches at any position among the arguments, and the others are ignored.
        if (std::string_view(argv[i]) == "--version") {
            std::printf("kel-desktop %s\n", build_info::version);
            return 0;
        }
    }

    // Both registrations come before the application object is constructed.
    platform::register_web_auth_scheme();
    renderer::register_builtin_renderers();
    QApplication app(argc, argv);
    QApplication::setApplicationName("KEL Desktop");
    QWidget window;
    window.setWindowTitle("KEL Desktop");
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
