#pragma once

// Steps that read or write one file of the file service: "read-file" hands a file's text to its
// `applyResult` steps as `$result`, "write-file" writes a text there. Pages name the file by
// `folder` and `name` (an `extension` is added unless the name has it), or by `path`.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "core/json.hpp"
#include "core/vop_event.hpp"

class VopRuntimeStore;

namespace page_window {

struct FileStep {
    enum class Kind { Read, Write };
    Kind kind = Kind::Read;
    std::string path;
    std::string content;
    std::vector<VopEventStep> result_steps;
    std::vector<VopEventStep> after_success;
};

// The file steps among the steps, in order, whose `when` holds, with their arguments resolved
// against the store as an exec step's are; a step whose file cannot be named safely gives the
// message a person sees instead.
std::vector<std::expected<FileStep, std::string>> plan_file_steps(
    const VopRuntimeStore& store, const std::vector<VopEventStep>& steps,
    const core::JsonObject& args);

// `$result` of a read: the path, the file's name with and without its extension, its text.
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

private:
    void apply_outcome(std::uint64_t store_id, FileStep step,
                       std::expected<std::string, std::string> answer, bool unconfirmed,
                       core::JsonObject args);

    FileStepsReach reach_;
    std::shared_ptr<SavesInFlight> saves_ = std::make_shared<SavesInFlight>();
};

}  // namespace page_window
