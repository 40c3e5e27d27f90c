// "read-file" and "write-file" steps: which file each names, then the call on the background
// executor and its outcome (the result steps, a toast, the lists that show the file refetched).

#include "app/main/page_window/file_steps.hpp"

#include "net/hox/hox_calls.hpp"
#include "net/hox/hox_writes.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/timers.hpp"
#include "core/expr.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace page_window {

namespace {

std::string text_arg(const core::JsonObject& args, std::string_view key) {
    const core::JsonValue* value = args.find(key);
    if (!value) return {};
    if (value->is_string()) return value->as_string();
    if (value->is_number()) return value->to_string();
    return {};
}

// The file a step names: a safe `path`, or an explorer name inside a safe `folder`.
std::expected<std::string, std::string> named_file(const core::JsonObject& args) {
    if (args.contains("path")) {
        std::string path = text_arg(args, "path");
        if (!runtime::is_safe_hox_path(path) || path.ends_with('/'))
            return std::unexpected("Cannot open this file: its path is not allowed");
        return path;
    }
    const std::string folder = text_arg(args, "folder");
    std::string name(runtime::trim_unicode_whitespace(text_arg(args, "name")));
    if (name.empty()) return std::unexpected("Give the file a name first");
    const std::string extension = text_arg(args, "extension");
    if (!extension.empty() &&
        !runtime::ascii_lower(name).ends_with(runtime::ascii_lower(extension)))
        name += extension;
    if (!runtime::is_valid_explorer_name(name))
        return std::unexpected("The name '" + name + "' cannot be a file name");
    if (!runtime::is_safe_hox_path(folder))
        return std::unexpected("Cannot save here: the folder is not allowed");
    auto path = runtime::build_confined_explorer_target(folder, name, std::nullopt);
    if (!path) return std::unexpected("Cannot save here: the folder is not allowed");
    return std::move(*path);
}

std::vector<VopEventStep> steps_of(const std::optional<core::JsonValue>& value) {
    if (!value) return {};
    auto binding = VopEventBinding::deserialize(*value);
    return binding ? binding->steps() : std::vector<VopEventStep>{};
}

}  // namespace

std::string file_name_of(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    return std::string(path.substr(path.rfind('/') + 1));
}

core::JsonObject file_result(const std::string& path, std::string content) {
    const std::string name = file_name_of(path);
    const std::size_t dot = name.rfind('.');
    core::JsonObject result;
    result.insert_or_assign("path", path);
    result.insert_or_assign("name", name);
    result.insert_or_assign("stem",
                            dot == 0 || dot == std::string::npos ? name : name.substr(0, dot));
    result.insert_or_assign("content", std::move(content));
    return result;
}

std::vector<std::expected<FileStep, std::string>> plan_file_steps(
    const VopRuntimeStore& store, const std::vector<VopEventStep>& steps,
    const core::JsonObject& args) {
    std::vector<std::expected<FileStep, std::string>> out;
    for (const VopEventStep& step : steps) {
        if (step.action != "read-file" && step.action != "write-file") continue;
        if (!store.step_when_holds(step, args)) continue;
        auto resolved = store.resolve_exec_args(step.args, args);
        if (!resolved || !resolved->is_object()) {
            out.push_back(std::unexpected(std::string("Cannot reach the file")));
            continue;
        }
        const core::JsonObject& values = resolved->as_object();
        auto path = named_file(values);
        if (!path) {
            out.push_back(std::unexpected(path.error()));
            continue;
        }
        FileStep file;
        file.kind = step.action == "read-file" ? FileStep::Kind::Read : FileStep::Kind::Write;
        file.path = std::move(*path);
        if (file.kind == FileStep::Kind::Write) file.content = text_arg(values, "content");
        file.result_steps = steps_of(step.apply_result);
        file.after_success = steps_of(step.after_success);
        out.push_back(std::move(file));
    }
    return out;
}

}  // namespace page_window

namespace page_window {
namespace {

// What one file call came back with; a write whose landing could not be told either way is
// unconfirmed.
struct FileOutcome {
    FileStep step;
    std::expected<std::string, std::string> answer;
    bool unconfirmed = false;
};

// How long a write whose answer never came is read back for before it counts as unconfirmed.
constexpr std::chrono::milliseconds kWriteConfirmWait{3000};

void toast(VopRuntimeStore& store, std::string text, std::string intent) {
    store.show_toast(std::move(text), std::move(intent));
}

}  // namespace

// What a save's end settles beyond its window: the count of saves in flight, and the page's
// drafts (the text sent, by field).
struct Settle {
    std::weak_ptr<SavesInFlight> saves;
    std::optional<DraftPage> page;
    std::map<std::string, std::string> sent;
    ui::Executor* executor = nullptr;
};

// On the UI thread once the save's outcome is known, whatever became of its window.
void settle_write(Settle settle, bool written) {
    settle.executor->on_ui(nullptr, [settle = std::move(settle), written] {
        page_window::end_write();
        const std::shared_ptr<SavesInFlight> saves = settle.saves.lock();
        if (saves) --saves->count;
        if (!settle.page) return;
        DraftBook& book = drafts();
        if (written) {
            book.saved(*settle.page, settle.sent);
        } else if (saves && !saves->closing) {
            // The window says it failed; the text stays in its fields.
            book.set_unfinished_save(*settle.page, {});
        }
        // Untold (the window gone or going), the draft keeps its mark and is told next time.
        book.flush();
    });
}

void FileSteps::run(std::vector<std::expected<FileStep, std::string>> steps,
                    core::JsonObject args) {
    if (!reach_.stores.shown()) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    for (auto& planned : steps) {
        if (!planned) {
            toast(store, planned.error(), "error");
            reach_.timers.schedule_toast_expiry();
            continue;
        }
        // A save is counted until its outcome is back, whether or not its window still is: the
        // drafts it saved are taken only once it landed, and one that ends untold (its window
        // gone) keeps them and says so when the page opens again.
        std::optional<Settle> settle;
        if (planned->kind == FileStep::Kind::Write) {
            settle.emplace(Settle{saves_, reach_.draft_page(), {}, &ui::Executor::current()});
            if (settle->page) {
                DraftBook& book = drafts();
                settle->sent = book.page(*settle->page).fields;
                book.set_unfinished_save(*settle->page, file_name_of(planned->path));
            }
            ++saves_->count;
            begin_write();
        }
        run_in_background(
            &reach_.page,
            [step = std::move(*planned), port = reach_.page.daemon_port(),
             scope = store.rpc_scope(), settle = std::move(settle)]() mutable {
                FileOutcome outcome{std::move(step), std::string(), false};
                const std::string& path = outcome.step.path;
                if (outcome.step.kind == FileStep::Kind::Write) {
                    auto written = runtime::write_single_entry_confirmed(
                        port, scope, path, outcome.step.content, kWriteConfirmWait);
                    using Verdict = runtime::ConfirmedWrite::Verdict;
                    if (written.verdict != Verdict::Written)
                        outcome.answer = std::unexpected(std::move(written.error));
                    outcome.unconfirmed = written.verdict == Verdict::Unconfirmed;
                    if (settle) settle_write(std::move(*settle), outcome.answer.has_value());
                } else if (auto value = runtime::fetch_hox_read_value(port, scope, path);
                           value && value->is_string()) {
                    outcome.answer = value->as_string();
                } else {
                    outcome.answer = std::unexpected(std::string("it could not be read"));
                }
                return outcome;
            },
            [this, store_id = *reach_.stores.shown_id(), args](FileOutcome outcome) {
                apply_outcome(store_id, std::move(outcome.step), std::move(outcome.answer),
                              outcome.unconfirmed, args);
            });
    }
}

void FileSteps::apply_outcome(std::uint64_t store_id, FileStep step,
                              std::expected<std::string, std::string> answer, bool unconfirmed,
                              core::JsonObject args) {
    VopRuntimeStore* store = reach_.stores.by_id(store_id);
    if (!store) return;
    const std::string name = file_name_of(step.path);
    const bool write = step.kind == FileStep::Kind::Write;
    if (!answer) {
        // The page keeps what it holds (a text being written stays in its field), so trying
        // again loses nothing.
        const char* what = !write        ? "Could not open "
                           : unconfirmed ? "Could not confirm the save of "
                                         : "Could not save ";
        toast(*store, what + name + ": " + answer.error(), "error");
    } else {
        args.insert_or_assign(std::string(core::scope_key::kResult),
                              file_result(step.path, write ? step.content : *answer));
        std::vector<std::string> keys = store->dispatch_events(step.result_steps, args);
        for (auto& key : store->dispatch_events(step.after_success, args))
            runtime::append_unique(keys, std::move(key));
        if (write) {
            toast(*store, "Saved " + name, "success");
            for (auto& key : store->invalidate_explorer_write_caches(step.path))
                runtime::append_unique(keys, std::move(key));
        }
        if (!keys.empty()) reach_.fetches.fetch_hox_paths_in(*store, store_id, std::move(keys));
    }
    if (store->page_chrome().toast()) reach_.timers.schedule_toast_expiry_in(store_id);
    reach_.redraw();
}

}  // namespace page_window
