// The built-in apps as shipped, in page windows against a development daemon started with its
// sample data: each app's main job done through clicks on drawn elements, and what it wrote is on
// the daemon's disk.

#include <cstdlib>
#include <fstream>

#include "main/page_window/daemon_suite_fixture.hpp"
#include "main/page_window/scripted_open_panel.hpp"
#include "ui/surface.hpp"
#include "ui/testing.hpp"
#include "vop_engine/renderer/builtin_renderers.hpp"
#include "vop_engine/renderer/node_dispatch.hpp"
#include "vop_engine/runtime/store.hpp"

namespace page_window_tests {
namespace {

// The apps are read from the repository checkout, so KEL_REPO_ROOT has to be defined when this is
// compiled.
const fs::path kTinkets = fs::path(KEL_REPO_ROOT) / "tinkets";

// The daemon is started once for the whole suite, while the panel, the renderers and the app
// lookups are set up again for each test.
class BuiltInApps : public DaemonSuite {
protected:
    ScriptedPanel panel;
    test_support::TempDir picks;

    // The variable must be in the environment before the daemon starts. It is removed straight
    // afterwards so that nothing started later from this process inherits it.
    static void SetUpTestSuite() {
        ::setenv("KEL_STANDIN_SAMPLE_DATA", "1", 1);
        start_daemon();
        ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        viewport = {1440, 900};
        renderer::register_builtin_renderers();
        page_window::install_open_panel(&panel);
        // The whole environment is copied, two lookups are replaced and the copy is put back, so
        // the remaining hooks keep what the base fixture gave them.
        page_window::AppLoadEnv env = page_window::app_load_env();
        env.vaultrin_dir = [] { return std::optional(kTinkets / "vaultrin" / ".vop"); };
        // Maps a bundled app's name to its source folder: "instances" becomes
        // tinkets/instances/.vop. Whether the folder exists is not checked here.
        env.bundled_tinket_dir = [](std::string_view name) {
            return std::optional(kTinkets / std::string(name) / ".vop");
        };
        page_window::app_load_env() = env;
    }
    // The panel is a member of this fixture, so its pointer is taken out before the fixture is
    // destroyed.
    void TearDown() override {
        page_window::install_open_panel(nullptr);
        DaemonSuite::TearDown();
    }
    // The frame is drawn even when the click hit nothing, so a following find sees the tree as it
    // stands after the click.
    bool click(NativeVopIrWindow& window, std::string_view id) {
        const bool clicked = ui::dispatch_click(*surface, id);
        frame(window);
        return clicked;
    }
    std::optional<ui::Found> find(std::string_view id) const {
        return ui::find(surface->root(), id);
    }
    // An absent element gives "(missing)" instead of an empty string, which lets a test assert
    // absence and tell it from an element without text.
    std::string text(std::string_view id) const {
        auto found = find(id);
        return found ? all_text(*found->element) : std::string("(missing)");
    }
    // Walks depth first, an element's own text before its children's, with no separator: children
    // "a" and "b" give "ab".
    static std::string all_text(const ui::Element& e) {
        std::string out = e.has_text() ? e.text() : std::string();
        for (const auto& c : e.children) out += all_text(c);
        return out;
    }
    // The row of the list whose text begins with `name`.
    std::string row_named(std::string_view list, std::string_view name) const {
        // Row ids are numbered from 0, so the search stops at the first gap, or after 60 rows. The
        // match is by prefix and the first hit wins.
        for (int i = 0; i < 60; ++i) {
            std::string id = "hox-row-" + std::string(list) + "-" + std::to_string(i);
            if (!find(id)) break;
            if (text(id).starts_with(name)) return id;
        }
        // This is no element's id, so clicking it fails, and the tests compare against it to see
        // whether a row exists.
        return "(no row " + std::string(name) + ")";
    }
    static std::optional<std::string> toast(const NativeVopIrWindow& window) {
        const auto& t = window.store()->toast;
        return t ? std::optional(t->text) : std::nullopt;
    }
};

// Open a folder and a file, upload a file and see it listed, make a folder: the storage app.
TEST_F(BuiltInApps, StorageOpensFoldersAndFilesUploadsAndMakesFolders) {
    auto& window = open(port(), "vaultrin", "vop-ir:vaultrin");
    frame(window);
    EXPECT_EQ(window.store()->current_page, "files");

    ASSERT_TRUE(click(window, row_named("files", "Documents")));
    ASSERT_TRUE(find(row_named("files", "readme.md")));
    ASSERT_TRUE(click(window, row_named("files", "readme.md")));
    // The selection is kept under the list's id and holds the file's full path, not its row
    // number.
    EXPECT_EQ(window.store()->selections.at("files"), "/Documents/readme.md");
    EXPECT_NE(text("vop-view-preview-panel").find("readme.md"), std::string::npos)
        << text("vop-view-preview-panel");

    const fs::path picked = picks.path() / "field-notes.txt";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the upload reads it.
    std::ofstream(picked) << "seen a heron";
    panel.answers = {std::vector<std::string>{picked.string()}};
    ASSERT_TRUE(click(window, "hox-act-upload-files"));
    frame(window);
    // The upload lands in Documents because that folder was opened above. A file that was never
    // written reads as an empty string and fails the comparison.
    std::ifstream stored(daemon->root() / "Documents" / "field-notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "seen a heron");
    EXPECT_NE(row_named("files", "field-notes.txt"), "(no row field-notes.txt)");

    ASSERT_TRUE(click(window, "hox-act-mkdir-files"));
    // The folder name is put straight into the state kept for this list's form, in place of
    // typing, and the submit click then uses it.
    window.store()->node_state["__list_mkdir::files"].insert_or_assign("value", "Receipts");
    ASSERT_TRUE(click(window, "hox-mkdir-submit-files"));
    frame(window);
    EXPECT_TRUE(fs::is_directory(daemon->root() / "Documents" / "Receipts"));
    EXPECT_NE(row_named("files", "Receipts"), "(no row Receipts)");
    EXPECT_EQ(toast(window), "Created folder 'Receipts'");
}

// The named forms open the same app on their page: the workbench's folder tree drives its file
// list, and a photo opens in the lightbox.
TEST_F(BuiltInApps, NamedStorageFormsOpenTheirPage) {
    auto& bench = open(port(), "vaultrin:workbench", "vop-ir:vaultrin:workbench");
    frame(bench);
    EXPECT_EQ(bench.store()->current_page, "workbench");
    ASSERT_TRUE(find("hox-tree-row-folders-3"));
    EXPECT_NE(row_named("documents", "budget.csv"), "(no row budget.csv)");

    auto& photos = open(port(), "vaultrin:ostrivel", "vop-ir:vaultrin:ostrivel");
    frame(photos);
    EXPECT_EQ(photos.store()->current_page, "ostrivel");
    // Tiles are numbered from 0, so 7 present and 8 absent means exactly eight photos.
    ASSERT_TRUE(find("hox-grid-photos-7"));
    EXPECT_FALSE(find("hox-grid-photos-8"));
    ASSERT_TRUE(click(photos, "hox-grid-photos-2"));
    const VopRuntimeStore& store = *photos.store();
    EXPECT_EQ(store.selections.at("photos"), "/Photos/lisbon-sunset.png");
    const auto state = store.effective_state(*store.find_node_by_id("ostrivel-lightbox"));
    ASSERT_TRUE(state.find("open"));
    EXPECT_EQ(*state.find("open"), core::JsonValue(true));
}

// The instances app lists the daemon's instances and peers; choosing one shows where it runs.
TEST_F(BuiltInApps, InstancesListPeersAndOpenOne) {
    auto& window = open(port(), "instances", "vop-ir:instances");
    frame(window);
    EXPECT_EQ(window.store()->current_page, "index");
    ASSERT_TRUE(find("hox-card-instances-3"));
    EXPECT_EQ(text("vop-view-instance-facts"), "(missing)") << "nothing is chosen yet";

    ASSERT_TRUE(click(window, "hox-card-instances-1"));
    const std::string facts = text("vop-view-instance-facts");
    EXPECT_NE(facts.find("Studio Mac"), std::string::npos) << facts;
    EXPECT_NE(facts.find("192.168.1.24:4900"), std::string::npos) << facts;
    EXPECT_NE(facts.find("online"), std::string::npos) << facts;

    auto& tray = open(port(), "instances:tray", "vop-ir:instances:tray");
    frame(tray);
    EXPECT_EQ(tray.store()->current_page, "tray");
    EXPECT_NE(text("hox-compact-tray-instances-2").find("Garage NAS"), std::string::npos);
}

}  // namespace
}  // namespace page_window_tests
