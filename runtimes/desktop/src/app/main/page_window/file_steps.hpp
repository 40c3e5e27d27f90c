#pragma once

// Steps that read or write one file of the file service: "read-file" hands a file's text to its
// `applyResult` steps as `$result`, "write-file" writes a text there. Pages name the file by
// `folder` and `name` (an `extension` is added unless the name has it), or by `path`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/field_drafts.hpp"
#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "net/hox/hox_writes.hpp"

class VopRuntimeStore;

namespace page_window {

struct FileStep {
    enum class Kind { Read, Write };
    Kind kind = Kind::Read;
    std::string path;
    std::string content;
    // What the write may replace. A step that names the file it opened (`openedPath`, and the
    // `openedVersion` its read gave) replaces only that file as it was read, and any other file
    // only where none is; a step naming none replaces whatever is there.
    runtime::WriteGuard guard;
    // "Keep both": saved under the first free name beside the file instead.
    bool beside = false;
    // A read naming the file the page's fields hold now (`openedPath`, empty for a new file):
    // their unsaved text is kept as that file's draft and comes back when it is opened again.
    std::optional<std::string> editing;
    std::vector<VopEventStep> result_steps;
    std::vector<VopEventStep> after_success;
};

// The file steps among the steps, in order, whose `when` holds, with their arguments resolved
// against the store as an exec step's are; a step whose file cannot be named safely gives the
// message a person sees instead.
std::vector<std::expected<FileStep, std::string>> plan_file_steps(
    const VopRuntimeStore& store, const std::vector<VopEventStep>& steps,
    const core::JsonObject& args);

// `$result` of a read or a write: the path, the file's name with and without its extension, its
// text and its version.
core::JsonObject file_result(const std::string& path, std::string content);

// The last segment of a path, for toasts.
std::string file_name_of(std::string_view path);

class PageFetches;
class WindowTimers;

// A window's saves whose outcome is not back yet, and whether a close waits for them. Each save
// in flight holds it weakly and counts itself off once its outcome is known, if the window is
// still there.
struct SavesInFlight {
    int count = 0;
    bool closing = false;
};

// How long a save may go unanswered before its window says it saves and offers Cancel.
inline constexpr std::chrono::milliseconds kSavingLineAfter{400};
// How long an unconfirmed save is watched for landing after all.
inline constexpr std::chrono::minutes kLateSaveWatch{10};

// A save on its way, as its window shows it: the file, and whether the person let it go.
struct PendingSave {
    std::uint64_t id = 0;
    std::uint64_t store_id = 0;
    std::string name;
    std::chrono::steady_clock::time_point started{};
    bool let_go = false;
};

// A save the daemon refused because the file is not what it may replace: the window asks what to
// do (Replace, Keep both, Cancel) and the step waits for the answer.
struct SaveQuestion {
    enum class Why { Exists, Changed, Gone };
    std::uint64_t store_id = 0;
    FileStep step;
    core::JsonObject args;
    Why why = Why::Exists;
    std::optional<std::string> held_version;
};
enum class SaveAnswer { Replace, KeepBoth, Cancel };

// The words of a save's outcomes and questions, in the page's language.
struct SaveTexts {
    static std::string saved(std::string_view locale, std::string_view name);
    static std::string saved_as(std::string_view locale, std::string_view name);
    static std::string saving(std::string_view locale, std::string_view name);
    static std::string cancel(std::string_view locale);
    static std::string let_go(std::string_view locale, std::string_view name);
    static std::string unconfirmed(std::string_view locale, std::string_view name);
    static std::string saved_after_all(std::string_view locale, std::string_view name);
    static std::string question(std::string_view locale, SaveQuestion::Why why, std::string_view name);
    static std::string replace(std::string_view locale);
    static std::string keep_both(std::string_view locale);
    static std::string kept_for(std::string_view locale, std::string_view name);
    static std::string back_for(std::string_view locale, std::string_view name);
    static std::string new_file_first(std::string_view locale, std::string_view name);
};

// What the file steps reach of their window, handed at their construction.
struct FileStepsReach {
    // The background work's context and the daemon it asks.
    PageObject& page;
    StoreReach stores;
    PageFetches& fetches;
    WindowTimers& timers;
    // The page whose drafts a save settles; none while drafts are kept nowhere.
    std::function<std::optional<DraftPage>()> draft_page;
    std::function<void()> redraw;
};

// A page window's part that runs "read-file" and "write-file" steps and lands their outcomes in
// the store they were started for.
class FileSteps {
public:
    explicit FileSteps(FileStepsReach reach) : reach_(std::move(reach)) {}
    FileSteps(const FileSteps&) = delete;
    FileSteps& operator=(const FileSteps&) = delete;

    void run(std::vector<std::expected<FileStep, std::string>> steps, core::JsonObject args);
    SavesInFlight& saves() { return *saves_; }
    const SavesInFlight& saves() const { return *saves_; }

    // The save of the store the window shows that it says it waits for: the oldest unanswered
    // for `kSavingLineAfter` that the person has not let go.
    const PendingSave* saving_shown(std::uint64_t store_id) const;
    // Cancel on the saving line: the window stops waiting; a save that lands later is told.
    void let_go(std::uint64_t save_id);
    // The question a refused save waits on, if any, and its answer.
    const std::optional<SaveQuestion>& question() const { return question_; }
    void answer(SaveAnswer answer);
    // A save its page's last visit did not see end: when the file holds the text it sent, it
    // landed after all, so the drafts holding what it saved are taken, `landed` runs and the
    // person is told.
    void check_unfinished(FieldDrafts::UnfinishedSave save, std::function<void()> landed);

private:
    struct Outcome;
    void start_write(FileStep step, core::JsonObject args);
    void apply_outcome(std::uint64_t store_id, Outcome outcome, core::JsonObject args);
    void told_late(std::uint64_t store_id, const std::string& path, const std::string& content);
    PendingSave* pending(std::uint64_t save_id);
    bool keep_draft_of_editing(VopRuntimeStore& store, const FileStep& step);
    void bring_back_draft(VopRuntimeStore& store, const FileStep& step);

    FileStepsReach reach_;
    std::shared_ptr<SavesInFlight> saves_ = std::make_shared<SavesInFlight>();
    std::vector<PendingSave> pending_;
    std::uint64_t next_save_ = 0;
    std::optional<SaveQuestion> question_;
    // The versions this window's own saves gave each file: a later save over one of them replaces
    // the person's own text, not another's, so it is not asked about.
    std::map<std::string, std::vector<std::string>> own_versions_;
};

}  // namespace page_window
