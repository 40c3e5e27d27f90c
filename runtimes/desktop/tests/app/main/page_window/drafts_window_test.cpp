// Typed text that must not be lost, in real windows of the notes page: a window closed with text
// in its fields keeps it as a draft and gives it back when the page opens again, saying so; a
// save still on its way when the window closes makes the window wait, saying it saves, and a save
// that never landed keeps the text and is told at the next open; a write whose answer never came
// is read back before the person is told it failed.

#include <sys/stat.h>

#include <fstream>

#include "net/auth/http_client.hpp"
#include "net/hox/hox_writes.hpp"
#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"
#include "ui/testing.hpp"

namespace page_window_tests {
namespace {

class DraftWindows : public ShippedAppsSuite {
protected:
    test_support::TempDir state;
    fs::path dir() const { return state.path() / "drafts"; }

    void SetUp() override {
        ShippedAppsSuite::SetUp();
        clear_notes();
        page_window::drafts().set_dir(dir());
    }
    void TearDown() override {
        auth::set_daemon_client_timeout_ms(auth::kHttpTimeoutMs);
        ShippedAppsSuite::TearDown();
        page_window::drafts().set_dir(std::nullopt);
    }
    static void clear_notes() {
        for (const auto& entry : fs::directory_iterator(daemon->root() / "Notes"))
            if (entry.path().filename() != "Welcome.md") fs::remove(entry.path());
    }

    // The kept draft files, each one's text.
    std::vector<std::string> draft_files() const {
        std::vector<std::string> out;
        if (!fs::exists(dir())) return out;
        for (const auto& entry : fs::directory_iterator(dir())) {
            std::ifstream in(entry.path());
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }
    // Moves the executor's clock past the draft delay and runs what that starts.
    void let_typing_settle() {
        executor.inner.advance(page_window::kDraftWriteDelay + std::chrono::milliseconds(10));
        executor.run_pending();
    }
    // The person closes the window (the window manager's close, Alt+F4); true once it is gone.
    bool close_and_wait_gone(ShippedApp& app) {
        QPointer<ui::Window> window(app.window);
        std::erase_if(shipped, [&](const ShippedApp& a) { return a.window == app.window; });
        window->close();
        return pump_until(executor, [&] {
            executor.inner.advance(std::chrono::milliseconds(50));
            return window.isNull();
        });
    }
    // Notes opened afresh, as the next start of the program opens them: the drafts read again.
    ShippedApp& notes_again(const std::string& key) {
        page_window::drafts().forget_loaded();
        ShippedApp& notes = open_shipped("my-kel-computer", key, 20);
        click(notes, "vop-action-nav-notes");
        EXPECT_TRUE(
            pump_until(executor, [&] { return listed(notes, "notes-list", "Welcome.md"); }));
        return notes;
    }
    std::string drawn_line(const ShippedApp& app, std::string_view id) {
        if (!drawn_soon(app, id)) return "(no " + std::string(id) + ")";
        return drawn_text_of(*drawn(app, id)->element);
    }
};

TEST_F(DraftWindows, AWindowClosedWithTypedTextGivesItBackWhenTheNoteOpensAgain) {
    ShippedApp& first = notes_with_a_draft("vop-ir:drafts-close", "Shopping", "eggs and milk");
    ASSERT_TRUE(close_and_wait_gone(first));
    // Kept for this user only.
    const auto files = draft_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("eggs and milk"), std::string::npos) << files[0];
    struct stat st {};
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(fs::directory_iterator(dir())->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ShippedApp& notes = notes_again("vop-ir:drafts-close");
    EXPECT_TRUE(pump_until(executor, [&] {
        return editor_text(notes, "notes-subject", false) == "Shopping" &&
               editor_text(notes, "notes-body", true) == "eggs and milk";
    })) << editor_text(notes, "notes-subject", false) << " / " << editor_text(notes, "notes-body", true);
    // The quiet line says so, drawn in ink.
    EXPECT_EQ(drawn_line(notes, "vop-draft-restored"), "Text you had not saved is back.");
    const auto line = drawn(notes, "vop-draft-restored");
    ASSERT_TRUE(line);
    EXPECT_TRUE(pump_until(executor, [&] { return ink_in(picture(notes), line->bounds) > 40; }));

    // The page's own clear takes the draft: the line goes, and so does the file.
    click(notes, "vop-action-notes-clear");
    ASSERT_TRUE(pump_until(executor, [&] { return !drawn(notes, "vop-draft-restored"); }));
    let_typing_settle();
    EXPECT_EQ(draft_files(), std::vector<std::string>{});
}

TEST_F(DraftWindows, ASavedNoteLeavesNoDraftAndTextTypedAfterwardsStaysOne) {
    ShippedApp& notes = notes_with_a_draft("vop-ir:drafts-saved", "Kept", "first words");
    let_typing_settle();
    ASSERT_EQ(draft_files().size(), 1u);
    click(notes, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] { return toast(notes) == "Saved Kept.md"; }))
        << toast(notes).value_or("(no toast)");
    EXPECT_EQ(draft_files(), std::vector<std::string>{});

    // Typed after the save: a draft again, and only the field typed in.
    type_into(notes, "notes-body", true, " and more");
    let_typing_settle();
    const auto files = draft_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("first words and more"), std::string::npos) << files[0];
    EXPECT_EQ(files[0].find("\"notes-subject\""), std::string::npos) << files[0];
}

TEST_F(DraftWindows, ASaveInFlightAsTheWindowClosesOnAStoppedDaemonKeepsTheTextAndSaysSoNextTime) {
    ShippedApp& notes = notes_with_a_draft("vop-ir:drafts-inflight", "Trip", "passport, tickets");
    // The save is on its way (held before it reaches the daemon) when the person closes the window.
    executor.hold = true;
    click(notes, "vop-action-notes-save");
    ASSERT_EQ(executor.held(), 1u);
    QPointer<ui::Window> window(notes.window);
    std::erase_if(shipped, [&](const ShippedApp& a) { return a.window == notes.window; });
    window->close();
    // The window stays, saying it saves.
    ASSERT_TRUE(pump_until(executor, [&] {
        return window.isNull() || drawn(notes, "vop-saving-line").has_value();
    }));
    ASSERT_FALSE(window.isNull()) << "the window closed with its save on the way";
    EXPECT_EQ(drawn_line(notes, "vop-saving-line"), "Saving…");

    // The daemon stops before the save reaches it: the window closes once the save has failed.
    daemon->stop();
    executor.release();
    ASSERT_TRUE(pump_until(executor, [&] {
        executor.inner.advance(std::chrono::milliseconds(50));
        return window.isNull();
    }));
    ASSERT_TRUE(daemon->restart()) << daemon->log_text();
    reset_control();
    EXPECT_FALSE(fs::exists(daemon->root() / "Notes" / "Trip.md"));

    // Opened again, the text is back and the line says that its save did not finish.
    ShippedApp& again = notes_again("vop-ir:drafts-inflight");
    EXPECT_TRUE(pump_until(executor, [&] {
        return editor_text(again, "notes-body", true) == "passport, tickets";
    })) << editor_text(again, "notes-body", true);
    EXPECT_EQ(drawn_line(again, "vop-draft-restored"),
              "The save of Trip.md did not finish before its window closed; the text you typed is back.");
    click(again, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] { return toast(again) == "Saved Trip.md"; }))
        << toast(again).value_or("(no toast)");
    std::ifstream saved(daemon->root() / "Notes" / "Trip.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "passport, tickets");
}

// The program went while a save was on its way (the mark it leaves is set here): when the daemon did
// the save all the same, the next open says it was saved after all, not that it did not finish,
// and keeps no draft of what was saved; when it did not, the text is back with that line.
TEST_F(DraftWindows, ASaveThatLandedAfterTheProgramWentIsToldAsSavedAtTheNextOpen) {
    struct Case {
        const char* subject;
        bool landed;
    };
    for (const Case c : {Case{"Landed", true}, Case{"Never", false}}) {
        SCOPED_TRACE(c.subject);
        const std::string name = std::string(c.subject) + ".md";
        const std::string key = std::string("vop-ir:drafts-quit-") + c.subject;
        ShippedApp& first = notes_with_a_draft(key, c.subject, "sent before quitting");
        const page_window::DraftPage page{"my-kel-computer",
                                          first.page->store()->page_session().current_page()};
        page_window::drafts().set_unfinished_save(page, name, "/Notes/" + name,
                                                  runtime::file_version("sent before quitting"));
        if (c.landed) std::ofstream(daemon->root() / "Notes" / name) << "sent before quitting";
        ASSERT_TRUE(close_and_wait_gone(first));

        ShippedApp& notes = notes_again(key);
        EXPECT_TRUE(pump_until(executor, [&] {
            return editor_text(notes, "notes-body", true) == "sent before quitting";
        })) << editor_text(notes, "notes-body", true);
        if (c.landed) {
            EXPECT_TRUE(pump_until(executor, [&] { return toast(notes) == name + " was saved after all."; }))
                << toast(notes).value_or("(no toast)");
            EXPECT_TRUE(pump_until(executor, [&] { return !drawn(notes, "vop-draft-restored"); }))
                << drawn_line(notes, "vop-draft-restored");
            EXPECT_TRUE(page_window::drafts().page(page).empty()) << "what was saved is kept as a draft";
            page_window::drafts().flush();
            EXPECT_EQ(draft_files(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(drawn_line(notes, "vop-draft-restored"),
                      "The save of " + name + " did not finish before its window closed; the text you typed is back.");
            EXPECT_NE(toast(notes).value_or(""), name + " was saved after all.");
        }
        ASSERT_TRUE(close_and_wait_gone(notes));
        fs::remove_all(dir());
        page_window::drafts().forget_loaded();
    }
}

// The daemon holds the write past the client's wait: when it then writes it all the same, the
// person is told it was saved; when it never does, that it could not be confirmed.
TEST_F(DraftWindows, AWriteWhoseAnswerNeverCameIsReadBackBeforeThePersonIsTold) {
    struct Case {
        const char* subject;
        const char* fault;
        const char* told;
        bool landed;
    };
    const Case cases[] = {
        {"Late", R"("delayMs":1500)", "Saved Late.md", true},
        {"Lost", R"("delayMs":5000,"drop":true)", "Could not confirm the save of Lost.md: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        ShippedApp& notes =
            notes_with_a_draft(std::string("vop-ir:drafts-doubt-") + c.subject, c.subject, "words");
        faults(std::string(R"([{"match":{"rpcType":"write"},"times":1,)") + c.fault + "}]");
        auth::set_daemon_client_timeout_ms(600);
        click(notes, "vop-action-notes-save");
        ASSERT_TRUE(pump_until(executor, [&] { return toast(notes).has_value(); }));
        auth::set_daemon_client_timeout_ms(auth::kHttpTimeoutMs);
        EXPECT_TRUE(toast(notes)->starts_with(c.told)) << *toast(notes);
        EXPECT_EQ(fs::exists(daemon->root() / "Notes" / (std::string(c.subject) + ".md")), c.landed);
        // Unconfirmed, the text stays where it was typed.
        EXPECT_EQ(editor_text(notes, "notes-body", true), "words");
        faults("[]");
    }
}

}  // namespace
}  // namespace page_window_tests
