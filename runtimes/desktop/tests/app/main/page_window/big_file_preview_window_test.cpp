// Files too big for their preview, in a real window signed in to the development daemon: the
// preview says why, with the sizes, and offers the desktop's application for the file's type; that
// button and a double click (on the preview or on the file's row) hand the desktop a private copy
// of the file's bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>

#include <fstream>
#include <functional>

#include "runtime/state_keys.hpp"
#include "app/main/page_window/sign_in_fixture.hpp"
#include "app/main/page_window/url_opener.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

class RecordingOpener final : public page_window::UrlOpener {
public:
    std::vector<std::string> opened;
    void open_url(const std::string& url) override { opened.push_back(url); }
};

class BigFilePreviewWindow : public SignInDaemon {
protected:
    RecordingOpener opener;
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;
    const std::string picture = std::string(26u << 20, 'p');
    const std::string text = std::string(300u << 10, 't');

    test_support::TempDir runtime_dir;
    std::optional<std::string> saved_runtime_dir;

    void SetUp() override {
        // The copies handed to the desktop go to this test's own runtime folder.
        if (const char* dir = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_dir = dir;
        fs::permissions(runtime_dir.path(), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
        SignInDaemon::SetUp();
        app_modules::register_all_renderers();
        page_window::install_url_opener(&opener);
        clear_served_files();
        put("/docs/big.png", picture);
        put("/docs/big.txt", text);
        write_app({{"home", R"({"id":"home","type":"view","props":{"layout":{"direction":"row"}},"children":[
            {"id":"files","type":"hox-list","src":"/docs/","props":{"root":"/docs"}},
            {"id":"pic","type":"hox-preview","src":"/docs/big.png"},
            {"id":"txt","type":"hox-preview","src":"/docs/big.txt"}]})"}});
        sign_in();
        std::tie(window, page) =
            open_real_window("vop-ir:big-files", port(), WindowBounds{900, 200, 1000, 700});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        delete window;
        page_window::install_url_opener(nullptr);
        if (saved_runtime_dir)
            ::setenv("XDG_RUNTIME_DIR", saved_runtime_dir->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        SignInDaemon::TearDown();
    }
    std::optional<ui::Found> drawn(std::string_view id) const { return ui::find(window->surface().root(), id); }
    // The bytes of the file the desktop was handed last, checking it is this account's alone.
    std::string last_opened_bytes() const {
        const QUrl url(QString::fromStdString(opener.opened.back()));
        EXPECT_TRUE(url.isLocalFile()) << opener.opened.back();
        const std::string file = url.toLocalFile().toStdString();
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
        EXPECT_EQ(::stat(fs::path(file).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "its folder";
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void double_click(std::string_view id) {
        const auto found = drawn(id);
        ASSERT_TRUE(found) << id;
        window->raise();
        window->activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
        const QPoint at = window->mapToGlobal(QPoint(int(found->bounds.x + found->bounds.width / 2),
                                                     int(found->bounds.y + found->bounds.height / 2)));
        xdotool(executor, {"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                           "--repeat", "2", "--delay", "60", "1"});
    }
};

TEST_F(BigFilePreviewWindow, APreviewTooLargeSaysWhyAndOpensWithTheDesktopsApplication) {
    struct Expected {
        const char* node;
        const char* why;
    };
    for (const Expected& e : {Expected{"pic", "Too large to preview: 26 MB; previews show up to 25 MB."},
                              Expected{"txt", "Too large to preview: 300 KB; previews show up to 256 KB."}}) {
        SCOPED_TRACE(e.node);
        const std::string id = std::string("hox-preview-too-large-") + e.node;
        ASSERT_TRUE(pump_until(executor, [&] { return drawn(id).has_value(); }));
        const auto why = *drawn(id);
        EXPECT_EQ(why.element->text(), e.why);
        EXPECT_GT(why.bounds.width, 100.f);
        EXPECT_LT(why.bounds.x + why.bounds.width, 1000.5f) << "inside the window";
        const auto button = drawn(std::string("hox-preview-open-") + e.node);
        ASSERT_TRUE(button);
        EXPECT_GT(button->bounds.y, why.bounds.y) << "offered under the reason";
    }
    // The list may ask for a thumbnail (a daemon may keep one); the preview asks for no picture.
    const int full_pictures = count_logged(
        [](const core::JsonValue& entry) {
            const auto* target = entry.find("target");
            return target && target->is_string() && target->as_string().starts_with("/api/hox/raw") &&
                   target->as_string().find("thumb=1") == std::string::npos;
        },
        0);
    EXPECT_EQ(full_pictures, 0) << "nothing too large is fetched for a preview";
    EXPECT_EQ(rpc_requests("read", "/docs/big.txt"), 0);

    click_element(executor, *window, "hox-preview-open-pic");
    ASSERT_TRUE(pump_until(executor, [&] { return opener.opened.size() == 1; }));
    EXPECT_TRUE(opener.opened.back().ends_with("/big.png")) << opener.opened.back();
    EXPECT_TRUE(last_opened_bytes() == picture) << "the whole file, as served";

    double_click("hox-preview-too-large-txt");
    ASSERT_TRUE(pump_until(executor, [&] { return opener.opened.size() == 2; }));
    EXPECT_TRUE(opener.opened.back().ends_with("/big.txt")) << opener.opened.back();
    EXPECT_TRUE(last_opened_bytes() == text);

    // A list without open steps opens a file on a double click too.
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("hox-row-files-0").has_value(); }));
    double_click("hox-row-files-1");
    ASSERT_TRUE(pump_until(executor, [&] { return opener.opened.size() == 3; }));
    EXPECT_TRUE(opener.opened.back().ends_with("/big.txt")) << opener.opened.back();
}

// A file the daemon no longer has is told in words, not opened.
TEST_F(BigFilePreviewWindow, AFileThatCannotBeFetchedIsNotOpenedAndSaysWhy) {
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("hox-preview-open-pic").has_value(); }));
    fs::remove(daemon->root() / "docs" / "big.png");
    click_element(executor, *window, "hox-preview-open-pic");
    ASSERT_TRUE(
        pump_until(executor, [&] { return page->store()->page_chrome().toast().has_value(); }));
    EXPECT_EQ(page->store()->page_chrome().toast()->text,
              "Could not open big.png: it was not found; it may have been moved or deleted.");
    EXPECT_TRUE(opener.opened.empty());
}

// A folder on the way to the copy that is there already and not this account's alone (a link to a
// folder elsewhere, one every account may write, another account's) is refused: nothing is written
// in it or through it, the desktop is handed nothing, and the toast says so in the page's language.
TEST_F(BigFilePreviewWindow, AFolderForTheCopyThatIsNotOursAloneIsRefusedAndNothingLandsThere) {
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("hox-preview-open-pic").has_value(); }));
    const fs::path ours = runtime_dir.path() / "kel-desktop";
    const std::string en = "Could not open big.png: the folder for it, " + ours.string() +
                           ", is not yours alone, so nothing was written there. Remove that folder "
                           "(or ask its owner to) and try again.";
    const std::string zh = "无法打开 big.png：存放它的文件夹 " + ours.string() +
                           " 不只属于你，所以没有在那里写入任何内容。请删除这个文件夹（或请它的所有者删除）后再试。";
    test_support::TempDir elsewhere;
    struct Row {
        const char* name;
        std::function<bool()> make;  // false: this account cannot make it
        const char* locale;
        const std::string& text;
        const char* why;
    };
    const Row rows[] = {
        {"a link to a folder elsewhere",
         [&] {
             fs::create_directory_symlink(elsewhere.path(), ours);
             return true;
         },
         "en", en, "a link, not a folder"},
        {"a folder every account may write",
         [&] {
             fs::create_directory(ours);
             fs::permissions(ours, fs::perms::all);
             return true;
         },
         "zh", zh, "mode 0777, not 0700"},
        // Only root can hand a folder to another account; the test acts as one that way.
        {"another account's folder",
         [&] {
             fs::create_directory(ours);
             fs::permissions(ours, fs::perms::owner_all);
             return ::geteuid() == 0 && ::chown(ours.c_str(), 65534, 65534) == 0;
         },
         "en", en, "owned by account 65534"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(ours);
        if (!row.make()) continue;
        page->vop_set_locale(row.locale);
        click_element(executor, *window, "hox-preview-open-pic");
        ASSERT_TRUE(pump_until(executor, [&] { return page->store()->page_chrome().toast().has_value(); }));
        EXPECT_EQ(page->store()->page_chrome().toast()->text, row.text);
        EXPECT_EQ(page->store()->page_chrome().toast()->detail, ours.string() + ": " + row.why);
        ASSERT_TRUE(pump_until(executor, [&] { return drawn("vop-toast-details").has_value(); }));
        const auto toast = *drawn("vop-toast");
        EXPECT_GT(toast.bounds.width, 100.f);
        EXPECT_LE(toast.bounds.x + toast.bounds.width, 1000.5f) << "inside the window";
        EXPECT_EQ(drawn("vop-toast-details")->element->text(),
                  std::string(row.locale) == "zh" ? "详情" : "Details");
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing written through the link";
        if (!fs::is_symlink(ours)) {
            EXPECT_TRUE(fs::is_empty(ours)) << "nothing written in the folder";
        }
        // The person dismisses the message, which stays until then.
        page->vop_set_node_state(std::string(kToastNodeId),
                                 std::string(runtime::state_key::kDismissed), core::JsonValue(true));
        page->store()->expire_toast(std::chrono::milliseconds(0));
    }

    // Once that folder is gone the program makes its own, and the file opens.
    fs::remove_all(ours);
    page->vop_set_locale("en");
    click_element(executor, *window, "hox-preview-open-pic");
    ASSERT_TRUE(pump_until(executor, [&] { return opener.opened.size() == 1; }));
    EXPECT_TRUE(opener.opened.back().starts_with("file://" + (ours / "opened").string() + "/"))
        << opener.opened.back();
    EXPECT_TRUE(last_opened_bytes() == picture);
    EXPECT_FALSE(page->store()->page_chrome().toast());
}

}  // namespace
}  // namespace page_window_tests
