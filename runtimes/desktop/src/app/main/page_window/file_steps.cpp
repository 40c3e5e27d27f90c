// "read-file" and "write-file" steps: which file each names, then the call on the background
// executor and its outcome (the result steps, a toast, the lists that show the file refetched).

#include "app/main/page_window/file_steps.hpp"

#include "core/language.hpp"
#include "net/hox/hox_calls.hpp"
#include "net/hox/hox_answers.hpp"
#include "net/hox/hox_writes.hpp"
#include "app/main/page_window/app_texts.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/timers.hpp"
#include "core/expr.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/plain_messages.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace page_window {

namespace {

// Strings come back as they are and numbers as their text, so a file named by the number 2024
// becomes "2024". A missing key and any other type both give an empty string; callers that must
// tell missing from empty ask contains() first.
std::string text_arg(const core::JsonObject& args, std::string_view key) {
    const core::JsonValue* value = args.find(key);
    if (!value) return {};
    if (value->is_string()) return value->as_string();
    if (value->is_number()) return value->to_string();
    return {};
}

// The file a step names: a safe `path`, or an explorer name inside a safe `folder`; why not in
// the page's language.
std::expected<std::string, std::string> named_file(const core::JsonObject& args,
                                                   std::string_view locale) {
    const auto language = core::language_of(locale);
    const std::string_view folder_refused =
        app_text("Cannot save here: the folder is not allowed", language);
    // The key's presence alone picks this branch; `folder`, `name` and `extension` are then
    // ignored.
    if (args.contains("path")) {
        std::string path = text_arg(args, "path");
        // A path ending in a slash names a folder rather than a file, so it is refused even when
        // the path is otherwise allowed.
        if (!runtime::is_safe_hox_path(path) || path.ends_with('/'))
            return std::unexpected(
                std::string(app_text("Cannot open this file: its path is not allowed", language)));
        return path;
    }
    const std::string folder = text_arg(args, "folder");
    std::string name(runtime::trim_unicode_whitespace(text_arg(args, "name")));
    // Tested before the extension is added; otherwise a blank name would become a file called just
    // ".md".
    if (name.empty())
        return std::unexpected(std::string(app_text("Give the file a name first", language)));
    // The comparison ignores ASCII case and only adds. With ".md", "Plan" becomes "Plan.md",
    // "Plan.MD" stays as typed and "plan.txt" becomes "plan.txt.md".
    const std::string extension = text_arg(args, "extension");
    if (!extension.empty() &&
        !runtime::ascii_lower(name).ends_with(runtime::ascii_lower(extension)))
        name += extension;
    // The check comes after the extension is added, so it covers the name that will be written.
    if (!runtime::is_valid_explorer_name(name))
        return std::unexpected(app_format("The name '{0}' cannot be a file name", language, {name}));
    if (!runtime::is_safe_hox_path(folder)) return std::unexpected(std::string(folder_refused));
    // The folder passed its own check; this joins it with the name and can still refuse the
    // result, which is told with the same words.
    auto path = runtime::build_confined_explorer_target(folder, name, std::nullopt);
    if (!path) return std::unexpected(std::string(folder_refused));
    return std::move(*path);
}

// No value and a value that is not a valid event binding both give an empty list, so a step
// without follow-ups needs no special case later.
std::vector<VopEventStep> steps_of(const std::optional<core::JsonValue>& value) {
    if (!value) return {};
    auto binding = VopEventBinding::deserialize(*value);
    return binding ? binding->steps() : std::vector<VopEventStep>{};
}

}  // namespace

std::string file_name_of(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
    // "/a/b/" gives "b", and "/" gives an empty name.
    return std::string(path.substr(path.rfind('/') + 1));
}

// Builds the object the result steps see, the same for a read and a save. check_unfinished() also
// uses it to find which fields hold the saved text.
core::JsonObject file_result(const std::string& path, std::string content) {
    const std::string name = file_name_of(path);
    const std::size_t dot = name.rfind('.');
    core::JsonObject result;
    result.insert_or_assign("path", path);
    result.insert_or_assign("name", name);
    // Cuts at the last dot only: "plan.v2.md" has the stem "plan.v2". A leading dot is part of the
    // name, so ".env" stays ".env", as does "README" with no dot.
    result.insert_or_assign("stem",
                            dot == 0 || dot == std::string::npos ? name : name.substr(0, dot));
    // Must come before the next line, which moves the content away; afterwards the version would
    // be that of a moved-from string.
    result.insert_or_assign("version", runtime::file_version(content));
    result.insert_or_assign("content", std::move(content));
    return result;
}

// Turns the file steps among `steps` into plans for run() without touching any file. Arguments are
// resolved against the store now, so later changes of state do not alter what is read or written.
// A refused step keeps its place as an error, which run() tells before going on with the next.
std::vector<std::expected<FileStep, std::string>> plan_file_steps(
    const VopRuntimeStore& store, const std::vector<VopEventStep>& steps,
    const core::JsonObject& args) {
    std::vector<std::expected<FileStep, std::string>> out;
    for (const VopEventStep& step : steps) {
        if (step.action != "read-file" && step.action != "write-file") continue;
        // A step whose condition does not hold is left out silently, unlike one whose arguments or
        // path are refused.
        if (!store.step_when_holds(step, args)) continue;
        auto resolved = store.resolve_exec_args(step.args, args);
        if (!resolved || !resolved->is_object()) {
            out.push_back(std::unexpected(
                std::string(app_text("Cannot reach the file", store.page_session().language()))));
            continue;
        }
        const core::JsonObject& values = resolved->as_object();
        auto path = named_file(values, store.page_session().locale());
        if (!path) {
            out.push_back(std::unexpected(path.error()));
            continue;
        }
        FileStep file;
        file.kind = step.action == "read-file" ? FileStep::Kind::Read : FileStep::Kind::Write;
        file.path = std::move(*path);
        // Set only when the step gives `openedPath`. An empty string then still has a meaning: the
        // fields hold a new file with no name yet. keep_draft_of_editing() relies on the
        // difference between that and no value.
        if (file.kind == FileStep::Kind::Read && values.contains("openedPath"))
            file.editing = text_arg(values, "openedPath");
        if (file.kind == FileStep::Kind::Write) {
            file.content = text_arg(values, "content");
            // Only a step that says which file it opened gets a guard here; otherwise the guard
            // FileStep starts with stays.
            if (values.contains("openedPath")) {
                const std::string version = text_arg(values, "openedVersion");
                using Kind = runtime::WriteGuard::Kind;
                // Saving over the opened file requires the version that was opened. With "/n/a.md"
                // open at version v1, a save to "/n/a.md" lands only over v1, while a save to
                // "/n/b.md" lands only if no file is there. An opened file without a version is
                // treated like the second case.
                file.guard = text_arg(values, "openedPath") == file.path && !version.empty()
                                 ? runtime::WriteGuard{Kind::Version, version}
                                 : runtime::WriteGuard{Kind::Absent, {}};
            }
        }
        file.result_steps = steps_of(step.apply_result);
        file.after_success = steps_of(step.after_success);
        out.push_back(std::move(file));
    }
    return out;
}

}  // namespace page_window

namespace page_window {
namespace {

// How long a write whose answer never came is read back for before it counts as unconfirmed.
constexpr std::chrono::milliseconds kWriteConfirmWait{3000};
// How many free names "Keep both" tries.
constexpr int kMaxKeepBothNames = 9999;

}  // namespace

std::string SaveTexts::saved(std::string_view locale, std::string_view name) {
    return app_format("Saved {0}", core::language_of(locale), {name});
}
// The name is the one write_beside() found free, not the one first asked for.
std::string SaveTexts::saved_as(std::string_view locale, std::string_view name) {
    return app_format("Both kept: your text is saved as {0}.", core::language_of(locale), {name});
}
std::string SaveTexts::saving(std::string_view locale, std::string_view name) {
    return app_format("Saving {0}…", core::language_of(locale), {name});
}
std::string SaveTexts::cancel(std::string_view locale) {
    return std::string(app_text("Cancel", core::language_of(locale)));
}
// The promise of later news is kept by apply_outcome() when the answer comes, or by told_late()
// after an unconfirmed write.
std::string SaveTexts::let_go(std::string_view locale, std::string_view name) {
    return app_format("Stopped waiting for the save of {0}. Your text stays here; if the save "
                      "still lands, you will be told.",
                      core::language_of(locale), {name});
}
// Differs from a plain failure because the write may still land; start_write() goes on watching
// for it.
std::string SaveTexts::unconfirmed(std::string_view locale, std::string_view name) {
    return app_format("Could not confirm the save of {0}: the daemon did not answer. Your text "
                      "stays here; if the save still lands, you will be told.",
                      core::language_of(locale), {name});
}
std::string SaveTexts::saved_after_all(std::string_view locale, std::string_view name) {
    return app_format("{0} was saved after all.", core::language_of(locale), {name});
}
// One wording for each reason apply_outcome() can find; whatever is neither Exists nor Changed
// falls to the text for a deleted file.
std::string SaveTexts::question(std::string_view locale, SaveQuestion::Why why, std::string_view name) {
    using Why = SaveQuestion::Why;
    const char* english =
        why == Why::Exists ? "{0} already exists. Replace it with your text, keep both, or cancel?"
        : why == Why::Changed
            ? "{0} changed since you opened it (in another window or program). Replace it with "
              "your text, keep both, or cancel?"
            : "{0} was deleted since you opened it. Replace it with your text, keep both, or "
              "cancel?";
    return app_format(english, core::language_of(locale), {name});
}
// Told when a file's unsaved text is set aside; back_for() is its counterpart once that file is
// open again.
std::string SaveTexts::kept_for(std::string_view locale, std::string_view name) {
    return app_format("Your unsaved changes to {0} are kept; open it again to go on.",
                      core::language_of(locale), {name});
}
std::string SaveTexts::back_for(std::string_view locale, std::string_view name) {
    return app_format("Your unsaved changes to {0} are back.", core::language_of(locale), {name});
}
std::string SaveTexts::new_file_first(std::string_view locale, std::string_view name) {
    return app_format("Your new note is not saved yet: save it or clear it before opening {0}.",
                      core::language_of(locale), {name});
}
std::string SaveTexts::replace(std::string_view locale) {
    return std::string(app_text("Replace", core::language_of(locale)));
}
std::string SaveTexts::keep_both(std::string_view locale) {
    return std::string(app_text("Keep both", core::language_of(locale)));
}

// What one file call came back with.
struct FileSteps::Outcome {
    // Carries the path the write really used: after "Keep both" it is the numbered name, and the
    // toast, the result and the refetch all follow it.
    FileStep step;
    // Finds the save's entry in pending_; a read leaves it 0 and does not look it up.
    std::uint64_t save_id = 0;
    // A read's text; a write's error when it did not land.
    std::expected<std::string, std::string> answer;
    runtime::ConfirmedWrite::Verdict verdict = runtime::ConfirmedWrite::Verdict::Written;
    // The version the file had when the write was refused. None on a refused versioned write means
    // the file is gone.
    std::optional<std::string> held_version;
    // Told once the outcome of an unconfirmed write is known.
    bool late = false;
};

// What a save's end settles beyond its window: the count of saves in flight, and the page's
// drafts (the text sent, by field).
struct Settle {
    // Weak, so a running save does not keep the window's counter alive; once the window is gone
    // there is no count left to lower.
    std::weak_ptr<SavesInFlight> saves;
    std::optional<DraftPage> page;
    // The drafts as they were when the save began. Text typed while it runs is not in here, so it
    // is not reported to the book as saved.
    std::map<std::string, std::string> sent;
    // Not owned. It is taken on the UI thread, because the code that uses it runs on a background
    // one.
    ui::Executor* executor = nullptr;
};

namespace {

// On the UI thread once the save's outcome is known, whatever became of its window.
void settle_write(Settle settle, bool written) {
    settle.executor->on_ui(nullptr, [settle = std::move(settle), written] {
        // Pairs with begin_write() in start_write(), as the count below pairs with its increment.
        // Each save must come through here exactly once, either with its answer or after the late
        // watch.
        page_window::end_write();
        const std::shared_ptr<SavesInFlight> saves = settle.saves.lock();
        if (saves) --saves->count;
        // No drafts are kept for this page, so there is nothing to take back or mark.
        if (!settle.page) return;
        DraftBook& book = drafts();
        if (written) {
            // Only a save known to have landed lets go of drafts, and only of the text that was
            // sent.
            book.saved(*settle.page, settle.sent);
        } else if (saves && !saves->closing) {
            // The window says it failed; the text stays in its fields.
            book.set_unfinished_save(*settle.page, {});
        }
        // Untold (the window gone or going), the draft keeps its mark and is told next time.
        book.flush();
    });
}

// The free name "Keep both" saves under: the first `<stem>-<n><ext>` where no file is, taken by a
// write that lands only there.
runtime::ConfirmedWrite write_beside(std::uint16_t port, const RpcScope& scope, std::string& path,
                                     std::string_view bytes) {
    // The slash stays with the directory, so "/n/plan.md" is tried as "/n/plan-1.md", then
    // "/n/plan-2.md" and so on.
    const std::size_t slash = path.rfind('/');
    const std::string dir = path.substr(0, slash + 1);
    const auto [stem, ext] = runtime::split_name_extension(std::string_view(path).substr(slash + 1));
    runtime::ConfirmedWrite written{runtime::ConfirmedWrite::Verdict::Failed, "no free name", {}};
    for (int n = 1; n <= kMaxKeepBothNames; ++n) {
        std::string candidate = dir + std::string(stem) + "-" + std::to_string(n) + std::string(ext);
        // The write itself tests that the name is free. Looking first and writing after would
        // leave a gap in which another program could create the file.
        written = runtime::write_single_entry_confirmed(port, scope, candidate, bytes, kWriteConfirmWait,
                                                        {runtime::WriteGuard::Kind::Absent, {}});
        // Only a conflict moves on to the next number. A failed or unconfirmed write also ends the
        // search, and `path` then names the file that was tried, so a late watch looks at the
        // right one.
        if (written.verdict != runtime::ConfirmedWrite::Verdict::Conflict) {
            path = std::move(candidate);
            return written;
        }
    }
    return written;
}

}  // namespace

// Starts the planned steps in order without waiting for one to finish before the next. Reads and
// writes both report to apply_outcome() on the UI thread.
void FileSteps::run(std::vector<std::expected<FileStep, std::string>> steps,
                    core::JsonObject args) {
    if (!reach_.stores.shown()) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    for (auto& planned : steps) {
        if (!planned) {
            store.show_toast(planned.error(), "error");
            reach_.timers.schedule_toast_expiry();
            continue;
        }
        if (planned->kind == FileStep::Kind::Write) {
            start_write(std::move(*planned), args);
            continue;
        }
        // Must come before the read starts: the opened file's text will replace what the fields
        // hold. A false answer means the person was told why, and this read is skipped.
        if (!keep_draft_of_editing(store, *planned)) continue;
        run_in_background(
            &reach_.page,
            [step = std::move(*planned), port = reach_.page.daemon_port(),
             scope = store.rpc_scope()]() mutable {
                // The work holds its own step, port and scope and does not touch the store, which
                // belongs to the UI thread.
                Outcome outcome{std::move(step), 0, std::string()};
                // A value that is not a string counts as unreadable, just like a failed fetch.
                if (auto value = runtime::fetch_hox_read_value(port, scope, outcome.step.path);
                    value && value->is_string())
                    outcome.answer = value->as_string();
                else
                    outcome.answer = std::unexpected(std::string("it could not be read"));
                return outcome;
            },
            [this, store_id = *reach_.stores.shown_id(), args](Outcome outcome) {
                apply_outcome(store_id, std::move(outcome), args);
            });
    }
}

// Needs a shown store, which run() and answer() make sure of. It records the save everywhere it
// must be known, writes in the background, and leaves the telling to apply_outcome(). Whatever is
// counted here is given back by settle_write().
void FileSteps::start_write(FileStep step, core::JsonObject args) {
    VopRuntimeStore& store = *reach_.stores.shown();
    const std::uint64_t store_id = *reach_.stores.shown_id();
    // A save is counted until its outcome is back, whether or not its window still is: the
    // drafts it saved are taken only once it landed, and one that ends untold (its window
    // gone) keeps them and says so when the page opens again.
    Settle settle{saves_, reach_.draft_page(), {}, &ui::Executor::current()};
    if (settle.page) {
        DraftBook& book = drafts();
        // Taken at the same moment as the content, so what is later let go of matches this save.
        settle.sent = book.page(*settle.page).fields;
        // The mark is set before the write begins. If the save ends untold, the next visit finds
        // its name, path and version, and check_unfinished() can compare that version with the
        // file.
        book.set_unfinished_save(*settle.page, file_name_of(step.path), step.path,
                                 runtime::file_version(step.content));
    }
    ++saves_->count;
    begin_write();
    const std::uint64_t save_id = ++next_save_;
    // The start time keeps the saving line hidden until kSavingLineAfter has passed. The redraw is
    // set 20 ms beyond that, so saving_shown() already accepts the entry when the frame asks.
    pending_.push_back({save_id, store_id, file_name_of(step.path), std::chrono::steady_clock::now()});
    // The saving line shows once the save has waited a moment.
    ui::Executor::current().after(&reach_.page, kSavingLineAfter + std::chrono::milliseconds(20),
                                  [this] { reach_.redraw(); });
    // A copy for the background work, since own_versions_ is changed on the UI thread. A path not
    // saved before gets an empty list.
    const std::vector<std::string> own = own_versions_[step.path];
    run_in_background(
        &reach_.page,
        [step = std::move(step), port = reach_.page.daemon_port(), scope = store.rpc_scope(),
         settle = std::move(settle), own, save_id, weak = QPointer<QObject>(&reach_.page), this,
         store_id]() mutable {
            using Verdict = runtime::ConfirmedWrite::Verdict;
            Outcome outcome{std::move(step), save_id, std::string()};
            // References into the outcome, so the name write_beside() picks reaches
            // apply_outcome() with no further copying.
            std::string& path = outcome.step.path;
            const std::string& bytes = outcome.step.content;
            runtime::ConfirmedWrite written;
            // "Keep both" brings its own guard for every name it tries, so the step's guard is not
            // used on this branch.
            if (outcome.step.beside) {
                written = write_beside(port, scope, path, bytes);
            } else {
                // Suppose the page opened v1 and this window then saved v2. A second save still
                // guarded by v1 conflicts and finds v2, which is in `own`, so it is tried once
                // more guarded by v2. If someone writes v3 in between, that try conflicts too and
                // the person is asked.
                written = runtime::write_single_entry_confirmed(port, scope, path, bytes,
                                                                kWriteConfirmWait, outcome.step.guard);
                // Over this window's own earlier save (one that landed late, or a second click),
                // the save goes on: nobody else's text is replaced.
                if (written.verdict == Verdict::Conflict && written.held_version &&
                    std::ranges::find(own, *written.held_version) != own.end())
                    written = runtime::write_single_entry_confirmed(
                        port, scope, path, bytes, kWriteConfirmWait,
                        {runtime::WriteGuard::Kind::Version, *written.held_version});
            }
            outcome.verdict = written.verdict;
            outcome.held_version = written.held_version;
            if (written.verdict != Verdict::Written) outcome.answer = std::unexpected(written.error);
            // The three other verdicts are final, so the drafts and the counts are settled before
            // the outcome is handed back.
            if (written.verdict != Verdict::Unconfirmed) {
                settle_write(std::move(settle), written.verdict == Verdict::Written);
                return outcome;
            }
            // Unconfirmed: the person is told now, and again once the daemon says whether the
            // save landed after all (a hung daemon that wakes does the write it took in).
            ui::Executor* executor = settle.executor;
            // A separate piece of work, so the unconfirmed outcome below returns at once while
            // this one waits. It takes copies of the path and bytes because the outcome leaves
            // with the return.
            executor->background([port, scope, path, bytes, settle = std::move(settle), weak,
                                  this, store_id, executor]() mutable {
                const bool landed =
                    runtime::await_late_write(port, scope, path, bytes, kLateSaveWatch, {});
                // Settled either way, and only now: until the watch ends the save still counts as
                // in flight and its draft keeps the unfinished mark.
                settle_write(std::move(settle), landed);
                if (!landed) return;
                // The callback is bound to no window, so it tests `weak` on the UI thread before
                // it uses `this`.
                executor->on_ui(nullptr, [weak, this, path, bytes, store_id] {
                    if (weak) told_late(store_id, path, bytes);
                });
            });
            return outcome;
        },
        [this, store_id, args](Outcome outcome) {
            apply_outcome(store_id, std::move(outcome), args);
        });
}

namespace {

// Where the unsaved text of one file the page opened is kept while another is open.
DraftPage file_draft(const DraftPage& page, std::string_view path) {
    // The file's path is added after a line break, giving each file its own draft beside the
    // page's: page "notes" with "/n/a.md" is kept under "notes", a line break, then "/n/a.md".
    return {page.app, page.page + "\n" + std::string(path)};
}

}  // namespace

// Before another file is opened into the page's fields: their unsaved text becomes the draft of
// the file they hold. A new file not saved yet has no name to keep it under, so it is not
// replaced; false then, and the person is told.
bool FileSteps::keep_draft_of_editing(VopRuntimeStore& store, const FileStep& step) {
    const std::optional<DraftPage> page = reach_.draft_page();
    // Nothing needs setting aside when the step does not say what is open, when no drafts are
    // kept, or when the same file is being opened again.
    if (!step.editing || !page || *step.editing == step.path) return true;
    DraftBook& book = drafts();
    // A copy, because the book is written to below while these fields are walked.
    const std::map<std::string, std::string> unsaved = book.page(*page).fields;
    if (unsaved.empty()) return true;
    const std::string locale = store.page_session().locale();
    // Empty, as opposed to not given, means a new file without a name. The read is stopped rather
    // than letting it replace text that has no file to be kept for.
    if (step.editing->empty()) {
        store.show_toast(SaveTexts::new_file_first(locale, file_name_of(step.path)), "info");
        reach_.timers.schedule_toast_expiry();
        reach_.redraw();
        return false;
    }
    const DraftPage kept = file_draft(*page, *step.editing);
    // The text is added under the file's key while the page's own draft stays where it is, so a
    // read that then fails has taken nothing away.
    for (const auto& [field, text] : unsaved) book.typed(kept, field, text);
    store.show_toast(SaveTexts::kept_for(locale, file_name_of(*step.editing)), "info");
    reach_.timers.schedule_toast_expiry();
    return true;
}

// After a file was opened into the fields: the unsaved text kept for it goes back in.
void FileSteps::bring_back_draft(VopRuntimeStore& store, const FileStep& step) {
    const std::optional<DraftPage> page = reach_.draft_page();
    if (!step.editing || !page) return;
    DraftBook& book = drafts();
    const DraftPage kept = file_draft(*page, step.path);
    // A copy again: both loops' worth of changes below go into the same book.
    const std::map<std::string, std::string> back = book.page(kept).fields;
    if (back.empty()) return;
    for (const auto& [field, text] : back) {
        store.node_states().apply_state_write(field, "value", text);
        // From here on the text is the page's draft once more, as if it had just been typed there.
        book.typed(*page, field, text);
    }
    // Comes after the text is back under the page's key, so at each moment the book holds it under
    // at least one of the two.
    book.saved(kept, back);
    store.show_toast(SaveTexts::back_for(store.page_session().locale(), file_name_of(step.path)),
                     "info");
}

// The pointer leads into pending_ and is good only until that list changes; callers use it at once
// and do not keep it.
PendingSave* FileSteps::pending(std::uint64_t save_id) {
    auto it = std::ranges::find(pending_, save_id, &PendingSave::id);
    return it == pending_.end() ? nullptr : &*it;
}

// Entries are added in the order saves start, so the first match is the oldest one still waited
// for. A save that answers before kSavingLineAfter is gone from the list by then and shows no
// line.
const PendingSave* FileSteps::saving_shown(std::uint64_t store_id) const {
    const auto now = std::chrono::steady_clock::now();
    for (const PendingSave& save : pending_)
        if (save.store_id == store_id && !save.let_go && now - save.started >= kSavingLineAfter)
            return &save;
    return nullptr;
}

// Stops the waiting, not the write. The entry stays in pending_ with its flag, which hides the
// saving line and makes apply_outcome() say the file was saved after all if it lands.
void FileSteps::let_go(std::uint64_t save_id) {
    PendingSave* save = pending(save_id);
    // The save may have ended just before the press, or been let go already; both are ignored, so
    // the toast is shown once.
    if (!save || save->let_go) return;
    save->let_go = true;
    if (VopRuntimeStore* store = reach_.stores.by_id(save->store_id)) {
        store->show_toast(SaveTexts::let_go(store->page_session().locale(), save->name), "info");
        reach_.timers.schedule_toast_expiry_in(save->store_id);
    }
    reach_.redraw();
}

// Goes on with the save the question was asked for, as a new save with its own id and draft mark.
void FileSteps::answer(SaveAnswer answer) {
    if (!question_) return;
    SaveQuestion asked = std::move(*question_);
    // Cleared before anything is started, so a second press finds no question and cannot start the
    // save twice.
    question_.reset();
    reach_.redraw();
    // Nothing has been written at this point, so stopping needs no undoing. A window that has
    // moved to another page drops the answer too.
    if (answer == SaveAnswer::Cancel || reach_.stores.shown_id() != asked.store_id) return;
    using Kind = runtime::WriteGuard::Kind;
    // Replace is bound to the version the person was asked about. If the file changes again before
    // the write, it conflicts once more and a new question follows. For a file found gone, the
    // write lands only while it is still absent.
    if (answer == SaveAnswer::Replace)
        asked.step.guard = asked.held_version ? runtime::WriteGuard{Kind::Version, *asked.held_version}
                                              : runtime::WriteGuard{Kind::Absent, {}};
    else
        asked.step.beside = true;
    start_write(std::move(asked.step), std::move(asked.args));
}

// Asks whether a save left untold by an earlier visit did land, by reading the file and comparing
// its version with the one noted when the save began.
void FileSteps::check_unfinished(FieldDrafts::UnfinishedSave save, std::function<void()> landed) {
    if (!reach_.stores.shown()) return;
    // Copied, because `save` itself moves into the completion below.
    std::string path = save.path;
    run_in_background(
        &reach_.page,
        [port = reach_.page.daemon_port(), scope = reach_.stores.shown()->rpc_scope(),
         path = std::move(path)]() -> std::optional<std::string> {
            auto value = runtime::fetch_hox_read_value(port, scope, path);
            if (!value || !value->is_string()) return std::nullopt;
            return value->as_string();
        },
        [this, save = std::move(save), landed = std::move(landed),
         store_id = *reach_.stores.shown_id()](std::optional<std::string> held) {
            // An unreadable file or other content proves nothing about the save, so the drafts and
            // the notice stay as they are.
            if (!held || runtime::file_version(*held) != save.version) return;
            // What the fields hold of the saved file (its text, its name) is saved, not a draft.
            const core::JsonObject result = file_result(save.path, *held);
            DraftBook& book = drafts();
            std::map<std::string, std::string> saved;
            // A field counts as saved when its text equals the file's content or its name without
            // extension. If "/n/plan.md" holds "abc", fields with "abc" and "plan" are let go,
            // while one with "abcd" stays a draft.
            for (const auto& [field, text] : book.page(save.page).fields)
                for (std::string_view key : {"content", "stem"})
                    if (const auto* v = result.find(key); v && v->is_string() && v->as_string() == text)
                        saved.emplace(field, text);
            // Done after the loop, which is still reading the book's own fields.
            book.saved(save.page, saved);
            // The file now holds this window's text, so a later save that conflicts with this
            // version goes through without a question.
            own_versions_[save.path].push_back(save.version);
            // Called whether or not the store is still there; only the toast below depends on
            // that.
            landed();
            if (VopRuntimeStore* store = reach_.stores.by_id(store_id)) {
                store->show_toast(SaveTexts::saved_after_all(store->page_session().locale(), save.name),
                                  "success");
                reach_.timers.schedule_toast_expiry_in(store_id);
            }
            reach_.redraw();
        });
}

// The second word on a save already reported as unconfirmed. It tells and refetches but does not
// run the step's result steps.
void FileSteps::told_late(std::uint64_t store_id, const std::string& path,
                          const std::string& content) {
    // Noted before the store is looked up: the version is this window's own even if the page that
    // saved it has gone, and the next save to this path needs to know it.
    own_versions_[path].push_back(runtime::file_version(content));
    VopRuntimeStore* store = reach_.stores.by_id(store_id);
    if (!store) return;
    store->show_toast(SaveTexts::saved_after_all(store->page_session().locale(), file_name_of(path)),
                      "success");
    if (auto keys = store->invalidate_explorer_write_caches(path); !keys.empty())
        reach_.fetches.fetch_hox_paths_in(*store, store_id, std::move(keys));
    reach_.timers.schedule_toast_expiry_in(store_id);
    reach_.redraw();
}

// Where each read and write ends, on the UI thread. A conflict becomes a question, a failure a
// toast, and a success runs the result steps, refetches and, for a save, tells it.
void FileSteps::apply_outcome(std::uint64_t store_id, Outcome outcome, core::JsonObject args) {
    using Verdict = runtime::ConfirmedWrite::Verdict;
    const bool write = outcome.step.kind == FileStep::Kind::Write;
    bool let_go = false;
    if (write) {
        // The flag is read before the next line removes the entry that holds it.
        if (PendingSave* save = pending(outcome.save_id)) let_go = save->let_go;
        // Removed before the store is looked up, so a save whose page has gone does not stay
        // pending.
        std::erase_if(pending_, [&](const PendingSave& s) { return s.id == outcome.save_id; });
    }
    VopRuntimeStore* store = reach_.stores.by_id(store_id);
    if (!store) return;
    FileStep& step = outcome.step;
    const std::string name = file_name_of(step.path);
    const std::string locale = store->page_session().locale();
    if (write && outcome.verdict == Verdict::Conflict) {
        // Nothing was written: the person says whether to replace the file, keep both or stop.
        using Why = SaveQuestion::Why;
        // The guard tells what was expected. If no file was to be there, one exists; if a version
        // was expected, the file either holds another version or, with none reported, was deleted.
        const Why why = step.guard.kind == runtime::WriteGuard::Kind::Absent ? Why::Exists
                        : outcome.held_version                              ? Why::Changed
                                                                            : Why::Gone;
        // The whole step and its arguments are kept, so answer() can repeat the save without the
        // page. Only one question is held at a time, and a newer conflict takes its place.
        question_ = SaveQuestion{store_id, std::move(step), std::move(args), why,
                                 std::move(outcome.held_version)};
    } else if (!outcome.answer) {
        // The page keeps what it holds (a text being written stays in its field), so trying
        // again loses nothing.
        const std::uint16_t port = reach_.page.daemon_port();
        if (write && outcome.verdict == Verdict::Unconfirmed) {
            store->show_toast(SaveTexts::unconfirmed(locale, name), "error", outcome.answer.error());
        } else {
            // Reads and writes share this path; only the act named in the message differs.
            const auto plain = runtime::plain_fault(write ? runtime::FailedAct::Save
                                                          : runtime::FailedAct::Open,
                                                    name, outcome.answer.error(), locale, port);
            store->show_toast(plain.text, "error", plain.detail);
        }
    } else {
        // Makes the text just written known as this window's own, which is what lets a quick
        // second save with the older version through.
        if (write) own_versions_[step.path].push_back(runtime::file_version(step.content));
        // A save gives its steps the text that was sent, without reading it back; a read gives the
        // text that came.
        args.insert_or_assign(std::string(core::scope_key::kResult),
                              file_result(step.path, write ? step.content : *outcome.answer));
        // The result steps run first and after_success second, with the same result in scope, so
        // the latter sees the state the former left. Each returns paths to fetch, and one wanted
        // by both is fetched once.
        std::vector<std::string> keys = store->dispatch_events(step.result_steps, args);
        for (auto& key : store->dispatch_events(step.after_success, args))
            runtime::append_unique(keys, std::move(key));
        if (!write) bring_back_draft(*store, step);
        if (write) {
            // Having been let go outweighs "Keep both": someone told that the waiting stopped
            // hears that the save landed after all.
            store->show_toast(let_go        ? SaveTexts::saved_after_all(locale, name)
                              : step.beside ? SaveTexts::saved_as(locale, name)
                                            : SaveTexts::saved(locale, name),
                              "success");
            for (auto& key : store->invalidate_explorer_write_caches(step.path))
                runtime::append_unique(keys, std::move(key));
        }
        if (!keys.empty()) reach_.fetches.fetch_hox_paths_in(*store, store_id, std::move(keys));
    }
    // Asked of the store because not each branch shows a toast: a conflict shows none, while
    // result steps may have shown their own.
    if (store->page_chrome().toast()) reach_.timers.schedule_toast_expiry_in(store_id);
    reach_.redraw();
}

}  // namespace page_window
