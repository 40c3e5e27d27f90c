// A folder of 10,000 files in the explorer, in a real window under X against the development
// daemon: every row can be scrolled to, the last one included, and shows at its place with its
// name drawn, while the window builds only the rows near what shows.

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

    void SetUp() override {
        DaemonSuite::SetUp();
        renderer::register_builtin_renderers();
        clear_served_files();
        const fs::path folder = daemon->root() / "big";
        fs::create_directories(folder);
        for (int i = 0; i < kBigFolderFiles; ++i) std::ofstream(folder / big_folder_name(i));
        // The page gives the explorer the window's height, below its toolbar.
        write_app({{"home", R"({"id":"home","type":"view","props":{"style":{"height":"100%"}},
            "children":[{"id":"files","type":"hox-list","props":{"src":"/big"}}]})"}});
        std::tie(window, page) =
            open_real_window("vop-ir:big-folder", port(), WindowBounds{60, 60, 800, 600});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(pump_until(executor, [&] { return row("hox-row-files-0").has_value(); }));
        window->raise();
        window->activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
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

TEST_F(ExplorerBigFolderWindow, TheLastOfTenThousandRowsIsReachedByScrollingAndDrawnAtTheEnd) {
    // The first frame builds a few screenfuls of rows, not ten thousand, and no note says the
    // rest are missing.
    EXPECT_LT(built_rows(window->surface().root()), 200);
    EXPECT_FALSE(row("hox-more-files"));
    EXPECT_EQ(big_folder_text(*row("hox-row-files-0")->element), "file-00000.txt");
    const ui::Rect area = list_area();
    const auto& handle = *window->surface().scroll_handle("hox-scroll-files");
    const float row_height = row("hox-row-files-0")->bounds.height;
    EXPECT_FLOAT_EQ(handle.content().height, kBigFolderFiles * row_height);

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
