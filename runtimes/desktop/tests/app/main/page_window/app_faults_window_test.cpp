// Apps and disks that go wrong, in real windows: a page that does not compile shows the compiler's
// own message where the page would be while another window goes on drawing and answering clicks;
// a note saved onto a full disk fails with the reason, leaves no part of itself on the disk and
// keeps its text in the fields.

#include <fstream>

#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

class AppFaultWindows : public ShippedAppsSuite {
protected:
    fs::path broken_app() const { return apps.path() / "broken" / ".vop"; }
    // "my-kel-computer" opens the app the test writes; every other name the shipped app.
    void serve_broken_app_as_main() {
        page_window::AppLoadEnv env = page_window::app_load_env();
        env.bundled_tinket_dir = [dir = broken_app()](std::string_view name) {
            return std::optional(
                name == "my-kel-computer" ? dir : kShippedAppsDir / std::string(name) / ".vop");
        };
        page_window::app_load_env() = env;
    }
    static void free_disk_bytes(const std::string& bytes) {
        control("/_standin/disk", R"({"freeBytes":)" + bytes + "}");
    }
};

TEST_F(AppFaultWindows, APageThatDoesNotCompileShowsTheCompilersMessageAndTheOtherWindowGoesOn) {
    write_file(broken_app() / "app.vop",
               "title \"Broken\"\ndefaultPage \"home\"\npage home \"pages/home.vop\"\n");
    // The third line opens a view that is never closed: the file ends where its "}" should be.
    write_file(broken_app() / "pages" / "home.vop",
               "view #home layout={ direction: \"column\" } {\n"
               "  text #greeting \"Hello\"\n"
               "  view #unclosed {\n");
    serve_broken_app_as_main();

    ShippedApp& storage = open_shipped("vaultrin", "vop-ir:fault-storage", 960);
    ASSERT_TRUE(drawn_soon(storage, "hox-row-files-0"));
    ShippedApp& broken = open_shipped("my-kel-computer", "vop-ir:fault-broken", 20);

    ASSERT_TRUE(drawn_soon(broken, "vop-load-error")) << "no load error drawn";
    ASSERT_TRUE(broken.page->load_error());
    const auto error = drawn(broken, "vop-load-error");
    const std::string shown = drawn_text_of(*error->element);
    // The compiler's words, naming the file and the place, drawn in ink.
    EXPECT_NE(shown.find(*broken.page->load_error()), std::string::npos) << shown;
    EXPECT_NE(shown.find("pages/home.vop:4:1: expected a child node"), std::string::npos) << shown;
    EXPECT_NE(shown.find("found end of file"), std::string::npos) << shown;
    EXPECT_EQ(broken.page->store(), nullptr);
    EXPECT_TRUE(pump_until(executor, [&] { return ink_in(picture(broken), error->bounds) > 40; }));

    // The other window is untouched and still answers: a click on its first folder opens it.
    ASSERT_TRUE(
        drawn_text_of(*drawn(storage, "hox-row-files-0")->element).starts_with("Documents"));
    click(storage, "hox-row-files-0");
    ASSERT_TRUE(pump_until(executor, [&] {
        const auto& opened = storage.page->store()->node_states().src_overrides();
        return opened.contains("files") && opened.at("files") == "/Documents";
    })) << "the working window stopped answering";
    EXPECT_FALSE(storage.page->load_error());
}

TEST_F(AppFaultWindows, ANoteSavedOntoAFullDiskSaysSoLeavesNothingAndKeepsItsText) {
    ShippedApp& notes = notes_with_a_draft("vop-ir:fault-disk", "Full", "more than the disk holds");
    const fs::path folder = daemon->root() / "Notes";
    auto files_in = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = files_in();

    // Room for the first few bytes only: the write starts and the disk fills up in the middle.
    free_disk_bytes("4");
    click(notes, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] {
        return toast(notes).value_or("").starts_with("Could not save Full.md");
    })) << toast(notes).value_or("(no toast)");
    // In words, with the daemon's own reason one click away.
    EXPECT_EQ(*toast(notes), "Could not save Full.md: the disk is full. Free some space and try again.");
    EXPECT_NE(notes.page->store()->page_chrome().toast()->detail.find("No space left on device"),
              std::string::npos);
    // Neither the note nor any piece of it is on the disk; the text is still in the fields.
    EXPECT_EQ(files_in(), before);
    EXPECT_EQ(editor_text(notes, "notes-subject", false), "Full");
    EXPECT_EQ(editor_text(notes, "notes-body", true), "more than the disk holds");

    // Space again: the same save goes through and writes the whole text once.
    free_disk_bytes("null");
    click(notes, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] { return toast(notes) == "Saved Full.md"; }))
        << toast(notes).value_or("(no toast)");
    std::ifstream saved(folder / "Full.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "more than the disk holds");
    EXPECT_EQ(rpc_requests("write", "/Notes/Full.md", 2), 2);
}

}  // namespace
}  // namespace page_window_tests
