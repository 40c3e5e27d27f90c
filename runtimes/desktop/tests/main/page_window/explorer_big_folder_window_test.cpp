// A folder of 10,000 files in the explorer, in a real window under X against the development
// daemon: its first page is drawn before the rest has come, every row can be scrolled to, the last
// one included, and shows at its place with its name drawn, while the window builds only the rows
// near what shows.

#include <fstream>

#include "main/page_window/daemon_suite_fixture.hpp"
#include "main/page_window/x_keys.hpp"
#include "ui/scroll.hpp"
#include "vop_engine/renderer/builtin_renderers.hpp"

namespace page_window_tests {
namespace {

constexpr int kBigFolderFiles = 10000;

std::string big_folder_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%05d.txt", i);
    return name;
}

std::string big_folder_text(const ui::Element& e) {
    if (e.has_text()) return e.text();
    for (const auto& c : e.children)
        if (auto text = big_folder_text(c); !text.empty()) return text;
    return {};
}

int built_rows(const ui::Element& e) {
    int n = e.id.starts_with("hox-row-files-") ? 1 : 0;
    for (const auto& c : e.children) n += built_rows(c);
    return n;
}

class ExplorerBigFolderWindow : public DaemonSuite {
protected:
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    // With the control API, for the request log.
    static void SetUpTestSuite() { start_daemon({}, Access::Open, true); }

    void SetUp() override {
        DaemonSuite::SetUp();
        reset_control();
        renderer::register_builtin_renderers();
        clear_served_files();
        const fs::path folder = daemon->root() / "big";
        fs::create_directories(folder);
        for (int i = 0; i < kBigFolderFiles; ++i) std::ofstream(folder / big_folder_name(i));
        // The page gives the explorer the window's height, below its toolbar.
        write_app({{"home", R"({"id":"home","type":"view","props":{"style":{"height":"100%"}},
            "children":[{"id":"files","type":"hox-list","props":{"src":"/big"}}]})"}});
    }
    // The window on the folder, once its first row is drawn. Holding the background work, each
    // batch of it runs only until the folder's first answer has come.
    void open_folder(bool holding = false) {
        executor.hold = holding;
        std::tie(window, page) =
            open_real_window("vop-ir:big-folder", port(), WindowBounds{60, 60, 800, 600});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(pump_until(executor, [&] {
            if (row("hox-row-files-0")) return true;
            if (holding && listed() == 0 && executor.held() > 0) {
                executor.release();
                executor.hold = true;
            }
            return false;
        }));
        window->raise();
        window->activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
    }
    std::size_t listed() const {
        if (!page || !page->store()) return 0;
        const auto& cache = page->store()->list_cache();
        return cache.contains("/big") ? cache.at("/big").size() : 0;
    }
    // List calls for the folder whose options ask for `limit` entries from `offset`.
    static int page_requests(std::uint64_t limit, std::uint64_t offset) {
        return count_logged(
            [&](const core::JsonValue& entry) {
                const auto* text = entry.find("body");
                if (!text || !text->is_string()) return false;
                const auto body = core::JsonValue::parse(text->as_string());
                const auto* options = body ? body->find("options") : nullptr;
                const auto* l = options ? options->find("limit") : nullptr;
                const auto* o = options ? options->find("offset") : nullptr;
                return l && o && l->if_u64() && o->if_u64() && *l->if_u64() == limit &&
                       *o->if_u64() == offset;
            },
            1);
    }
    void TearDown() override {
        delete window;
        DaemonSuite::TearDown();
    }

    std::optional<ui::Found> row(const std::string& id) const {
        return ui::find(window->surface().root(), id);
    }
    ui::Rect list_area() const { return row("hox-scroll-files")->bounds; }
    bool still() const { return !window->surface().scrolling().gliding(); }
    // Pixels in a box of the window's picture that stand out from the colour at `plain`: the ink
    // of a drawn text, whatever the theme's colours.
    int ink(const ui::Rect& box, QPoint plain) const {
        const QImage shot = window->grab().toImage();
        const int ground = qGray(shot.pixel(plain));
        int marked = 0;
        for (int y = int(box.y); y < int(box.bottom()); ++y)
            for (int x = int(box.x); x < int(box.right()); ++x)
                if (std::abs(qGray(shot.pixel(x, y)) - ground) > 60) ++marked;
        return marked;
    }
};

TEST_F(ExplorerBigFolderWindow, TheFirstPageIsDrawnBeforeTheRestWhichFollowsUnasked) {
    open_folder(true);
    // The first frame is the daemon's first page: its rows, and no room yet for the rest.
    EXPECT_EQ(page_requests(96, 0), 1);
    EXPECT_EQ(listed(), 96u);
    EXPECT_EQ(big_folder_text(*row("hox-row-files-0")->element), "file-00000.txt");
    EXPECT_FALSE(row("hox-row-files-96"));
    const float row_height = row("hox-row-files-0")->bounds.height;
    const auto& handle = *window->surface().scroll_handle("hox-scroll-files");
    EXPECT_FLOAT_EQ(handle.content().height, 96 * row_height);

    // The rest comes without a word from the person, and the list takes all of it.
    executor.release();
    ASSERT_TRUE(pump_until(executor, [&] {
        return listed() == kBigFolderFiles && handle.content().height == kBigFolderFiles * row_height;
    })) << listed() << " listed";
    EXPECT_EQ(big_folder_text(*row("hox-row-files-0")->element), "file-00000.txt");
    EXPECT_FALSE(page->store()->fetch_requested().contains("/big"));
}

TEST_F(ExplorerBigFolderWindow, TheLastOfTenThousandRowsIsReachedByScrollingAndDrawnAtTheEnd) {
    open_folder();
    const auto& handle = *window->surface().scroll_handle("hox-scroll-files");
    const float row_height = row("hox-row-files-0")->bounds.height;
    ASSERT_TRUE(pump_until(executor, [&] {
        return handle.content().height == kBigFolderFiles * row_height;
    }));
    // A frame builds a few screenfuls of rows, not ten thousand, and no note says the rest are
    // missing.
    EXPECT_LT(built_rows(window->surface().root()), 200);
    EXPECT_FALSE(row("hox-more-files"));
    EXPECT_EQ(big_folder_text(*row("hox-row-files-0")->element), "file-00000.txt");
    const ui::Rect area = list_area();

    // End, with the pointer over the list, scrolls it to its end: the last row is built, named,
    // and sits on the list's bottom edge with the row before it right above.
    const QPoint over = window->mapToGlobal(QPoint(int(area.x + area.width / 2), int(area.y + 60)));
    xdotool(executor, {"mousemove", QString::number(over.x()), QString::number(over.y())});
    xdotool(executor, {"key", "End"});
    ASSERT_TRUE(pump_until(executor, [&] {
        return still() && row("hox-row-files-9999") &&
               row("hox-row-files-9999")->bounds.bottom() == list_area().bottom();
    })) << "offset " << handle.offset().y << " of " << handle.max_offset().height;
    const auto last = row("hox-row-files-9999");
    EXPECT_LE(last->bounds.bottom(), window->height());
    EXPECT_EQ(big_folder_text(*last->element), "file-09999.txt");
    EXPECT_FLOAT_EQ(row("hox-row-files-9998")->bounds.bottom(), last->bounds.y);
    EXPECT_EQ(big_folder_text(*row("hox-row-files-9998")->element), "file-09998.txt");
    EXPECT_LT(built_rows(window->surface().root()), 200);
    // Its name is painted there: the left part of the row holds the text's ink against the row's
    // own colour, the middle of the row none.
    const QPoint plain(int(last->bounds.x + 400), int(last->bounds.y + last->bounds.height / 2));
    EXPECT_GT(ink({last->bounds.x, last->bounds.y, 160, last->bounds.height}, plain), 40);
    EXPECT_LT(ink({last->bounds.x + 300, last->bounds.y + 4, 160, last->bounds.height - 8}, plain),
              3);

    // Home brings the first row back to the top.
    xdotool(executor, {"key", "Home"});
    ASSERT_TRUE(pump_until(executor, [&] {
        return still() && row("hox-row-files-0") &&
               row("hox-row-files-0")->bounds.y == list_area().y;
    }));
    EXPECT_FALSE(row("hox-row-files-9999"));
}

}  // namespace
}  // namespace page_window_tests
