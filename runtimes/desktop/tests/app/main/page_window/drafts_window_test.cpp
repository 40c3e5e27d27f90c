// Typed text that must not be lost, in real windows of the notes page: a window closed with text
// in its fields keeps it as a draft and gives it back when the page opens again, saying so; a
// save still on its way when the window closes makes the window wait, saying it saves, and a save
// that never landed keeps the text and is told at the next open; a write whose answer never came
// is read back before the person is told it failed. A draft file that cannot be read is kept
// aside and said; steady typing reaches the disk within a second; text that cannot be written
// stays in the window, said, until it can be; another page of the app names the page holding a
// draft and opens it.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/json.hpp"

#include "net/auth/http_client.hpp"
#include "net/hox/hox_writes.hpp"
#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"
#include "ui/surface/testing.hpp"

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
    // The one draft file kept; empty when there is none or more.
    fs::path draft_file() const {
        if (!fs::exists(dir())) return {};
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir()))
            if (!entry.path().filename().string().starts_with(".")) files.push_back(entry.path());
        return files.size() == 1 ? files[0] : fs::path();
    }
    // The text a kept draft holds for the field; "(none)" without one.
    std::string kept_field(const std::string& field) const {
        const fs::path file = draft_file();
        if (file.empty() || !fs::is_regular_file(file)) return "(none)";
        std::ifstream in(file);
        auto value = core::JsonValue::parse(std::string(std::istreambuf_iterator<char>(in), {}));
        const core::JsonObject* record = value ? value->if_object() : nullptr;
        const core::JsonValue* fields = record ? record->find("fields") : nullptr;
        const core::JsonValue* text =
            fields && fields->if_object() ? fields->if_object()->find(field) : nullptr;
        return text && text->if_string() ? *text->if_string() : "(none)";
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

// A draft file that is no draft (a folder, garbled bytes) ends nothing: Notes opens, says the
// text could not be read and where it is kept, the file is moved aside as it was, and what is
// typed next is kept in a new draft.
TEST_F(DraftWindows, ADraftFileThatCannotBeReadIsKeptAsideSaidAndNeverEndsTheProgram) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
    };
    const Case cases[] = {
        {"a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directories(f / "inside");
         }},
        {"garbled", [](const fs::path& f) { std::ofstream(f, std::ios::trunc) << "{\"app\": \"my-"; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "vop-ir:drafts-unreadable-" + std::to_string(n++);
        ShippedApp& first = notes_with_a_draft(key, "Lost", "never read");
        let_typing_settle();
        const fs::path file = draft_file();
        ASSERT_FALSE(file.empty()) << testing::PrintToString(draft_files());
        ASSERT_TRUE(close_and_wait_gone(first));
        c.spoil(file);

        ShippedApp& notes = notes_again(key);
        const std::string line = drawn_line(notes, "vop-draft-restored");
        EXPECT_TRUE(line.starts_with("The text you had not saved on this page could not be read; "
                                     "it is kept, as it was, in " +
                                     file.filename().string() + ".unreadable-"))
            << line;
        const auto drawn_notice = drawn(notes, "vop-draft-restored");
        ASSERT_TRUE(drawn_notice);
        EXPECT_TRUE(pump_until(executor, [&] { return ink_in(picture(notes), drawn_notice->bounds) > 40; }));
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(dir()))
            if (entry.path() != file) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::is_directory(aside[0]), std::string_view(c.name) == "a folder");
        EXPECT_NE(line.find(aside[0].filename().string()), std::string::npos) << line;

        type_into(notes, "notes-body", true, "typed anew");
        let_typing_settle();
        EXPECT_EQ(kept_field("notes-body"), "(none)") << "two files: the new draft and the one aside";
        EXPECT_TRUE(fs::is_regular_file(file));
        std::ifstream in(file);
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("typed anew"),
                  std::string::npos);
        ASSERT_TRUE(close_and_wait_gone(notes));
        fs::remove_all(dir());
        page_window::drafts().forget_loaded();
    }
}

// Typing on at twelve keys a second, with never a pause for the quiet delay: what is on disk is
// never more than a second behind what was typed.
TEST_F(DraftWindows, SteadyTypingReachesTheDiskWithinASecond) {
    ShippedApp& notes = notes_with_a_draft("vop-ir:drafts-steady", "Steady", "a");
    const std::string typed_all = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    constexpr auto kKeyGap = std::chrono::milliseconds(83);
    constexpr std::size_t kPerSecond = 12;
    let_typing_settle();
    ASSERT_EQ(kept_field("notes-body"), "a");
    for (std::size_t i = 1; i < typed_all.size(); ++i) {
        xdotool(executor, {"type", QString(QChar(typed_all[i]))});
        const std::string typed = typed_all.substr(0, i + 1);
        ASSERT_TRUE(pump_until(executor, [&] { return editor_text(notes, "notes-body", true) == typed; }))
            << editor_text(notes, "notes-body", true);
        executor.inner.advance(kKeyGap);
        executor.run_pending();
        const std::string kept = kept_field("notes-body");
        EXPECT_TRUE(typed.starts_with(kept)) << kept;
        EXPECT_LE(typed.size(), kept.size() + kPerSecond) << "typed " << typed << ", kept " << kept;
    }
}

// A write a kill cut off leaves its unrenamed file; the next start (the home's lock held) clears
// those and keeps the drafts and this program's own writes on their way.
TEST_F(DraftWindows, AStartClearsTheUnfinishedWritesOfAKilledProgram) {
    fs::create_directories(dir());
    const fs::path draft = dir() / "00000000000000aa.json";
    const fs::path killed = dir() / ".tmp-00000000000000aa.json-999999999-4";
    const fs::path own = dir() / (".tmp-00000000000000bb.json-" + std::to_string(::getpid()) + "-1");
    for (const fs::path& file : {draft, killed, own}) std::ofstream(file) << "{}";
    page_window::drafts().set_dir(dir());
    EXPECT_TRUE(fs::exists(draft));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(own));
}

// Leaving the page writes its draft at once, with no time passing for the typing delay.
TEST_F(DraftWindows, LeavingThePageWritesItsDraftAtOnce) {
    ShippedApp& notes = notes_with_a_draft("vop-ir:drafts-leave", "Left", "written on leaving");
    EXPECT_EQ(kept_field("notes-body"), "(none)") << "written before the delay";
    click(notes, "vop-action-nav-home");
    EXPECT_TRUE(pump_until(executor, [&] { return kept_field("notes-body") == "written on leaving"; }))
        << kept_field("notes-body");
}

// With the drafts folder's place taken (nothing can be written there), typed text stays in the
// window, which says so; once the place is free the text is written and the line goes.
TEST_F(DraftWindows, TextThatCannotBeWrittenStaysInTheWindowSaidUntilItCanBe) {
    fs::create_directories(dir().parent_path());
    std::ofstream(dir()) << "not a folder";
    ShippedApp& notes = notes_with_a_draft("vop-ir:drafts-unwritable", "Held", "kept in memory");
    let_typing_settle();
    EXPECT_EQ(drawn_line(notes, "vop-draft-unwritten"),
              "What you type cannot be kept on disk (Not a directory); it stays in this window "
              "until it can be.");
    const auto line = drawn(notes, "vop-draft-unwritten");
    ASSERT_TRUE(line);
    EXPECT_TRUE(pump_until(executor, [&] { return ink_in(picture(notes), line->bounds) > 40; }));
    EXPECT_EQ(editor_text(notes, "notes-body", true), "kept in memory");

    fs::remove(dir());
    ASSERT_TRUE(pump_until(executor, [&] {
        executor.inner.advance(page_window::kDraftWriteDelay);
        return kept_field("notes-body") == "kept in memory";
    })) << kept_field("notes-body");
    EXPECT_TRUE(pump_until(executor, [&] { return !drawn(notes, "vop-draft-unwritten"); }));
}

// A window on the app's start page says that Notes holds a kept draft; a click on the line opens
// Notes with the text back.
TEST_F(DraftWindows, AnotherPageOfTheAppNamesThePageHoldingADraftAndOpensIt) {
    ShippedApp& first = notes_with_a_draft("vop-ir:drafts-waits", "Waiting", "for you");
    ASSERT_TRUE(close_and_wait_gone(first));
    page_window::drafts().forget_loaded();

    ShippedApp& home = open_shipped("my-kel-computer", "vop-ir:drafts-waits", 20);
    EXPECT_EQ(drawn_line(home, "vop-draft-waits"),
              "Text you had not saved waits in Notes. Click to open it.");
    const auto line = drawn(home, "vop-draft-waits");
    ASSERT_TRUE(line);
    EXPECT_TRUE(pump_until(executor, [&] { return ink_in(picture(home), line->bounds) > 40; }));
    // In the page's language.
    home.page->vop_set_locale("zh");
    EXPECT_TRUE(pump_until(executor, [&] {
        return drawn(home, "vop-draft-waits") &&
               drawn_text_of(*drawn(home, "vop-draft-waits")->element) ==
                   "「笔记」中有你未保存的文字。点此打开。";
    })) << drawn_line(home, "vop-draft-waits");
    home.page->vop_set_locale("en");
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_line(home, "vop-draft-waits").starts_with("Text you had not saved");
    }));
    click(home, "vop-draft-waits");
    EXPECT_TRUE(pump_until(executor, [&] {
        return editor_text(home, "notes-body", true) == "for you";
    })) << editor_text(home, "notes-body", true);
    EXPECT_FALSE(drawn(home, "vop-draft-waits"));
}

}  // namespace
}  // namespace page_window_tests
