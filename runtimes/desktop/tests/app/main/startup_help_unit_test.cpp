// Asking the program for its flags prints them and ends, before it looks for a display, a
// daemon or its own folders.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

namespace {

TEST(StartupHelp, PrintsTheWindowFlagsAndStartsNothing) {
    for (const char* ask : {"--help", "-h"}) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_STATE_HOME", home.path() + "/state");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        // A port no daemon of this machine serves: started by mistake, one would stay there.
        env.insert("KEL_PORT", "4980");
        env.remove("DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(KEL_DESKTOP_BINARY, {ask});
        ASSERT_TRUE(program.waitForFinished(10000)) << ask << " did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << ask;
        EXPECT_EQ(program.exitCode(), 0) << ask;
        const std::string out = program.readAllStandardOutput().toStdString();
        for (const char* flag :
             {"--my-kel-computer", "--kel-photos", "--instances", "--showcase-dsl", "--vaultrin",
              "--vop-ir", "--vop-site", "--desktop-shell", "--version", "--help"})
            EXPECT_NE(out.find(flag), std::string::npos) << ask << " does not name " << flag;
        EXPECT_TRUE(std::filesystem::is_empty(home.path().toStdString()))
            << ask << " left files in HOME: the program started";
    }
}

}  // namespace
