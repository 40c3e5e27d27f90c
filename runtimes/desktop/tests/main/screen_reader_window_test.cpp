// A screen reader's view of the built-in apps, from outside the process: the program on a private
// session bus with an accessibility bus, against a development daemon serving its sample data, read,
// pressed and listened to through the AT-SPI client library (screen_reader.py) as assistive
// technology does, with keys from xdotool.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "main/desktop_process.hpp"
#include "support/dev_daemon.hpp"
#include "support/test_paths.hpp"

namespace {

using namespace desktop_process;

class ScreenReader : public ::testing::Test {
protected:
    test_support::TempDir home;
    AccessibilityBus bus;
    std::unique_ptr<test_support::DevDaemon> daemon;
    std::unique_ptr<Desktop> desktop;
    std::string window;

    void TearDown() override {
        if (desktop) {
            ::kill(desktop->pid(), SIGTERM);
            desktop->wait_exit(30s);
        }
    }

    // The program with these switches, once its window shows.
    void start(const std::vector<std::string>& args) {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
        ASSERT_TRUE(bus.started());
        ::setenv("KEL_STANDIN_SAMPLE_DATA", "1", 1);
        daemon = std::make_unique<test_support::DevDaemon>();
        ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
        std::map<std::string, std::string> env = bus.program_env();
        env.insert({{"KEL_PORT", std::to_string(daemon->port())}, {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"}});
        desktop = std::make_unique<Desktop>(home.path(), env, args);
        ASSERT_TRUE(wait_until(
            [&] {
                window = run_capture("xdotool search --all --onlyvisible --pid " +
                                     std::to_string(desktop->pid()) + " 2>/dev/null");
                return !window.empty() || desktop->exited();
            },
            60s));
        ASSERT_FALSE(window.empty()) << desktop->stderr_text();
        window.resize(window.find('\n'));
    }

    // What the reader printed and whether it ended well.
    struct Reading {
        bool ok = false;
        std::string text;
    };
    Reading reader(const std::string& command, const std::vector<std::string>& args) {
        // Debian's own interpreter, which the AT-SPI client library is installed for.
        std::string line = bus.on_bus() + "/usr/bin/python3 " + std::string(KEL_REPO_ROOT) +
                           "/runtimes/desktop/tests/main/screen_reader.py " + command + " " +
                           std::to_string(desktop->pid());
        for (const auto& a : args) line += " '" + a + "'";
        Reading r;
        r.text = run_capture(line + " 2>&1; echo \"exit $?\"");
        r.ok = r.text.ends_with("exit 0\n");
        return r;
    }
    Reading steps(const std::string& script) {
        const fs::path file = home.path() / "steps.txt";
        std::ofstream(file) << script;
        return reader("steps", {file.string()});
    }
};

// What changes reaches the reader as it happens: a folder opened renames the path line and
// replaces the list's rows, a row chosen is selected, a section opened adds its rows, a view
// picked checks its radio button and unchecks the other.
TEST_F(ScreenReader, HearsStateNameAndStructureChanges) {
    ASSERT_NO_FATAL_FAILURE(start({"--vaultrin"}));
    const Reading r = steps(
        "press|list item=Documents\n"
        "expect|object:property-change:accessible-name|label=/ Documents\n"
        "expect|object:children-changed:add|list=.. Projects budget.csv notes.txt readme.md\n"
        "expect|object:children-changed:remove|list=.. Projects budget.csv notes.txt readme.md\n"
        "press|list item=notes.txt\n"
        "expect|object:state-changed:selected|list item=notes.txt\n"
        "press|push button=DETAILS\n"
        "expect|object:children-changed:add|frame=Files \u2014 Vaultrin\n"
        "press|radio button=Grid\n"
        "expect|object:state-changed:checked|radio button=Grid\n"
        "expect|object:state-changed:checked|radio button=List\n");
    EXPECT_TRUE(r.ok) << r.text << desktop->stderr_text();
}

// A switch toggled by Space is heard checked.
TEST_F(ScreenReader, HearsASwitchToggled) {
    ASSERT_NO_FATAL_FAILURE(start({"--showcase-dsl"}));
    const Reading r = steps(
        "press|link=Text and inputs\n"
        "focus|check box=Send me a summary\n"
        "key|space\n"
        "expect|object:state-changed:checked|check box=Send me a summary\n");
    EXPECT_TRUE(r.ok) << r.text << desktop->stderr_text();
}

// A field typed into reads its text from every offset and its caret, which follows the arrow keys.
TEST_F(ScreenReader, ReadsATypedFieldsTextAndCaret) {
    ASSERT_NO_FATAL_FAILURE(start({"--showcase-dsl"}));
    const Reading r = steps(
        "press|link=Text and inputs\n"
        "focus|text=Name\n"
        "type|Ada Lovelace\n"
        "text|text=Name|12|Ada Lovelace\n"
        "key|Left|Left|Left\n"
        "text|text=Name|9|Ada Lovelace\n");
    EXPECT_TRUE(r.ok) << r.text << desktop->stderr_text();
}

}  // namespace
