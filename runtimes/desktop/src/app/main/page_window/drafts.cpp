/*
 * Keeps the text typed into a page but not yet saved, in one JSON file per app and page, so that
 * it can be put back later. A change alters the draft in memory and marks its page dirty; a timer
 * gathers changes and hands the dirty pages to background writes, whose outcome returns to the UI
 * thread. Each write carries a number for its file, so one overtaken by a newer write does
 * nothing, and a failed one marks its page dirty again. Beside this stand a count of writes that a
 * closing window waits for and the sentences shown to the person.
 */
#include "app/main/page_window/drafts.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "app/main/page_window/app_texts.hpp"
#include "core/language.hpp"
#include "ui/executor.hpp"
#include "voice/private_write.hpp"
#include "core/fnv.hpp"
#include "core/json.hpp"
#include "runtime/state_file.hpp"

namespace page_window {

namespace {

// The newest write asked for each file: a write that finds a newer one asked after it does
// nothing, so the background writes land in the order they were made.
struct FileWrites {
    // Held by store_draft for its whole work on the disk, not just for the look at the number, so
    // two of its calls cannot interleave. Taking a number in write_page therefore waits for a
    // write that is running.
    std::mutex mutex;
    // Counts up from 1 for each file and is not reset when the book changes its directory, so a
    // write begun before such a change can still be told from a later one.
    std::map<std::filesystem::path, std::uint64_t> newest;
};
FileWrites& file_writes() {
    static FileWrites writes;
    return writes;
}

// The app and page names go into the record because the file's name is only a hash of them:
// parse_draft checks them and kept_pages has no other way to learn whose draft a file holds.
std::string draft_text(const DraftPage& page, const PageDraft& draft) {
    core::JsonObject fields;
    for (const auto& [field, text] : draft.fields) fields.insert_or_assign(field, text);
    core::JsonObject record{{"app", core::JsonValue(page.app)},
                            {"page", core::JsonValue(page.page)},
                            {"fields", core::JsonValue(std::move(fields))}};
    if (!draft.unfinished_save.empty())
        record.insert_or_assign("unfinishedSave", draft.unfinished_save);
    // The version belongs to the path and is written only along with it.
    if (!draft.unfinished_path.empty()) {
        record.insert_or_assign("unfinishedPath", draft.unfinished_path);
        record.insert_or_assign("unfinishedVersion", draft.unfinished_version);
    }
    return core::JsonValue(std::move(record)).to_string();
}

// What a page's draft file held: the draft; none when there is no file; or why it could not be
// read (a file that is not a draft of this page, cut short or garbled, counts as unreadable, and
// is moved aside like one).
struct DraftRead {
    PageDraft draft;
    std::optional<UnreadableDraft> unreadable;
};

// Gives none for text that is not a JSON object or that names another page. Missing fields, and
// values that are not strings, are skipped, so a record with nothing but the two names is a valid,
// empty draft.
std::optional<PageDraft> parse_draft(const std::string& text, const DraftPage& page) {
    auto value = core::JsonValue::parse(text);
    const core::JsonObject* record = value ? value->if_object() : nullptr;
    if (!record) return std::nullopt;
    auto text_of = [&](std::string_view key) -> const std::string* {
        const core::JsonValue* v = record->find(key);
        return v ? v->if_string() : nullptr;
    };
    const std::string* app = text_of("app");
    const std::string* name = text_of("page");
    // Two pages whose names hash to the same file would otherwise be given each other's text.
    if (!app || !name || *app != page.app || *name != page.page) return std::nullopt;
    PageDraft draft;
    if (const core::JsonValue* fields = record->find("fields"); fields && fields->if_object())
        for (const auto& [field, text_value] : *fields->if_object())
            if (const std::string* typed = text_value.if_string()) draft.fields[field] = *typed;
    if (const std::string* file_name = text_of("unfinishedSave")) draft.unfinished_save = *file_name;
    if (const std::string* path = text_of("unfinishedPath")) draft.unfinished_path = *path;
    if (const std::string* version = text_of("unfinishedVersion")) draft.unfinished_version = *version;
    return draft;
}

DraftRead read_draft(const std::filesystem::path& file, const DraftPage& page) {
    runtime::StateFileRead read = runtime::read_state_file(file);
    if (read.missing) return {};
    if (read.text) {
        if (auto draft = parse_draft(*read.text, page)) return {std::move(*draft), std::nullopt};
        // Text that was read but holds no draft gets its problem and its new place filled in here,
        // so it is reported below like a file that could not be read. When the move fails,
        // set_aside stays empty and later writes treat the file as blocked.
        read.problem = "it holds no draft of this page";
        if (auto moved = runtime::set_state_file_aside(file)) read.set_aside = *moved;
    }
    std::fprintf(stderr, "kel-desktop: the draft %s could not be read (%s); %s\n", file.c_str(),
                 read.problem.c_str(),
                 read.set_aside ? ("it is kept as " + read.set_aside->string()).c_str()
                                : "it is left as it is");
    return {{}, UnreadableDraft{read.problem, read.set_aside}};
}

// The draft a page other than the one asked for holds, by its file alone; none for a file that
// is no draft, which is left for its own page to find and set aside.
std::optional<std::pair<DraftPage, PageDraft>> draft_in(const std::filesystem::path& file) {
    runtime::StateFileRead read = runtime::read_state_file(file, false);
    if (!read.text) return std::nullopt;
    auto value = core::JsonValue::parse(*read.text);
    const core::JsonObject* record = value ? value->if_object() : nullptr;
    const core::JsonValue* app = record ? record->find("app") : nullptr;
    const core::JsonValue* name = record ? record->find("page") : nullptr;
    if (!app || !name || !app->if_string() || !name->if_string()) return std::nullopt;
    // The names come from the file itself, so the name check in parse_draft holds here and only
    // the contents are in question.
    DraftPage page{*app->if_string(), *name->if_string()};
    auto draft = parse_draft(*read.text, page);
    if (!draft) return std::nullopt;
    return std::pair{std::move(page), std::move(*draft)};
}

// Replaces (or, for an empty draft, removes) the file unless a newer write was asked for; the
// system's words when that failed. A file that could not be read (`blocked`) is moved aside
// first, and stays as it is, written over by nothing, while it cannot be.
std::optional<std::string> store_draft(const std::filesystem::path& file, std::uint64_t generation,
                                       const std::optional<std::string>& bytes, bool blocked) {
    FileWrites& writes = file_writes();
    std::lock_guard lock(writes.mutex);
    // If writes 4 and 5 of one file run in the wrong order, 4 finds 5 as the newest and leaves the
    // file alone. The empty result then does not mean that 4 was stored; written() makes the same
    // comparison and drops it.
    if (writes.newest[file] != generation) return std::nullopt;
    if (blocked) {
        struct stat st {};
        // lstat looks at the name itself, so even a link that leads nowhere counts as something to
        // move aside. Only when nothing is there does the write go on without a move; for other
        // errors the file is left untouched.
        if (::lstat(file.c_str(), &st) == 0) {
            auto moved = runtime::set_state_file_aside(file);
            if (!moved) return moved.error();
        } else if (errno != ENOENT) {
            return std::strerror(errno);
        }
    }
    // No bytes stand for an empty draft, which is kept as no file at all. It is no error if there
    // never was one.
    if (!bytes) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return std::nullopt;
    }
    if (auto written = voice::write_private_atomic(file.parent_path(), file.filename().string(), *bytes);
        !written)
        return written.error();
    return std::nullopt;
}

// Changed only by begin_write and end_write. The draft writes above and below do not count here,
// so wait_for_writes does not wait for them.
int IN_FLIGHT = 0;
bool QUITTING_WITH_WRITES = false;

}  // namespace

// The one book of the process. The timer and the background writes look it up here when they come
// back instead of holding a pointer to it.
DraftBook& drafts() {
    static DraftBook book;
    return book;
}

// Without a directory the book takes in no changes and writes nothing. Switching drops changes not
// yet handed to a write, so they have to be flushed before the call if they are to be kept.
void DraftBook::set_dir(std::optional<std::filesystem::path> dir) {
    dir_ = std::move(dir);
    forget_loaded();
    if (!dir_) return;
    // A write cut off by a kill leaves its unrenamed file behind; the home's lock is held by now, so
    // no other program of this home is writing one, and left alone they would pile up at each crash.
    const std::string own = "-" + std::to_string(::getpid()) + "-";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(*dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // This process may have background writes under way, so its own unrenamed files are
        // spared. The dashes on both sides matter: process 471 looks for "-471-", which does not
        // match a name holding "-4711-".
        if (name.starts_with(".tmp-") && name.find(own) == std::string::npos) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

void DraftBook::forget_loaded() {
    pages_.clear();
    dirty_.clear();
    unreadable_.clear();
    write_problem_.reset();
    // A timer armed on an executor since gone (tests) never fires: the next change arms anew.
    write_armed_ = false;
}

// Knows only pages already loaded through page(), as the file is looked at there. The pointer
// leads into the book and ends when the entry goes, on forget_loaded or once a blocked write has
// succeeded.
const UnreadableDraft* DraftBook::unreadable(const DraftPage& page) const {
    auto it = unreadable_.find(page);
    return it == unreadable_.end() ? nullptr : &it->second;
}

// Lists the app's other pages that hold typed text, from memory first and then from the directory.
// Each call reads the draft files anew and does not load what it finds into the book.
std::vector<DraftPage> DraftBook::kept_pages(const std::string& app, const DraftPage& except) {
    std::vector<DraftPage> out;
    auto keep = [&](const DraftPage& page, const PageDraft& draft) {
        if (page.app == app && page != except && !draft.fields.empty() &&
            std::find(out.begin(), out.end(), page) == out.end())
            out.push_back(page);
    };
    for (const auto& [page, draft] : pages_) keep(page, draft);
    if (!dir_) return out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(*dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& file = it->path();
        // The dot test leaves out the temporary files of writes under way.
        if (file.extension() != ".json" || file.filename().string().starts_with(".")) continue;
        auto found = draft_in(file);
        // What this program holds of a page is newer than its file.
        if (found && !pages_.contains(found->first)) keep(found->first, found->second);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::filesystem::path DraftBook::file_of(const DraftPage& page) const {
    // The zero keeps the two names apart: without it, app "ab" with page "c" and app "a" with page
    // "bc" would both hash "abc" and share a file. Callers make sure a directory is set, since it
    // is used below unchecked.
    const std::uint64_t key = core::Fnv1a64().add(page.app).mix(0).add(page.page).value();
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.json", static_cast<unsigned long long>(key));
    return *dir_ / name;
}

// Reads the file on the first request only. An empty result is remembered too, and from then on
// memory, not the file, is what counts.
const PageDraft& DraftBook::page(const DraftPage& page) {
    auto it = pages_.find(page);
    if (it != pages_.end()) return it->second;
    if (!dir_) return pages_.emplace(page, PageDraft{}).first->second;
    DraftRead read = read_draft(file_of(page), page);
    if (read.unreadable) unreadable_.insert_or_assign(page, std::move(*read.unreadable));
    return pages_.emplace(page, std::move(read.draft)).first->second;
}

void DraftBook::typed(const DraftPage& page, const std::string& field, std::string text) {
    if (!dir_) return;
    // Loads the file's draft first. Otherwise the line below would create an empty one, and the
    // next write would replace the file and lose its other fields.
    this->page(page);
    PageDraft& draft = pages_[page];
    auto it = draft.fields.find(field);
    if (it != draft.fields.end() && it->second == text) return;
    draft.fields[field] = std::move(text);
    changed(page);
}

void DraftBook::page_wrote(const DraftPage& page, const std::string& field,
                           const std::string& value) {
    if (!dir_) return;
    PageDraft& draft = pages_[page];
    auto it = draft.fields.find(field);
    // A value equal to the draft leaves it alone, so a page that sets a field to the very text
    // that was typed does not delete it.
    if (it == draft.fields.end() || it->second == value) return;
    draft.fields.erase(it);
    changed(page);
}

void DraftBook::saved(const DraftPage& page, const std::map<std::string, std::string>& sent) {
    if (!dir_) return;
    this->page(page);
    PageDraft& draft = pages_[page];
    // What was typed after the save began stays a draft.
    for (const auto& [field, text] : sent) {
        // If "abc" was sent and the field has since become "abcd", the texts differ and "abcd"
        // stays.
        auto it = draft.fields.find(field);
        if (it != draft.fields.end() && it->second == text) draft.fields.erase(it);
    }
    // The note of the unfinished save goes even if some fields remain. When the draft is empty
    // after this, the next write removes the file.
    draft.unfinished_save.clear();
    draft.unfinished_path.clear();
    draft.unfinished_version.clear();
    changed(page);
}

void DraftBook::set_unfinished_save(const DraftPage& page, std::string file, std::string path,
                                    std::string version) {
    if (!dir_) return;
    this->page(page);
    PageDraft& draft = pages_[page];
    if (draft.unfinished_save == file && draft.unfinished_path == path &&
        draft.unfinished_version == version)
        return;
    draft.unfinished_save = std::move(file);
    draft.unfinished_path = std::move(path);
    draft.unfinished_version = std::move(version);
    changed(page);
}

void DraftBook::changed(const DraftPage& page) {
    dirty_[page] = true;
    write_later();
}

void DraftBook::write_later() {
    // Typing goes on moving the moment of the last change; the writes happen once it has been
    // quiet for the delay, or once the first change not on disk has waited the limit.
    const auto now = ui::Executor::current().now();
    // Updated on each change even while the timer is armed. The timer is not restarted; when it
    // fires it works out from this how long it has been quiet.
    last_change_ = now;
    if (write_armed_) return;
    write_armed_ = true;
    first_unwritten_ = now;
    // A local type because its function has to arm itself again by name, and inside a member
    // function it may still reach the book's private fields.
    struct Tick {
        static void arm(std::chrono::milliseconds wait) {
            ui::Executor::current().after(nullptr, wait, [] {
                DraftBook& book = drafts();
                const auto now = ui::Executor::current().now();
                const auto quiet =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - book.last_change_);
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                    now - book.first_unwritten_);
                // With a delay of 500 ms and a limit of 5000 ms, say, and changes at 0 and 300,
                // the timer fires at 500 after 200 quiet ms, waits the smaller of 300 and 4500
                // more, and writes at 800. Under steady typing the second term shrinks instead, so
                // the write comes at the limit.
                if (quiet < kDraftWriteDelay && waited < kDraftWriteLimit) {
                    arm(std::min(kDraftWriteDelay - quiet, kDraftWriteLimit - waited));
                    return;
                }
                // Disarmed before the writes go out, so that a later change, or a write that
                // fails, can arm the timer again.
                book.write_armed_ = false;
                auto dirty = std::exchange(book.dirty_, {});
                for (auto& [page, is_dirty] : dirty)
                    if (is_dirty) book.write_page(page, false);
            });
        }
    };
    Tick::arm(kDraftWriteDelay);
}

// Turns the draft into bytes on the UI thread, so the background work never reads pages_, which
// typing may change meanwhile. With `now` the file is written before the call returns.
void DraftBook::write_page(const DraftPage& page, bool now) {
    if (!dir_) return;
    const std::filesystem::path file = file_of(page);
    const PageDraft& draft = pages_[page];
    std::optional<std::string> bytes;
    if (!draft.empty()) bytes = draft_text(page, draft);
    const UnreadableDraft* kept = unreadable(page);
    // An unreadable file that was moved aside no longer stands in the way; one that could not be
    // moved is still at this name and must not be written over.
    const bool blocked = kept && !kept->set_aside;
    std::uint64_t generation = 0;
    {
        FileWrites& writes = file_writes();
        std::lock_guard lock(writes.mutex);
        // Taken when the write is asked for, not when it runs, so the numbers follow the order of
        // the changes whatever order the threads take.
        generation = ++writes.newest[file];
    }
    if (now) {
        written(page, generation, blocked, store_draft(file, generation, bytes, blocked));
        return;
    }
    ui::Executor::current().background([page, file, generation, blocked, bytes = std::move(bytes)] {
        auto problem = store_draft(file, generation, bytes, blocked);
        ui::Executor::current().on_ui(nullptr, [page, generation, blocked, problem] {
            drafts().written(page, generation, blocked, problem);
        });
    });
}

void DraftBook::written(const DraftPage& page, std::uint64_t generation, bool blocked,
                        const std::optional<std::string>& problem) {
    if (!dir_) return;
    {
        FileWrites& writes = file_writes();
        std::lock_guard lock(writes.mutex);
        // A newer write tells its own outcome.
        if (writes.newest[file_of(page)] != generation) return;
    }
    const std::optional<std::string> before = write_problem_;
    if (problem) {
        // Kept here and tried again: the text is written once the disk takes it.
        write_problem_ = problem;
        dirty_[page] = true;
        write_later();
    } else {
        // A blocked write succeeds only after the old file was moved aside or found gone, so there
        // is nothing left to protect.
        if (blocked) unreadable_.erase(page);
        // Another page whose write failed is dirty again and still not on disk; the success of
        // this one must not hide that.
        if (std::none_of(dirty_.begin(), dirty_.end(), [](const auto& d) { return d.second; }))
            write_problem_.reset();
    }
    // Repeated tries that fail with the same words are reported once, not at each try.
    if (before == write_problem_) return;
    if (write_problem_)
        std::fprintf(stderr, "kel-desktop: could not keep the typed text: %s\n",
                     write_problem_->c_str());
    if (on_change_) on_change_();
}

void DraftBook::flush() {
    // Swapped out first because a write that fails marks its page dirty again while this loop
    // runs. An armed timer that fires later finds only what became dirty since, and an older
    // background write still waiting gives way to the newer number.
    auto dirty = std::exchange(dirty_, {});
    for (auto& [page, is_dirty] : dirty)
        if (is_dirty) write_page(page, true);
}

int writes_in_flight() { return IN_FLIGHT; }
void begin_write() { ++IN_FLIGHT; }
void end_write() {
    // An end without a begin must not take the count below zero, where wait_for_writes would not
    // see it as finished.
    if (IN_FLIGHT > 0) --IN_FLIGHT;
}

ui::Executor::Clock::time_point write_wait_deadline() {
    // A wait that follows another closely (the program quitting after its window waited) shares
    // its end; one long after starts its own.
    static std::optional<ui::Executor::Clock::time_point> deadline;
    const auto now = ui::Executor::current().now();
    // With a wait of 5 s, say, a first call at 0 sets the end at 5. A call at 7 still gets 5,
    // which has passed, so it hardly waits; one at 11 is beyond 10 and gets 16.
    if (!deadline || now > *deadline + kCloseWriteWait) deadline = now + kCloseWriteWait;
    return *deadline;
}

// Runs a nested event loop, so the UI thread goes on handling events while it waits. False means
// the deadline came first and writes are still under way.
bool wait_for_writes() {
    if (IN_FLIGHT == 0) return true;
    const auto until = write_wait_deadline();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, until] {
        if (IN_FLIGHT == 0 || ui::Executor::current().now() >= until) loop.quit();
    });
    // Nothing signals the loop when the count reaches zero, so it is looked at every 20 ms.
    poll.start(20);
    loop.exec();
    return IN_FLIGHT == 0;
}

bool quitting_with_writes() { return QUITTING_WITH_WRITES; }
void set_quitting_with_writes(bool on) { QUITTING_WITH_WRITES = on; }

std::string draft_restored_text(const std::string& locale, const std::string& unfinished_save) {
    const auto language = core::language_of(locale);
    if (!unfinished_save.empty()) {
        return app_format("The save of {0} did not finish before its window closed; the text you "
                          "typed is back.",
                          language, {unfinished_save});
    }
    return std::string(app_text("Text you had not saved is back.", language));
}

std::string saving_text(const std::string& locale) {
    return std::string(app_text("Saving…", core::language_of(locale)));
}

std::string draft_unreadable_text(const std::string& locale, const UnreadableDraft& unreadable) {
    const auto language = core::language_of(locale);
    // Where the file was moved, its new name is what helps the person; where it was not, the
    // reason is given and the text warns that typing is held in the window only.
    if (unreadable.set_aside) {
        return app_format("The text you had not saved on this page could not be read; it is kept, "
                          "as it was, in {0}.",
                          language, {unreadable.set_aside->filename().string()});
    }
    return app_format("The text you had not saved on this page could not be read ({0}); it is "
                      "left as it is, and what you type now stays in this window until it can be "
                      "kept.",
                      language, {unreadable.problem});
}

std::string draft_unwritten_text(const std::string& locale, const std::string& problem) {
    return app_format("What you type cannot be kept on disk ({0}); it stays in this window until "
                      "it can be.",
                      core::language_of(locale), {problem});
}

std::string draft_waits_text(const std::string& locale, const std::string& page) {
    return app_format("Text you had not saved waits in {0}. Click to open it.",
                      core::language_of(locale), {page});
}

std::string state_file_text(const std::string& locale, const runtime::StateFileNotice& notice) {
    const auto language = core::language_of(locale);
    const std::string name = notice.file.filename().string();
    // Translated as a sentence of its own and put whole into whichever text follows.
    const std::string kept =
        notice.set_aside ? app_format("It is kept, as it was, in {0}.", language,
                                      {notice.set_aside->filename().string()})
                         : std::string(app_text("It is left as it is.", language));
    if (notice.what == "language")
        return app_format("The language you chose could not be read ({0}), so the window uses the "
                          "desktop's. {1} Choose a language again to keep it.",
                          language, {notice.problem, kept});
    return app_format("The program's file {0} could not be read ({1}); the program goes on "
                      "without it. {2}",
                      language, {name, notice.problem, kept});
}

}  // namespace page_window
