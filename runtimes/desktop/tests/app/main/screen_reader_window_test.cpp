// A screen reader's view of the built-in apps, from outside the process: the program on a private
// session bus with an accessibility bus, against a development daemon serving its sample data, read,
// pressed and listened to through the AT-SPI client library (screen_reader.py) as assistive
// technology does, with keys from xdotool.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main/desktop_process.hpp"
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
        window = desktop->first_window();
        ASSERT_FALSE(window.empty()) << desktop->stderr_text();
    }

    // What the reader printed and whether it ended well.
    struct Reading {
        bool ok = false;
        std::string text;
    };
    Reading reader(const std::string& command, const std::vector<std::string>& args) {
        // Debian's own interpreter, which the AT-SPI client library is installed for.
        std::string line = bus.on_bus() + "/usr/bin/python3 " + std::string(KEL_REPO_ROOT) +
                           "/runtimes/desktop/tests/app/main/screen_reader.py " + command + " " +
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

// Every built-in app's pages, each opened by the control a person uses: every control is named, is
// a control to assistive technology, reads differently from the others of its page and is reached
// by Tab.
struct AuditedApp {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> openers;
};

const AuditedApp kAuditedApps[] = {
    {"MyKelComputer", {}, {"link=Files", "link=Notes", "link=Photos", "link=Settings"}},
    {"Photos",
     {"--kel-photos"},
     {"push button=Places", "push button=Footprint", "push button=Passport", "push button=Cameras",
      "push button=Highlights", "push button=Memories", "push button=Albums", "push button=Sharing",
      "push button=Privacy"}},
    {"Instances", {"--instances"}, {}},
    {"Vaultrin", {"--vaultrin"}, {"link=Workbench", "link=Photos"}},
    {"Showcase",
     {"--showcase-dsl"},
     {"link=Layout and views", "link=Text and inputs", "link=Actions", "link=Lists and files",
      "link=Markdown", "link=Data and charts", "link=Pictures and icons", "link=Window manager",
      "link=Chat", "link=Spatial views", "link=Gallery primitives", "link=Media views", "link=Avatars"}},
};

class BuiltInPages : public ScreenReader, public ::testing::WithParamInterface<AuditedApp> {};

TEST_P(BuiltInPages, EveryControlIsNamedDistinctRoledAndReachedByTab) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam().args));
    const Reading r = reader("audit", GetParam().openers);
    EXPECT_TRUE(r.ok) << r.text << desktop->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(ScreenReader, BuiltInPages, ::testing::ValuesIn(kAuditedApps),
                         [](const auto& info) { return std::string(info.param.name); });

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

// On the showcase's inputs page: a switch toggled by Space is heard checked, and a field typed into
// reads its text from every offset and its caret, which follows the arrow keys.
struct InputsCase {
    const char* name;
    const char* steps;
};
const InputsCase kInputsCases[] = {
    {"HearsASwitchToggled",
     "focus|check box=Send me a summary\n"
     "key|space\n"
     "expect|object:state-changed:checked|check box=Send me a summary\n"},
    {"ReadsATypedFieldsTextAndCaret",
     "focus|text=Name\n"
     "type|Ada Lovelace\n"
     "text|text=Name|12|Ada Lovelace\n"
     "key|Left|Left|Left\n"
     "text|text=Name|9|Ada Lovelace\n"},
};

class InputsPage : public ScreenReader, public ::testing::WithParamInterface<InputsCase> {};

TEST_P(InputsPage, AsAReaderHearsIt) {
    ASSERT_NO_FATAL_FAILURE(start({"--showcase-dsl"}));
    const Reading r = steps(std::string("press|link=Text and inputs\n") + GetParam().steps);
    EXPECT_TRUE(r.ok) << r.text << desktop->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(ScreenReader, InputsPage, ::testing::ValuesIn(kInputsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
