// The upload's file dialog on the screen: it opens in the person's home folder, not in the folder
// the program was started from, and next time in the folder of the last choice.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTest>

#include <fstream>
#include <optional>
#include <unistd.h>

#include "app/main/page_window/open_panel.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace page_window_tests {
namespace {

namespace fs = std::filesystem;

// Polls the top-level widgets while events run and returns the visible file dialog, or null when
// the wait runs out, so callers check the pointer before using it.
QFileDialog* shown_dialog() {
    QFileDialog* shown = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) shown = dialog;
        return shown != nullptr;
    });
    return shown;
}

TEST(UploadDialog, OpensInTheHomeFolderThenWhereTheLastChoiceWas) {
    test_support::TempDir home, started_in;
    fs::create_directories(home.path() / "Pictures");
    std::ofstream(home.path() / "Pictures" / "cat.png") << "png";
    test_support::ScopedEnv home_env("HOME", home.path().string());
    const fs::path before = fs::current_path();
    // The working folder differs from HOME, so a dialog that opened where the program was started
    // would fail the first folder check.
    fs::current_path(started_in.path());

    std::optional<page_window::OpenPanelAnswer> answer;
    page_window::open_panel().ask(nullptr, {true, true}, [&](page_window::OpenPanelAnswer a) { answer = a; });
    QFileDialog* dialog = shown_dialog();
    ASSERT_NE(dialog, nullptr);
    // Both sides are canonical, so a symbolic link in the temporary path can't make equal folders
    // look different.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath().toStdString(), fs::canonical(home.path()).string());
    dialog->selectFile(QString::fromStdString((home.path() / "Pictures" / "cat.png").string()));
    // QFileDialog makes accept() protected while QDialog has it public; the call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    ASSERT_EQ(answer->value().size(), 1u);

    // Without the reset, the wait after reject() would end at once on the first answer.
    answer.reset();
    page_window::open_panel().ask(nullptr, {true, false}, [&](page_window::OpenPanelAnswer a) { answer = a; });
    dialog = shown_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath().toStdString(),
              fs::canonical(home.path() / "Pictures").string());
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    // Cancelling counts as a successful answer with no files in it, not as a failure.
    EXPECT_TRUE(*answer && answer->value().empty());
    fs::current_path(before);
}

}  // namespace
}  // namespace page_window_tests
