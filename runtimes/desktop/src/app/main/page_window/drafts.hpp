#pragma once

// Drafts: the text a person typed into a page's fields, kept on disk until the page's own save or
// clear takes it, so a window closed, a crash or a kill loses nothing. One file per app and page
// in the state folder (owner-only), written a moment after typing stops, at most a second after
// the first change not yet on disk (so a steady typist killed loses at most that second), and at
// once when a window closes or loses the focus, its page changes or the program quits; put back
// into the page's fields when the page opens again. A draft file that cannot be read is kept
// aside, never written over; text that cannot be written stays in memory and is tried again.
// Everything here runs on the UI thread but the file writes, which go to the background executor
// in the order they were made.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "runtime/state_file.hpp"

namespace page_window {

// How long after the last keystroke a page's draft is written.
inline constexpr std::chrono::milliseconds kDraftWriteDelay{500};
// The longest a change waits for the disk while typing goes on.
inline constexpr std::chrono::milliseconds kDraftWriteLimit{1000};

// One page's kept text, by field id, and the file whose save had not finished when the window
// that started it went.
struct PageDraft {
    std::map<std::string, std::string> fields;
    std::string unfinished_save;
    // That save's file and the version of the text it sent, so the next open can tell whether it
    // landed after all.
    std::string unfinished_path;
    std::string unfinished_version;
    bool empty() const { return fields.empty() && unfinished_save.empty(); }
};

// Where a page's draft belongs: the app and its page.
struct DraftPage {
    std::string app;
    std::string page;
    auto operator<=>(const DraftPage&) const = default;
};

// A page's draft file that could not be read: the system's words, and where the file was moved
// (none when it could not be moved either: it is left as it is, and not written over).
struct UnreadableDraft {
    std::string problem;
    std::optional<std::filesystem::path> set_aside;
};

class DraftBook {
public:
    // Where drafts are kept; none (the default, as in tests that set none) keeps nothing.
    void set_dir(std::optional<std::filesystem::path> dir);
    bool enabled() const { return dir_.has_value(); }

    // The page's draft as kept, read from its file on first use.
    const PageDraft& page(const DraftPage& page);
    // Typing: the field's text is the draft, written shortly.
    void typed(const DraftPage& page, const std::string& field, std::string text);
    // The page itself put `value` into the field (a clear, a loaded note): a draft holding other
    // text is taken.
    void page_wrote(const DraftPage& page, const std::string& field, const std::string& value);
    // A save of the page's fields succeeded: the drafts still holding what was saved are taken.
    void saved(const DraftPage& page, const std::map<std::string, std::string>& sent);
    // A save is in flight (`file` named) or no longer (empty): a save not told is told at the
    // next open of the page.
    void set_unfinished_save(const DraftPage& page, std::string file, std::string path = {},
                             std::string version = {});
    // Writes every changed page now, on this thread (a window closing, the program quitting).
    void flush();

    // The page's draft file as found unreadable when it was read; none when it read well.
    const UnreadableDraft* unreadable(const DraftPage& page) const;
    // Why typed text is not on disk (the last write failed, the system's words); it stays here
    // and is written again shortly. None once a write succeeded.
    const std::optional<std::string>& write_problem() const { return write_problem_; }
    // The pages of `app` with a kept draft, on disk or here, besides `except`.
    std::vector<DraftPage> kept_pages(const std::string& app, const DraftPage& except);
    // Told when what the windows say about drafts changed (a write failed or succeeded again).
    void on_change(std::function<void()> told) { on_change_ = std::move(told); }

    // Tests: forgets what was read, so the next use reads the files again.
    void forget_loaded();

private:
    void changed(const DraftPage& page);
    void write_later();
    std::filesystem::path file_of(const DraftPage& page) const;
    void write_page(const DraftPage& page, bool now);
    void written(const DraftPage& page, std::uint64_t generation, bool blocked,
                 const std::optional<std::string>& problem);

    std::optional<std::filesystem::path> dir_;
    std::map<DraftPage, PageDraft> pages_;
    std::map<DraftPage, bool> dirty_;
    std::map<DraftPage, UnreadableDraft> unreadable_;
    std::optional<std::string> write_problem_;
    std::function<void()> on_change_;
    std::chrono::steady_clock::time_point last_change_{};
    std::chrono::steady_clock::time_point first_unwritten_{};
    bool write_armed_ = false;
};

DraftBook& drafts();

// How long a closing window, and the program quitting, wait for saves in flight.
inline constexpr std::chrono::milliseconds kCloseWriteWait{5000};

// Saves in flight from page windows, counted while their outcome is unknown; quitting and a
// closing window wait for them (bounded).
int writes_in_flight();
void begin_write();
void end_write();
// The end of the wait for saves a closing window or the quitting program allows: `kCloseWriteWait`
// after the wait began, shared by the waits that follow it within that time again.
std::chrono::steady_clock::time_point write_wait_deadline();
// Runs the event loop until no write is in flight or that deadline has passed; true when none is
// left.
bool wait_for_writes();
// Set while the program waits for writes before quitting: windows show that they are saving.
bool quitting_with_writes();
void set_quitting_with_writes(bool on);

// The quiet line a page shows when its typed text was put back, in the page's language.
std::string draft_restored_text(const std::string& locale, const std::string& unfinished_save);
std::string saving_text(const std::string& locale);
// The line a page shows when its draft file could not be read.
std::string draft_unreadable_text(const std::string& locale, const UnreadableDraft& unreadable);
// The line a page shows while what is typed there cannot be written.
std::string draft_unwritten_text(const std::string& locale, const std::string& problem);
// The line a page of an app shows when another of its pages, named `page`, holds a kept draft.
std::string draft_waits_text(const std::string& locale, const std::string& page);
// The line a window shows once when a state file of the program could not be read.
std::string state_file_text(const std::string& locale, const runtime::StateFileNotice& notice);

}  // namespace page_window
