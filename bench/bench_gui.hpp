#pragma once

// Text shaping and painting need an application object; one for the whole benchmark run.

#include <QGuiApplication>

inline void ensure_bench_gui() {
    static int argc = 1;
    static char name[] = "kel_bench";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}
