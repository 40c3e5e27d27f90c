#include <QApplication>
#include <gtest/gtest.h>

// Suites that touch Qt need one application object for the whole run.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
