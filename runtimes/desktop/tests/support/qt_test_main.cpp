#include <QApplication>
#include <gtest/gtest.h>

// Suites that touch Qt need one application object for the whole run.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Web views share GL contexts with the application; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
