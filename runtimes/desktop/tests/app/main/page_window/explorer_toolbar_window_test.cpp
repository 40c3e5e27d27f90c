// The explorer's toolbar in a real window under X, against the development daemon: "New Folder"
// opens the folder-name row, a name typed there and Enter create the folder, and "Upload File"
// sends the file the open panel picked; each shows in the list once written.

#include <fstream>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/drawn_rows.hpp"
#include "app/main/page_window/scripted_open_panel.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/native.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

constexpr const char* kExplorerPage = R"({"id":"home","type":"view","children":[
    {"id":"files","type":"hox-list",
     "props":{"src":"/docs/","root":"/docs","actions":["upload","mkdir"]}}]})";

class ExplorerToolbarWindow : public DaemonSuite {
protected:
    ScriptedPanel panel;
    test_support::TempDir picks;
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
        page_window::install_open_panel(&panel);
        clear_served_files();
        put("/docs/readme.txt", "hello");
        write_app({{"home", kExplorerPage}});
        std::tie(window, page) =
            open_real_window("vop-ir:explorer", port(), WindowBounds{1000, 300, 800, 600});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(pump_until(executor, [&] { return row_names() == "readme.txt"; }))
            << row_names();
    }
    void TearDown() override {
        delete window;
        page_window::install_open_panel(nullptr);
        DaemonSuite::TearDown();
    }

    // The names the list shows, in order, as the window last drew them.
    std::string row_names() const { return drawn_row_names(window->surface().root(), "files"); }
    // The folder-name field, once it is placed and shown.
    QWidget* folder_field() const {
        const VopRuntimeStore* store = page->store();
        const ui::NativeEditorRef editor = store->text_fields().line_input("__list_mkdir::files");
        if (!editor) return nullptr;
        QWidget* widget = editor->widget();
        return widget && widget->isVisible() && widget->width() > 0 ? widget : nullptr;
    }
    std::string toast() const {
        const auto& t = page->store()->page_chrome().toast();
        return t ? t->text + " (" + t->intent + ")" : std::string("(none)");
    }
};

TEST_F(ExplorerToolbarWindow, NewFolderAndUploadFileThroughTheToolbar) {
    // "New Folder" opens the row with its field taking the keyboard.
    click_element(executor, *window, "hox-act-mkdir-files");
    ASSERT_TRUE(pump_until(
        executor, [&] { return folder_field() && QApplication::focusWidget() == folder_field(); }));
    click_to_focus(executor, window, folder_field());
    xdotool(executor, {"type", "--delay", "20", "a"});
    ASSERT_TRUE(pump_until(executor, [&] {
        const auto& states = page->store()->node_states().states();
        auto it = states.find("__list_mkdir::files");
        const core::JsonValue* value = it == states.end() ? nullptr : it->second.find("value");
        return value && value->is_string() && value->as_string() == "a";
    }));
    click_to_focus(executor, window, folder_field());
    xdotool(executor, {"key", "Return"});

    // The folder is written under the explorer's directory, the row closes and the list shows it.
    ASSERT_TRUE(pump_until(executor, [&] { return row_names() == "a,readme.txt"; })) << row_names();
    EXPECT_TRUE(fs::exists(daemon->root() / "docs" / "a" / ".keep"));
    EXPECT_EQ(toast(), "Created folder 'a' (info)");
    EXPECT_FALSE(page->store()->is_list_mkdir_open("files"));
    EXPECT_FALSE(ui::find(window->surface().root(), "hox-mkdir-bar-files"));

    // "Upload File" asks the open panel for several files and sends the one picked.
    const fs::path picked = picks.path() / "notes.txt";
    std::ofstream(picked, std::ios::binary) << "picked bytes";
    panel.answers = {std::vector<std::string>{picked.string()}};
    click_element(executor, *window, "hox-act-upload-files");
    ASSERT_TRUE(pump_until(executor, [&] { return row_names() == "a,notes.txt,readme.txt"; }))
        << row_names();
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_TRUE(panel.requests[0].files);
    EXPECT_TRUE(panel.requests[0].several);
    std::ifstream written(daemon->root() / "docs" / "notes.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "picked bytes");
    EXPECT_EQ(toast(), "1 added (info)");
}

}  // namespace
}  // namespace page_window_tests
