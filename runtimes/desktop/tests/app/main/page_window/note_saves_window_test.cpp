// Saves of the notes page that must not replace what the person has not seen, and saves through a
// daemon that stops answering, in real windows: a new note under a taken name and a note changed
// elsewhere since it was opened are asked about (Replace, Keep both, Cancel) before anything is
// written; a save that waits says so with Cancel, and one whose answer never came is told again
// once the daemon, awake again, shows it landed, with the list showing the note.

#include <signal.h>

#include <QPointer>
#include <QTest>

#include <fstream>

#include "net/auth/http_client.hpp"
#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"
#include "ui/executor.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class NoteSaves : public ShippedAppsSuite {
protected:
    fs::path notes_dir() const { return daemon->root() / "Notes"; }
    std::string welcome;  // the sample note as served
    test_support::TempDir state;  // typed text is kept as drafts here, as the program keeps it

    void SetUp() override {
        ShippedAppsSuite::SetUp();
        page_window::drafts().set_dir(state.path() / "drafts");
        welcome = slurp(notes_dir() / "Welcome.md");
        ASSERT_FALSE(welcome.empty());
    }
    void TearDown() override {
        auth::set_daemon_client_timeout_ms(auth::kHttpTimeoutMs);
        ShippedAppsSuite::TearDown();
        page_window::drafts().set_dir(std::nullopt);
        for (const auto& entry : fs::directory_iterator(notes_dir()))
            if (entry.path().filename() != "Welcome.md") fs::remove(entry.path());
        std::ofstream(notes_dir() / "Welcome.md", std::ios::binary) << welcome;
    }
    ShippedApp& open_notes(const std::string& key) {
        ShippedApp& notes = open_shipped("my-kel-computer", key, 20);
        click(notes, "vop-action-nav-notes");
        EXPECT_TRUE(pump_until(executor, [&] { return listed(notes, "notes-list", "Welcome.md"); }));
        return notes;
    }
    // The words of a drawn element, once it is drawn in ink.
    std::string inked_text(const ShippedApp& app, std::string_view id) {
        if (!drawn_soon(app, id)) return "(no " + std::string(id) + ")";
        const auto found = drawn(app, id);
        EXPECT_TRUE(pump_until(executor, [&] { return ink_in(picture(app), found->bounds) > 40; }))
            << id << " is not drawn in ink";
        return drawn_text_of(*found->element);
    }
    bool typed(const ShippedApp& app, const std::string& body) {
        return pump_until(executor, [&] { return editor_text(app, "notes-body", true) == body; });
    }
};

// Clear, the subject of the note that is there, new text, Save: the window asks, and each answer
// does what it says; the sample note keeps its text unless the person chose Replace.
TEST_F(NoteSaves, ANewNoteUnderATakenNameAsksBeforeAnythingIsWritten) {
    struct Case {
        const char* answer;
        const char* toast;       // none: no toast
        const char* welcome_md;  // nullptr: the sample text
        const char* beside;      // the file "Keep both" wrote, with the text
        const char* subject;     // the editor's subject afterwards
    };
    const Case cases[] = {
        {"vop-save-cancel", nullptr, nullptr, nullptr, "Welcome"},
        {"vop-save-keep-both", "Both kept: your text is saved as Welcome-1.md.", nullptr, "Welcome-1.md", "Welcome-1"},
        {"vop-save-replace", "Saved Welcome.md", "my own words", nullptr, "Welcome"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ShippedApp& notes = open_notes(std::string("vop-ir:note-taken-") + c.answer);
        click(notes, "vop-action-notes-clear");
        type_into(notes, "notes-subject", false, "Welcome");
        type_into(notes, "notes-body", true, "my own words");
        ASSERT_TRUE(typed(notes, "my own words"));
        click(notes, "vop-action-notes-save");
        EXPECT_EQ(inked_text(notes, "vop-save-question-text"),
                  "Welcome.md already exists. Replace it with your text, keep both, or cancel?");
        EXPECT_EQ(slurp(notes_dir() / "Welcome.md"), welcome) << "written before the person answered";
        EXPECT_NE(toast(notes).value_or(""), "Saved Welcome.md");

        click(notes, c.answer);
        ASSERT_TRUE(pump_until(executor, [&] { return !drawn(notes, "vop-save-question"); }));
        if (c.toast) {
            EXPECT_TRUE(pump_until(executor, [&] { return toast(notes) == c.toast; }))
                << toast(notes).value_or("(no toast)");
        }
        EXPECT_EQ(slurp(notes_dir() / "Welcome.md"), c.welcome_md ? c.welcome_md : welcome);
        if (c.beside) {
            EXPECT_EQ(slurp(notes_dir() / c.beside), "my own words");
            EXPECT_TRUE(pump_until(executor, [&] { return listed(notes, "notes-list", c.beside); }));
        }
        EXPECT_TRUE(pump_until(executor, [&] { return editor_text(notes, "notes-subject", false) == c.subject; }))
            << editor_text(notes, "notes-subject", false);
        EXPECT_EQ(editor_text(notes, "notes-body", true), "my own words") << "the text stays";
        std::ofstream(notes_dir() / "Welcome.md", std::ios::binary) << welcome;
        for (const auto& entry : fs::directory_iterator(notes_dir()))
            if (entry.path().filename() != "Welcome.md") fs::remove(entry.path());
    }
}

// A note opened, edited and saved is saved without a question, again and again; once another
// program changed it since it was opened, the save asks, and Replace puts the editor's text there.
TEST_F(NoteSaves, ANoteChangedElsewhereSinceItWasOpenedAsksBeforeItIsReplaced) {
    ShippedApp& notes = open_notes("vop-ir:note-changed");
    click(notes, "hox-row-notes-list-0");
    ASSERT_TRUE(typed(notes, welcome));
    type_into(notes, "notes-body", true, " one");
    ASSERT_TRUE(typed(notes, welcome + " one"));
    click(notes, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] { return toast(notes) == "Saved Welcome.md"; }))
        << toast(notes).value_or("(no toast)");
    type_into(notes, "notes-body", true, " two");
    ASSERT_TRUE(typed(notes, welcome + " one two"));
    click(notes, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] { return slurp(notes_dir() / "Welcome.md") == welcome + " one two"; }));
    EXPECT_FALSE(drawn(notes, "vop-save-question")) << "a note saved twice is not asked about";

    // The toast of that save has gone; another program writes the note.
    executor.advance(4s);
    ASSERT_TRUE(pump_until(executor, [&] { return !drawn(notes, "vop-toast"); }));
    std::ofstream(notes_dir() / "Welcome.md", std::ios::binary) << "changed elsewhere";
    type_into(notes, "notes-body", true, " three");
    ASSERT_TRUE(typed(notes, welcome + " one two three"));
    click(notes, "vop-action-notes-save");
    EXPECT_EQ(inked_text(notes, "vop-save-question-text"),
              "Welcome.md changed since you opened it (in another window or program). Replace it "
              "with your text, keep both, or cancel?");
    EXPECT_EQ(slurp(notes_dir() / "Welcome.md"), "changed elsewhere");
    click(notes, "vop-save-replace");
    EXPECT_TRUE(pump_until(executor, [&] { return slurp(notes_dir() / "Welcome.md") == welcome + " one two three"; }))
        << slurp(notes_dir() / "Welcome.md") << " / " << toast(notes).value_or("(no toast)");
    EXPECT_EQ(toast(notes).value_or(""), "Saved Welcome.md");
}

// The daemon stops (SIGSTOP) while a note is saved, with the program's own threads and clock: the
// window says it saves and offers Cancel within a second; the save's outcome, unknown, is told
// in a message that stays with its details a click away; once the daemon runs again the note is
// there, the message says it was saved after all, and the list shows it.
TEST_F(NoteSaves, ASaveThroughAStoppedDaemonIsToldWhenItLandsAfterAll) {
    struct Case {
        const char* subject;
        bool cancel;  // the person presses Cancel on the saving line
    };
    for (const Case c : {Case{"Waited", false}, Case{"Cancelled", true}}) {
        SCOPED_TRACE(c.subject);
        ShippedApp& notes = open_notes(std::string("vop-ir:note-hung-") + c.subject);
        type_into(notes, "notes-subject", false, c.subject);
        type_into(notes, "notes-body", true, "kept through a hang");
        ASSERT_TRUE(typed(notes, "kept through a hang"));
        auto real = std::make_unique<ui::QtExecutor>();
        ui::Executor::install(real.get());
        auth::set_daemon_client_timeout_ms(1500);
        ::kill(daemon->pid(), SIGSTOP);
        const std::string name = std::string(c.subject) + ".md";

        click(notes, "vop-action-notes-save");
        const auto clicked = Clock::now();
        ASSERT_TRUE(pump_until(executor, [&] { return drawn(notes, "vop-saving-cancel").has_value(); }));
        EXPECT_LT(Clock::now() - clicked, 1s) << "the saving line came late";
        EXPECT_EQ(inked_text(notes, "vop-saving-text"), "Saving " + name + "…");
        if (c.cancel) {
            click(notes, "vop-saving-cancel");
            ASSERT_TRUE(pump_until(executor, [&] { return !drawn(notes, "vop-saving"); }));
            EXPECT_EQ(toast(notes).value_or(""),
                      "Stopped waiting for the save of " + name +
                          ". Your text stays here; if the save still lands, you will be told.");
        } else {
            const std::string unconfirmed = "Could not confirm the save of " + name +
                                            ": the daemon did not answer. Your text stays here; if "
                                            "the save still lands, you will be told.";
            ASSERT_TRUE(pump_until(executor, [&] { return toast(notes) == unconfirmed; }))
                << toast(notes).value_or("(no toast)");
            EXPECT_FALSE(drawn(notes, "vop-saving")) << "the saving line outlived the outcome";
            // It stays past the short toasts' time, its details one click away.
            QTest::qWait(4000);
            EXPECT_EQ(inked_text(notes, "vop-toast-details"), "Details");
            click(notes, "vop-toast-details");
            EXPECT_NE(inked_text(notes, "vop-toast-detail").find("timed out"), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(notes_dir() / name));
        EXPECT_EQ(editor_text(notes, "notes-body", true), "kept through a hang");

        ::kill(daemon->pid(), SIGCONT);
        const std::string after_all = name + " was saved after all.";
        EXPECT_TRUE(pump_until(executor, [&] { return toast(notes) == after_all; }))
            << toast(notes).value_or("(no toast)");
        EXPECT_EQ(slurp(notes_dir() / name), "kept through a hang");
        EXPECT_TRUE(pump_until(executor, [&] { return listed(notes, "notes-list", name); }))
            << "the list does not show the note";
        real->wait_for_background();
        ui::Executor::install(&executor);
        auth::set_daemon_client_timeout_ms(auth::kHttpTimeoutMs);
    }
}

// Another note opened while the editor holds unsaved text: the text is kept as the draft of its
// note and comes back when that note is opened again, the list marking the note being edited; a
// new note not saved yet is not replaced. Nothing typed is lost either way.
TEST_F(NoteSaves, SwitchingNotesKeepsTheUnsavedTextOfEach) {
    std::ofstream(notes_dir() / "Plans.md", std::ios::binary) << "plans text";
    ShippedApp& notes = open_notes("vop-ir:note-switch");
    auto open_note = [&](std::string_view name) {
        ASSERT_TRUE(pump_until(executor, [&] { return listed(notes, "notes-list", name); })) << name;
        for (int i = 0; i < 60; ++i) {
            const std::string row = "hox-row-notes-list-" + std::to_string(i);
            if (auto found = drawn(notes, row); found && drawn_text_of(*found->element).starts_with(name)) {
                click(notes, row);
                return;
            }
        }
        FAIL() << "no row " << name;
    };
    auto marked = [&] {
        const auto& selections = notes.page->store()->list_controls().selections();
        auto it = selections.find("notes-list");
        return it == selections.end() ? std::string() : it->second;
    };
    open_note("Welcome.md");
    ASSERT_TRUE(typed(notes, welcome));
    type_into(notes, "notes-body", true, " edited");
    ASSERT_TRUE(typed(notes, welcome + " edited"));

    open_note("Plans.md");
    EXPECT_TRUE(typed(notes, "plans text")) << editor_text(notes, "notes-body", true);
    EXPECT_EQ(toast(notes).value_or(""), "Your unsaved changes to Welcome.md are kept; open it again to go on.");
    EXPECT_EQ(marked(), "/Notes/Plans.md");
    EXPECT_EQ(slurp(notes_dir() / "Welcome.md"), welcome);

    open_note("Welcome.md");
    EXPECT_TRUE(typed(notes, welcome + " edited")) << editor_text(notes, "notes-body", true);
    EXPECT_TRUE(pump_until(executor, [&] { return toast(notes) == "Your unsaved changes to Welcome.md are back."; }))
        << toast(notes).value_or("(no toast)");
    EXPECT_EQ(marked(), "/Notes/Welcome.md");
    click(notes, "vop-action-notes-save");
    EXPECT_TRUE(pump_until(executor, [&] { return slurp(notes_dir() / "Welcome.md") == welcome + " edited"; }));
    EXPECT_FALSE(drawn(notes, "vop-save-question"));

    // A new note has no name yet to keep its text under: it stays in the editor.
    click(notes, "vop-action-notes-clear");
    type_into(notes, "notes-subject", false, "Fresh");
    type_into(notes, "notes-body", true, "new words");
    ASSERT_TRUE(typed(notes, "new words"));
    open_note("Plans.md");
    EXPECT_TRUE(pump_until(executor, [&] {
        return toast(notes) == "Your new note is not saved yet: save it or clear it before opening Plans.md.";
    })) << toast(notes).value_or("(no toast)");
    EXPECT_EQ(editor_text(notes, "notes-body", true), "new words");
    EXPECT_EQ(editor_text(notes, "notes-subject", false), "Fresh");
}

// A failure's message stays until it is dismissed.
TEST_F(NoteSaves, AFailedSaveSaysSoUntilTheMessageIsDismissed) {
    ShippedApp& notes = open_notes("vop-ir:note-failed");
    type_into(notes, "notes-subject", false, "Refused");
    type_into(notes, "notes-body", true, "words");
    ASSERT_TRUE(typed(notes, "words"));
    faults(R"([{"match":{"rpcType":"write"},"times":1,"status":500,"body":{"ok":false,"error":{"message":"disk on fire"}}}])");
    click(notes, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] { return toast(notes).value_or("").starts_with("Could not save Refused.md"); }))
        << toast(notes).value_or("(no toast)");
    for (int i = 0; i < 4; ++i) executor.advance(2s);
    ASSERT_TRUE(drawn_soon(notes, "vop-toast-dismiss")) << "the message went by itself";
    EXPECT_EQ(inked_text(notes, "vop-toast-dismiss"), "Dismiss");
    click(notes, "vop-toast-dismiss");
    EXPECT_TRUE(pump_until(executor, [&] { return !drawn(notes, "vop-toast"); }));
    EXPECT_EQ(editor_text(notes, "notes-body", true), "words");
}

}  // namespace
}  // namespace page_window_tests
