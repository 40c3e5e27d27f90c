// Explorer writes from a page window against the development daemon: the new-folder row and its
// folders, uploads of picked files and folders under the limits, and the toasts they leave.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <fstream>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/explorer_writes.hpp"
#include "app/main/page_window/scripted_open_panel.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"

namespace page_window_tests {
namespace {

// Runs the explorer's writes by calling the window's own upload and new-folder methods, with a
// scripted panel standing in for the file dialog. A call leaves work on the executor, run_pending
// carries it out, and the outcome is then read in three places: the toast, the files under the
// daemon's root and the cached listing. The page holds two lists for this: "files" shows "/up",
// while "bare" has no folder at all, for the case where a new folder has nowhere to go.
constexpr const char* kExplorerPage = R"({"id":"home","type":"view","children":[
    {"id":"files","type":"hox-list","props":{"src":"/up","root":"/up"}},
    {"id":"bare","type":"hox-list","props":{}}]})";

// Gives each test an empty "/up" on the daemon, a page that lists it and a panel that answers from
// a script. The page is written in SetUp, so a test only has to open a window.
class ExplorerWrites : public DaemonSuite {
protected:
    // Tests fill answers before they start an upload, and read from requests what the window asked
    // the panel for.
    ScriptedPanel panel;
    test_support::TempDir picks;

    void SetUp() override {
        DaemonSuite::SetUp();
        page_window::install_open_panel(&panel);
        // Recreated empty, so the listing succeeds with no entries and a later check for an empty
        // folder speaks only of this test's writes.
        fs::remove_all(daemon->root() / "up");
        fs::create_directories(daemon->root() / "up");
        write_app({{"home", kExplorerPage}});
    }
    void TearDown() override {
        // The installed pointer refers to a member of this fixture, so it must be withdrawn before
        // the fixture is destroyed.
        page_window::install_open_panel(nullptr);
        DaemonSuite::TearDown();
    }
    fs::path served(const std::string& rel) const { return daemon->root() / "up" / rel; }
    // Creates a file of exactly the given size along with its parent folders. The temporary stream
    // closes at the end of its statement, so the bytes are on disk before the path is returned.
    std::string pick(const std::string& rel, std::size_t size, char fill = 'x') {
        fs::path path = picks.path() / rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, fill);
        return path.string();
    }
    // Nothing when no toast is shown, otherwise the text with its intent in brackets, so one
    // comparison covers both.
    static std::optional<std::string> toast(const NativeVopIrWindow& window) {
        const auto& t = window.store()->page_chrome().toast();
        return t ? std::optional(t->text + " (" + t->intent + ")") : std::nullopt;
    }
};

TEST_F(ExplorerWrites, UploadsOfPickedFilesKeepToTheLimits) {
    constexpr std::size_t kMiB = 1024 * 1024;
    // Sizes sit on the edges of the limits: one file at 32 MiB, one a byte above, and two halves
    // that reach 32 MiB together, so that adding the 1-byte file breaks only the total.
    const std::string exact = pick("exact.bin", 32 * kMiB);
    const std::string over = pick("over.bin", 32 * kMiB + 1);
    const std::string half_a = pick("half-a.bin", 16 * kMiB);
    const std::string half_b = pick("half-b.bin", 16 * kMiB);
    const std::string one = pick("one.txt", 1);
    const std::string two = pick("two.txt", 2);
    const std::string folder = (picks.path() / "folder").string();
    fs::create_directories(folder);
    const std::string link = (picks.path() / "link.txt").string();
    // The link points to a regular file that would be accepted by itself, so a refusal can only
    // come from its being a link.
    fs::create_symlink(one, link);
    std::vector<std::string> hundred_one;
    for (int i = 0; i < 101; ++i)  // none exists: the count fails before anything is read
        hundred_one.push_back((picks.path() / ("missing-" + std::to_string(i))).string());

    // Exactly 32 MiB passes the checks (its write through the daemon is too slow to wait for in
    // a loaded test run; the upload path itself is the small cases below).
    auto accepted = page_window::collect_picked_upload_files({exact});
    ASSERT_TRUE(accepted) << accepted.error();
    ASSERT_EQ(accepted->size(), 1u);
    EXPECT_EQ(accepted->front().rel_path, "exact.bin");
    EXPECT_EQ(accepted->front().bytes.size(), 32 * kMiB);

    // The paths the panel returns, the expected toast and the sorted names expected on the daemon.
    // Refusal is all or nothing: one.txt is fine by itself, yet is not written when a link or
    // folder is picked with it.
    struct Case {
        std::vector<std::string> paths;
        std::string toast;
        std::vector<std::string> written;
    } cases[] = {
        {{over}, "File 'over.bin' exceeds 32 MiB upload limit (error)", {}},
        {{half_a, half_b, one}, "Could not upload half-a.bin and 2 more: Selection exceeds 32 MiB total upload limit (error)", {}},
        {hundred_one, "Could not upload missing-0 and 100 more: Selection exceeds 100 files upload limit (error)", {}},
        {{one, link}, "Could not upload one.txt and 1 more: Only regular files may be uploaded (error)", {}},
        {{one, folder}, "Could not upload one.txt and 1 more: Only regular files may be uploaded (error)", {}},
        {{one, two}, "2 added (info)", {"one.txt", "two.txt"}},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so files from an earlier case cannot count as written by this
        // one.
        fs::remove_all(served(""));
        fs::create_directories(served(""));
        // A new window for each case, so a toast left by the previous one cannot satisfy the
        // check.
        auto& window = open(daemon->port());
        panel.answers = {c.paths};
        window.vop_explorer_upload_files("files", "/up");
        executor.run_pending();
        EXPECT_EQ(toast(window), c.toast) << c.toast;
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(served(""))) {
            written.push_back(entry.path().filename().string());
            // Compares each served file with the picked file of the same name, which works because
            // the accepted picks lie directly in the picks folder.
            EXPECT_EQ(fs::file_size(entry.path()), fs::file_size(picks.path() / written.back()));
        }
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written) << c.toast;
        close(window);
    }
    // One request per case, refused ones included: the limits apply after the panel has answered.
    ASSERT_EQ(panel.requests.size(), std::size(cases));
    EXPECT_TRUE(panel.requests[0].files && panel.requests[0].several);  // several files
}

TEST_F(ExplorerWrites, AFolderUploadKeepsItsRelativePathsAndRefreshesTheList) {
    pick("trip/a.txt", 3);
    pick("trip/sub/b.txt", 4);
    auto& window = open(daemon->port());
    // The list was already fetched, and empty, before the upload. Without this a later entry would
    // not prove that the listing was refreshed.
    ASSERT_TRUE(window.store()->file_cache().list_cache().contains("/up"));
    EXPECT_TRUE(window.store()->file_cache().list_cache().at("/up").empty());

    // A folder upload uses only the first path; the second would otherwise change the count or
    // fail the upload.
    panel.answers = {std::vector<std::string>{(picks.path() / "trip").string(), "/ignored"}};
    window.vop_explorer_upload_folder("files", "/up");
    executor.run_pending();
    EXPECT_EQ(toast(window), "2 added (info)");
    EXPECT_EQ(fs::file_size(served("trip/a.txt")), 3u);
    EXPECT_EQ(fs::file_size(served("trip/sub/b.txt")), 4u);
    ASSERT_FALSE(panel.requests.back().files);
    EXPECT_FALSE(panel.requests.back().several);
    // The listing was dropped and fetched again: the new folder shows.
    ASSERT_TRUE(window.store()->file_cache().list_cache().contains("/up"));
    // Two files were added, but "/up" gains a single entry, the folder that holds them.
    ASSERT_EQ(window.store()->file_cache().list_cache().at("/up").size(), 1u);
    EXPECT_EQ(window.store()->file_cache().list_cache().at("/up")[0].path, "/up/trip");
}

TEST_F(ExplorerWrites, ACancelledOrFailedPanelChangesNothing) {
    auto& window = open(daemon->port());
    // Taken after opening, so only renders asked for by the two uploads could change it.
    const std::uint64_t renders = window.render_requests();
    // Answers are used in order: the file upload gets an empty selection, which means cancelled,
    // and the folder upload gets the error. Neither leaves a toast.
    panel.answers = {std::vector<std::string>{}, std::unexpected(std::string("no panel"))};
    window.vop_explorer_upload_files("files", "/up");
    window.vop_explorer_upload_folder("files", "/up");
    executor.run_pending();
    EXPECT_EQ(toast(window), std::nullopt);
    EXPECT_EQ(window.render_requests(), renders);
    EXPECT_TRUE(fs::is_empty(served("")));
}

TEST_F(ExplorerWrites, TheNewFolderRow) {
    auto& window = open(daemon->port());
    VopRuntimeStore& store = *window.store();
    // No ui window is passed; the open row and the focus request are kept in the store and can be
    // checked there.
    window.vop_explorer_open_mkdir("files", nullptr);
    EXPECT_TRUE(store.is_list_mkdir_open("files"));
    EXPECT_EQ(store.action_states().focus_request(), "__list_mkdir::files");

    // An empty name keeps the row open.
    window.vop_explorer_submit_mkdir("files", "/up", nullptr);
    // Checked without running the executor, since the name is refused within the call itself.
    EXPECT_EQ(toast(window), "Invalid folder name (error)");
    EXPECT_TRUE(store.is_list_mkdir_open("files"));

    // The typed name is trimmed; the row closes before the write.
    store.node_states().apply_state_write("__list_mkdir::files", "value", "  Trips  ");
    window.vop_explorer_submit_mkdir("files", "/up", nullptr);
    // Also checked before run_pending, which shows that the row does not wait for the daemon's
    // answer.
    EXPECT_FALSE(store.is_list_mkdir_open("files"));
    executor.run_pending();
    EXPECT_EQ(toast(window), "Created folder 'Trips' (info)");
    // The folder is made by writing a .keep file inside it.
    EXPECT_TRUE(fs::exists(served("Trips/.keep")));
    ASSERT_EQ(store.file_cache().list_cache().at("/up").size(), 1u);

    // Again: the daemon's refusal is the toast, unchanged.
    window.vop_explorer_open_mkdir("files", nullptr);
    // The name is set again after reopening the row, and the folder from the first round makes
    // this second request fail.
    store.node_states().apply_state_write("__list_mkdir::files", "value", "Trips");
    window.vop_explorer_submit_mkdir("files", "/up", nullptr);
    executor.run_pending();
    EXPECT_EQ(toast(window), "Folder 'Trips' already exists (error)");
}

// Enter in the new-folder field of a list that shows no folder: nothing is written anywhere,
// the row stays open with its text, and the toast says why.
TEST_F(ExplorerWrites, EnterWithoutTheListsFolderWritesNothing) {
    // Here a real ui window is needed, because the test types into the native field; its own
    // content can stay empty.
    ui::Window ui_window([](ui::Cx&) { return ui::Element{}; });
    auto* window = new NativeVopIrWindow("vop-ir:mkdir", daemon->port(), "my-kel-computer", "notes",
                                         &ui_window);
    executor.run_pending();
    ui_window.resize(800, 600);
    window->vop_explorer_open_mkdir("bare", &ui_window);
    window->render();  // the row's field exists from this frame on
    VopRuntimeStore& store = *window->store();
    // Asserted before at(), which would throw if the frame had not created the field.
    ASSERT_TRUE(store.text_fields().line_inputs().contains("__list_mkdir::bare"));
    ui::NativeEditorRef field = store.text_fields().line_inputs().at("__list_mkdir::bare");
    field->line()->insert("Stray");  // as typed
    // The edit reaches the node's state at once, and that state is where the submitted name is
    // read from.
    EXPECT_EQ(store.node_states().states().at("__list_mkdir::bare").find("value")->as_string(),
              "Stray");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent straight to the field's widget, so the test does not depend on which window has the
    // keyboard focus.
    QApplication::sendEvent(field->widget(), &enter);
    executor.run_pending();
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->intent, "error");
    EXPECT_TRUE(store.is_list_mkdir_open("bare"));
    EXPECT_EQ(field->text(), "Stray");
    // Two places could wrongly receive the folder: the daemon's root, if the absent path were
    // taken as empty, and "/up", the other list's folder.
    EXPECT_FALSE(fs::exists(daemon->root() / "Stray"));
    EXPECT_TRUE(fs::is_empty(served("")));
}

}  // namespace
}  // namespace page_window_tests
