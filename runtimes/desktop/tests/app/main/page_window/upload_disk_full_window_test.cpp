// An upload onto a full disk in a real window signed in to the development daemon, so the file
// goes through the daemon's multipart upload: the toast says why it failed, the folder keeps what
// it held, and with room again the same pick lands beside the file of its name.

#include <fstream>

#include "app/main/page_window/drawn_rows.hpp"
#include "app/main/page_window/scripted_open_panel.hpp"
#include "app/main/page_window/sign_in_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

class UploadDiskFullWindow : public SignInDaemon {
protected:
    ScriptedPanel panel;
    test_support::TempDir picks;
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    void SetUp() override {
        SignInDaemon::SetUp();
        app_modules::register_all_renderers();
        page_window::install_open_panel(&panel);
        clear_served_files();
        put("/docs/readme.txt", "hello");
        write_app({{"home", R"({"id":"home","type":"view","children":[
            {"id":"files","type":"hox-list",
             "props":{"src":"/docs/","root":"/docs","actions":["upload"]}}]})"}});
        sign_in();
        std::tie(window, page) =
            open_real_window("vop-ir:upload-disk", port(), WindowBounds{1000, 300, 800, 600});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(pump_until(executor, [&] { return row_names() == "readme.txt"; }))
            << row_names();
    }
    void TearDown() override {
        delete window;
        page_window::install_open_panel(nullptr);
        SignInDaemon::TearDown();
    }

    // The names the list shows, in order, as the window last drew them.
    std::string row_names() const { return drawn_row_names(window->surface().root(), "files"); }
    std::string toast() const {
        const auto& t = page->store()->page_chrome().toast();
        return t ? t->text + " (" + t->intent + ")" : std::string("(none)");
    }
    std::vector<std::string> served_docs() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(daemon->root() / "docs"))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(UploadDiskFullWindow, AnUploadOntoAFullDiskSaysWhyAndLeavesTheFolderAsItWas) {
    const fs::path picked = picks.path() / "readme.txt";
    std::ofstream(picked, std::ios::binary) << std::string(1000, 'n');
    // Room for a few bytes: the upload stops as its bytes arrive, before the daemon sees a request.
    control("/_standin/disk", R"({"freeBytes":100})");
    panel.answers = {std::vector<std::string>{picked.string()}};
    click_element(executor, *window, "hox-act-upload-files");
    ASSERT_TRUE(pump_until(executor, [&] { return toast() != "(none)"; }));
    EXPECT_EQ(toast(), "Could not upload readme.txt: the disk is full. Free some space and try again. (error)");
    // The daemon's own words are one click away, under the words, and the toast stays meanwhile.
    ASSERT_TRUE(pump_until(executor, [&] { return ui::find(window->surface().root(), "vop-toast-details").has_value(); }));
    EXPECT_FALSE(ui::find(window->surface().root(), "vop-toast-detail"));
    const auto words = ui::find(window->surface().root(), "vop-toast");
    ASSERT_TRUE(words);
    click_element(executor, *window, "vop-toast-details");
    ASSERT_TRUE(pump_until(executor, [&] { return ui::find(window->surface().root(), "vop-toast-detail").has_value(); }));
    const auto detail = *ui::find(window->surface().root(), "vop-toast-detail");
    EXPECT_EQ(detail.element->text(), "the upload could not be kept: No space left on device");
    const auto opened = *ui::find(window->surface().root(), "vop-toast");
    EXPECT_GT(detail.bounds.y, opened.bounds.y) << "below the words, inside the toast";
    EXPECT_LE(detail.bounds.y + detail.bounds.height, opened.bounds.y + opened.bounds.height + 0.5f);
    EXPECT_GT(opened.bounds.height, words->bounds.height);
    executor.advance(std::chrono::seconds(20));
    EXPECT_TRUE(page->store()->page_chrome().toast()) << "open details keep the toast";
    click_element(executor, *window, "vop-toast-details");
    executor.advance(std::chrono::seconds(20));
    EXPECT_TRUE(page->store()->page_chrome().toast()) << "a failure stays until it is dismissed";
    click_element(executor, *window, "vop-toast-dismiss");
    executor.advance(std::chrono::seconds(4));
    EXPECT_FALSE(page->store()->page_chrome().toast()) << "dismissed, it goes";
    EXPECT_EQ(served_docs(), std::vector<std::string>{"readme.txt"});
    std::ifstream kept(daemon->root() / "docs" / "readme.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "hello");
    EXPECT_EQ(row_names(), "readme.txt");

    // With room again the same pick goes through, beside the file of that name.
    control("/_standin/disk", R"({"freeBytes":null})");
    panel.answers = {std::vector<std::string>{picked.string()}};
    click_element(executor, *window, "hox-act-upload-files");
    ASSERT_TRUE(pump_until(executor, [&] { return row_names() == "readme-1.txt,readme.txt"; }))
        << row_names() << " " << toast();
    EXPECT_EQ(toast(), "1 added (info)");
    // Through the multipart upload, never the file service's write.
    EXPECT_EQ(requests("POST", "/api/hox/upload", 1), 1);
    EXPECT_EQ(rpc_requests("write", "/docs/readme-1.txt"), 0);
    EXPECT_EQ(served_docs(), (std::vector<std::string>{"readme-1.txt", "readme.txt"}));
}

}  // namespace
}  // namespace page_window_tests
