// "read-file" and "write-file" steps: which file each names, then the call on the background
// executor and its outcome (the result steps, a toast, the lists that show the file refetched).

#include "main/page_window/file_steps.hpp"

#include "hox/hox_calls.hpp"
#include "hox/hox_writes.hpp"
#include "main/page_window/background.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "vop_engine/runtime/hox_paths.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace page_window {

namespace {

// A string comes back as it is and a number as its JSON text, so a page may name a file by a
// numeric value. A missing key, null, a boolean, an array and an object all give the empty string,
// which callers cannot tell from an argument that was given empty.
std::string text_arg(const core::JsonObject& args, std::string_view key) {
    const core::JsonValue* value = args.find(key);
    if (!value) return {};
    if (value->is_string()) return value->as_string();
    if (value->is_number()) return value->to_string();
    return {};
}

// The file a step names: a safe `path`, or an explorer name inside a safe `folder`.
std::expected<std::string, std::string> named_file(const core::JsonObject& args) {
    // The presence of the key decides, not its value: once `path` is there, `folder`, `name` and
    // `extension` are not looked at.
    if (args.contains("path")) {
        std::string path = text_arg(args, "path");
        // A trailing slash names a folder, so it is refused here even when the path is otherwise
        // allowed.
        if (!runtime::is_safe_hox_path(path) || path.ends_with('/'))
            return std::unexpected("Cannot open this file: its path is not allowed");
        return path;
    }
    const std::string folder = text_arg(args, "folder");
    // Trimmed before the empty check, so a name of nothing but spaces is answered with the request
    // for a name.
    std::string name(runtime::trim_unicode_whitespace(text_arg(args, "name")));
    if (name.empty()) return std::unexpected("Give the file a name first");
    const std::string extension = text_arg(args, "extension");
    // The comparison ignores ASCII case: with the extension ".md", "Notes.MD" stays as typed and
    // "notes" becomes "notes.md". The extension is appended as given, so it has to bring its own
    // dot.
    if (!extension.empty() && !runtime::ascii_lower(name).ends_with(runtime::ascii_lower(extension)))
        name += extension;
    // Checked only now because the extension comes from the page as well: the name that is tested
    // must be the complete one that ends up in the path.
    if (!runtime::is_valid_explorer_name(name))
        return std::unexpected("The name '" + name + "' cannot be a file name");
    if (!runtime::is_safe_hox_path(folder))
        return std::unexpected("Cannot save here: the folder is not allowed");
    auto path = runtime::build_confined_explorer_target(folder, name, std::nullopt);
    if (!path) return std::unexpected("Cannot save here: the folder is not allowed");
    return std::move(*path);
}

// An absent value and one that does not parse as an event binding both give no steps, so neither
// stops the file call itself.
std::vector<VopEventStep> steps_of(const std::optional<core::JsonValue>& value) {
    if (!value) return {};
    auto binding = VopEventBinding::deserialize(*value);
    return binding ? binding->steps() : std::vector<VopEventStep>{};
}

}  // namespace

// Trailing slashes go first, so "docs/a/" gives "a". Without a slash rfind returns npos, and npos
// + 1 wraps to 0, which keeps the whole text.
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
    // Only the last dot splits: "a.tar.gz" has the stem "a.tar". A name with no dot, or whose only
    // dot comes first, as in ".env", is its own stem.
    result.insert_or_assign("stem", dot == 0 || dot == std::string::npos ? name : name.substr(0, dot));
    result.insert_or_assign("content", std::move(content));
    return result;
}

// Planning touches no file. A step of another kind, or one whose `when` fails, leaves no entry,
// while a refused step leaves its message in its place, so run_file_steps can show it between the
// others.
std::vector<std::expected<FileStep, std::string>> plan_file_steps(
    const VopRuntimeStore& store, const std::vector<VopEventStep>& steps,
    const core::JsonObject& args) {
    std::vector<std::expected<FileStep, std::string>> out;
    for (const VopEventStep& step : steps) {
        if (step.action != "read-file" && step.action != "write-file") continue;
        // Conditions and arguments are read from the store as it is at this moment. The caller
        // therefore plans before it dispatches steps that may change the store.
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
        // A number is written as its text, and a write without `content` carries an empty text.
        if (file.kind == FileStep::Kind::Write) file.content = text_arg(values, "content");
        // Parsed now, so that the step holds all it needs by value and can travel to the
        // background and back.
        file.result_steps = steps_of(step.apply_result);
        file.after_success = steps_of(step.after_success);
        out.push_back(std::move(file));
    }
    return out;
}

}  // namespace page_window

namespace page_window {
namespace {

// What one file call came back with.
struct FileOutcome {
    // The step rides along with its answer, which gives the finishing callback the path, the kind
    // and the follow-up steps.
    FileStep step;
    // A read answers with the file's text and a write with an empty string; the error is the
    // reason put behind the file name in the toast.
    std::expected<std::string, std::string> answer;
};

void toast(VopRuntimeStore& store, std::string text, std::string intent) {
    store.show_toast(std::move(text), std::move(intent));
}

}  // namespace
}  // namespace page_window

// Starts one background call per planned step, and nothing in the loop waits for an earlier call,
// so steps must not count on one another's result. The outcomes are handled in apply_file_outcome.
void NativeVopIrWindow::run_file_steps(
    std::vector<std::expected<page_window::FileStep, std::string>> steps, core::JsonObject args) {
    if (!store_) return;
    VopRuntimeStore& store = *store_.store;
    for (auto& planned : steps) {
        if (!planned) {
            // A refused step only shows its message; the steps after it still run.
            page_window::toast(store, planned.error(), "error");
            schedule_toast_expiry();
            continue;
        }
        // The work captures copies of the port and the scope and leaves the store alone. The
        // completion carries the store's id instead of a reference, because the store may be gone
        // by the time the call ends.
        page_window::run_in_background(
            this,
            [step = std::move(*planned), port = daemon_port_, scope = store.rpc_scope()]() mutable {
                // Starts out as a success with an empty text, which is what a write that went
                // through leaves in place.
                page_window::FileOutcome outcome{std::move(step), std::string()};
                const std::string& path = outcome.step.path;
                if (outcome.step.kind == page_window::FileStep::Kind::Write) {
                    auto written = runtime::write_single_entry_via_rpc(port, scope, path,
                                                                       outcome.step.content);
                    if (!written) outcome.answer = std::unexpected(written.error());
                } else if (auto value = runtime::fetch_hox_read_value(port, scope, path);
                           value && value->is_string()) {
                    outcome.answer = value->as_string();
                } else {
                    // Both a failed fetch and an answer that is not a string end here.
                    outcome.answer = std::unexpected(std::string("it could not be read"));
                }
                return outcome;
            },
            [this, store_id = store_.id, args](page_window::FileOutcome outcome) {
                apply_file_outcome(store_id, std::move(outcome.step), std::move(outcome.answer),
                                   args);
            });
    }
}

// The store is looked up again by its id; if it no longer exists, the outcome is dropped without
// steps or toast, even though a write may have reached the file.
void NativeVopIrWindow::apply_file_outcome(std::uint64_t store_id, page_window::FileStep step,
                                           std::expected<std::string, std::string> answer,
                                           core::JsonObject args) {
    VopRuntimeStore* store = store_by_id(store_id);
    if (!store) return;
    const std::string name = page_window::file_name_of(step.path);
    const bool write = step.kind == page_window::FileStep::Kind::Write;
    if (!answer) {
        // The page keeps what it holds (a text being written stays in its field), so trying
        // again loses nothing.
        page_window::toast(*store,
                           (write ? "Could not save " : "Could not open ") + name + ": " +
                               answer.error(),
                           "error");
    } else {
        // Put into the arguments before either list of steps runs, so both can use it. For a write
        // the content is the text that was sent, since the answer is empty.
        args.insert_or_assign(
            "__result", page_window::file_result(step.path, write ? step.content : *answer));
        std::vector<std::string> keys = store->dispatch_events(step.result_steps, args);
        // A path that several steps, or the steps and the cache invalidation below, ask for is
        // fetched once.
        for (auto& key : store->dispatch_events(step.after_success, args))
            runtime::append_unique(keys, std::move(key));
        if (write) {
            page_window::toast(*store, "Saved " + name, "success");
            for (auto& key : store->invalidate_explorer_write_caches(step.path))
                runtime::append_unique(keys, std::move(key));
        }
        if (!keys.empty()) fetch_hox_paths_in(*store, store_id, std::move(keys));
    }
    // Asks the store instead of remembering the calls above, so a toast shown by a dispatched step
    // gets its expiry too.
    if (store->toast()) schedule_toast_expiry_in(store_id);
    request_render();
}
