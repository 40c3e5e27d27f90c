// Explorer writes: the new-folder row, new folders and uploads of picked files or a folder.

#include "app/main/page_window/explorer_writes.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/language.hpp"
#include "net/hox/hox_writes.hpp"
#include "app/main/page_window/app_texts.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/open_panel.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "app/main/page_window/timers.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/plain_messages.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/state_keys.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"

namespace page_window {
namespace {

// Turns byte limits into whole MiB for the refusal messages; the division drops any remainder, so
// a limit of 2621440 bytes would read as 2 MiB.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Words an errno value through the standard generic category, so the text does not depend on any
// state beyond the code passed in.
std::string system_error_text(int code) {
    return std::error_code(code, std::generic_category()).message();
}

}  // namespace

// Checks and reads one path at a time, in the order picked. A refusal drops the files already
// gathered, so the caller gets the full selection or an error, and no upload starts from a partial
// set. It blocks on the disk, which is why upload_picked() calls it from background work.
std::expected<std::vector<runtime::UploadFile>, std::string> collect_picked_upload_files(
    const std::vector<std::string>& paths) {
    // The count is refused before any path is touched; a selection of exactly the limit still
    // passes.
    if (paths.size() > runtime::kUploadMaxFiles)
        return std::unexpected("Selection exceeds " + std::to_string(runtime::kUploadMaxFiles) +
                               " files upload limit");
    std::vector<runtime::UploadFile> files;
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        struct stat st {};
        // lstat looks at the link itself, so a symbolic link fails the regular-file test below
        // even when its target is a regular file. With stat it would be followed and uploaded.
        if (::lstat(path.c_str(), &st) != 0)
            return std::unexpected("Cannot inspect " + path + ": " + system_error_text(errno));
        if (!S_ISREG(st.st_mode)) return std::unexpected("Only regular files may be uploaded");
        // Only the last path component is kept. It is empty for a path ending in a slash, which
        // the next test refuses along with names that are not UTF-8.
        const std::string name = std::filesystem::path(path).filename().native();
        if (name.empty() || !runtime::is_valid_utf8(name) || !runtime::is_valid_explorer_name(name))
            return std::unexpected("Invalid filename selected");
        const auto size = std::uint64_t(st.st_size);
        // The size comes from the inspection above, so an oversized file is refused before its
        // bytes are loaded into memory.
        if (size > runtime::kUploadMaxFileBytes)
            return std::unexpected("File '" + name + "' exceeds " +
                                   std::to_string(runtime::kUploadMaxFileBytes / kMiB) +
                                   " MiB upload limit");
        // The sum is tested after each file, so it cannot run far past the limit. If the limit
        // were 10 MiB, files of 6 and 5 MiB would stop at the second, before its bytes are read.
        total += size;
        if (total > runtime::kUploadMaxTotalBytes)
            return std::unexpected("Selection exceeds " +
                                   std::to_string(runtime::kUploadMaxTotalBytes / kMiB) +
                                   " MiB total upload limit");
        std::ifstream in(path, std::ios::binary);
        std::string bytes;
        // A failed open skips the read and leaves the stream failed without end-of-file, which is
        // what the next test reports. An empty file opens well and gives an empty string.
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (!in && !in.eof())
            return std::unexpected("Failed reading '" + name + "': " + system_error_text(errno));
        files.push_back({name, std::move(bytes)});
    }
    return files;
}

// What a write needs of the store, copied on the UI thread.
struct WriteContext {
    std::uint16_t port = 0;
    RpcScope scope;
    // A copy of the daemon session, so background work has no need of the store it came from.
    std::optional<DaemonPageSession> session;
    std::string locale;
    std::string directory;
    // The list node's "root" property; none when the node is not found or does not set it.
    std::optional<std::string> root;

    // The view points into this context's own string, so it may be used only while the context
    // lives. The background calls take it from the copy their closure holds, which outlives the
    // call.
    std::optional<std::string_view> root_view() const {
        return root ? std::optional<std::string_view>(*root) : std::nullopt;
    }
};

namespace {

// Must run on the UI thread because it reads the live store. The values are copied out, so the
// background work goes on with them even if the page changes or its store goes away.
WriteContext write_context(const VopRuntimeStore& store, std::uint16_t port,
                           std::string_view list_id, std::string directory) {
    WriteContext context{port,
                         store.rpc_scope(),
                         store.page_session().daemon_session(),
                         store.page_session().locale(),
                         std::move(directory),
                         std::nullopt};
    // A list that has left the page tree is no error here: the root stays empty and the write goes
    // on without one.
    if (const VopJsonNode* node = store.find_node_by_id(list_id))
        if (auto root = runtime::PropReader(*node, store).raw_text("root"))
            context.root = std::string(*root);
    return context;
}

// A failed write gives the person their folder name back, unless they opened the row again
// meanwhile and are typing another.
void reopen_mkdir_with(VopRuntimeStore& store, const std::string& list_id,
                       const std::string& name) {
    if (store.is_list_mkdir_open(list_id)) return;
    const std::string key = runtime::state_key::list_mkdir_key(list_id);
    store.node_states().apply_state_write(list_id, std::string(runtime::state_key::kMkdirOpen),
                                          true);
    // The text goes into the state and, when there is one, the live editor. submit_mkdir() reads
    // the editor first, so refilling only the state would leave the person's name out of the next
    // try.
    store.node_states().apply_state_write(key, "value", name);
    if (ui::NativeEditorRef editor = store.text_fields().line_input(key)) editor->set_text(name);
}

}  // namespace

// Opens the row empty and puts the cursor in it. The open flag is kept under the list's own id,
// the typed text under a second key derived from it; the three row methods must use the same pair.
void ExplorerWrites::open_mkdir(std::string node_id) {
    if (reach_.peer()) return;
    const std::string key = runtime::state_key::list_mkdir_key(node_id);
    if (!reach_.stores.shown()) {
        reach_.redraw();
        return;
    }
    VopRuntimeStore& store = *reach_.stores.shown();
    // The window's own peer was checked above; this asks the shown page's session, which can have
    // a peer of its own.
    if (store.page_session().peer()) return;
    store.node_states().apply_state_write(node_id, std::string(runtime::state_key::kMkdirOpen),
                                          true);
    // Text left from an earlier opening is cleared here and, below, in the editor if one exists.
    store.node_states().apply_state_write(key, "value", "");
    if (ui::NativeEditorRef editor = store.text_fields().line_input(key)) {
        editor->set_text("");
        editor->focus();
    } else {
        // With no editor for this key yet there is nothing to focus, so the request is left in the
        // store under the same key.
        store.action_states().request_focus(key);
    }
    reach_.redraw();
}

// Closes the row and clears its text in both places it is held. submit_mkdir() also uses it to
// close the row once a name is accepted.
void ExplorerWrites::cancel_mkdir(std::string node_id) {
    const std::string key = runtime::state_key::list_mkdir_key(node_id);
    if (reach_.stores.shown()) {
        VopRuntimeStore& store = *reach_.stores.shown();
        store.node_states().apply_state_write(node_id, std::string(runtime::state_key::kMkdirOpen),
                                              false);
        store.node_states().apply_state_write(key, "value", "");
        if (ui::NativeEditorRef editor = store.text_fields().line_input(key)) editor->set_text("");
    }
    reach_.redraw();
}

// Reads the typed name, checks it, closes the row at once and creates the folder in the
// background. The row does not wait for the daemon: a failure opens it again with the same name.
void ExplorerWrites::submit_mkdir(std::string node_id, std::string dir) {
    if (reach_.peer()) return;
    const std::string key = runtime::state_key::list_mkdir_key(node_id);
    std::string typed;
    if (reach_.stores.shown()) {
        VopRuntimeStore& store = *reach_.stores.shown();
        // The editor's text wins over the stored value; the state is used only when no editor
        // exists for the key. With neither, the name is empty and goes through the same check as
        // any other.
        if (ui::NativeEditorRef editor = store.text_fields().line_input(key)) {
            typed = editor->text();
        } else if (const core::JsonObject* state = store.node_states().own_state(key)) {
            if (const auto* value = state->find("value"); value && value->is_string())
                typed = value->as_string();
        }
    }
    // Outer whitespace is dropped before the check, so " notes " is checked, created and reported
    // as "notes".
    const std::string name(runtime::trim_unicode_whitespace(typed));
    // This returns before cancel_mkdir(), so the row stays open with the refused text still in it
    // to correct.
    if (!runtime::is_valid_explorer_name(name)) {
        if (reach_.stores.shown())
            reach_.stores.shown()->show_toast(
                std::string(app_text("Invalid folder name",
                                     reach_.stores.shown()->page_session().language())),
                "error");
        reach_.timers.schedule_toast_expiry();
        reach_.redraw();
        return;
    }
    if (!reach_.stores.shown() || reach_.stores.shown()->page_session().peer()) return;
    page_window::WriteContext context = page_window::write_context(
        *reach_.stores.shown(), reach_.page.daemon_port(), node_id, std::move(dir));
    cancel_mkdir(node_id);
    // Taken before the context moves into the background work; the completion needs it to refetch
    // the listing.
    const std::string directory = context.directory;
    page_window::run_in_background(
        &reach_.page,
        [context = std::move(context), name] {
            return runtime::write_explorer_mkdir(context.port, context.scope, context.session,
                                                 context.locale, context.directory, name,
                                                 context.root_view());
        },
        [this, node_id, name, directory, locale = context.locale,
         port = context.port](std::expected<std::string, std::string> created) {
            if (created) {
                finish_write(app_format("Created folder '{0}'", core::language_of(locale), {name}),
                             "info", directory);
                return;
            }
            if (reach_.stores.shown())
                page_window::reopen_mkdir_with(*reach_.stores.shown(), node_id, name);
            fail_write(runtime::plain_fault(runtime::FailedAct::CreateFolder, name, created.error(),
                                            locale, port));
        });
}

// `files` chooses between picking files and picking one folder, and must stay the same through the
// panel, the reading and the upload.
void ExplorerWrites::upload_picked(std::string node_id, std::string dir, bool files) {
    if (reach_.peer() || !reach_.stores.shown() || reach_.stores.shown()->page_session().peer())
        return;
    // Built before the panel opens, so the upload goes to the directory and session of the moment
    // it was asked for, even if the window shows another page when the panel answers.
    page_window::WriteContext context = page_window::write_context(
        *reach_.stores.shown(), reach_.page.daemon_port(), node_id, std::move(dir));
    // Turns null when the page object is destroyed, which can happen while the panel is open; the
    // answer tests it before using `this`.
    QPointer<PageObject> weak(&reach_.page);
    page_window::open_panel().ask(
        qobject_cast<QWidget*>(reach_.page.parent()), page_window::OpenPanelRequest{files, files},
        [this, weak, files, context = std::move(context)](page_window::OpenPanelAnswer answer) {
            if (!weak || !answer || answer->empty()) return;
            std::vector<std::string> paths = std::move(*answer);
            // A folder upload takes one folder. The list is known not to be empty here, so this
            // only shortens it.
            if (!files) paths.resize(1);
            const std::string directory = context.directory;
            // A failure names what was picked: the files, or the folder.
            std::vector<std::string> names;
            for (const std::string& path : paths)
                names.push_back(std::filesystem::path(path).filename().string());
            // Worked out before the paths move into the background work, so a failure can still
            // name what was picked.
            const std::string subject = runtime::upload_subject(names, context.locale);
            page_window::run_in_background(
                weak.data(),
                [files, context,
                 paths = std::move(paths)]() -> std::expected<std::size_t, std::string> {
                    // Both branches give the same kind of list under the same three limits; only
                    // the folder branch walks a directory.
                    auto picked =
                        files ? page_window::collect_picked_upload_files(paths)
                              : runtime::collect_folder_upload_files(
                                    paths.front(), runtime::kUploadMaxFiles,
                                    runtime::kUploadMaxFileBytes, runtime::kUploadMaxTotalBytes);
                    // A refusal while reading ends the work before any request is sent.
                    if (!picked) return std::unexpected(picked.error());
                    return runtime::upload_explorer_files(
                        context.port, context.scope, context.session, context.locale,
                        context.directory, context.root_view(), *picked);
                },
                [this, directory, subject, locale = context.locale,
                 port = context.port](std::expected<std::size_t, std::string> sent) {
                    // The daemon call's count fills the toast: 3 files sent read as "3 added".
                    if (sent)
                        finish_write(app_format("{0} added", core::language_of(locale),
                                                {std::to_string(*sent)}),
                                     "info", directory);
                    else
                        fail_write(runtime::plain_fault(runtime::FailedAct::Upload, subject,
                                                        sent.error(), locale, port));
                });
        });
}

// Toast first, then the written directory's caches and their refetch, the expiry, the redraw.
void ExplorerWrites::fail_write(const runtime::PlainMessage& message) {
    // Passes no directory, so a failed write leaves the cached listings alone and fetches nothing.
    finish_write(message.text, "error", std::nullopt, message.detail);
}

// The common end of every write, run on the UI thread. The store is looked up again because the
// page may have changed while the write ran; with none shown, only the expiry and the redraw
// happen.
void ExplorerWrites::finish_write(std::string message, std::string intent,
                                  std::optional<std::string> written_dir, std::string detail) {
    if (reach_.stores.shown()) {
        reach_.stores.shown()->show_toast(std::move(message), std::move(intent), std::move(detail));
        if (written_dir) {
            // Dropping the caches returns the keys that were dropped, and these are what is
            // fetched again, so an open listing shows the new entry.
            std::vector<std::string> keys =
                reach_.stores.shown()->invalidate_explorer_write_caches(*written_dir);
            if (!keys.empty()) reach_.fetches.fetch_hox_paths(std::move(keys));
        }
    }
    reach_.timers.schedule_toast_expiry();
    reach_.redraw();
}

}  // namespace page_window
