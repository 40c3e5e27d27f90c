#include <gtest/gtest.h>
#include <QApplication>

#include <csignal>

#include "support/skip_report.hpp"
#include "support/test_fonts.hpp"
#include "ui/native.hpp"
#include "ui/program_library.hpp"

// Suites that touch Qt need one application object for the whole run.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    test_support::use_test_fonts();
    // As in the program: a peer that hangs up mid-write fails the write instead of the test run.
    ::signal(SIGPIPE, SIG_IGN);
    // Web views share GL contexts with the application; this must precede the application object.
    // As in the program, the shared context is made only when the web engine starts, so the tests'
    // web views go through the program's own making of it.
    ui::defer_gl_share_context();
    ui::set_program_library_dir(KEL_PROGRAM_LIBRARY_DIR);
    QApplication app(argc, argv);
    return test_support::exit_code_with_skips(RUN_ALL_TESTS());
}
