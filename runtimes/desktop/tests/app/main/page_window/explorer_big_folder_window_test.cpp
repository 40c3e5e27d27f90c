// A folder of 10,000 files in the explorer, in a real window under X against the development
// daemon: its first page is drawn alone, the wheel scrolls on to the last row while the rest comes
// a page at a time as the view nears the end of what is loaded, every row shows at its place with
// its name drawn, and the window builds only the rows near what shows. A search asks for the rest
// at once.

#include <fstream>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/scroll.hpp"
#include "render/app_modules/app_modules.hpp"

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
        app_modules::register_all_renderers();
        clear_served_files();
        const fs::path folder = daemon->root() / "big";
        fs::create_directories(folder);
        for (int i = 0; i < kBigFolderFiles; ++i) std::ofstream(folder / big_folder_name(i));
        // The page gives the explorer the window's height, below its toolbar.
        write_app({{"home", R"({"id":"home","type":"view","props":{"style":{"height":"100%"}},
            "children":[{"id":"files","type":"hox-list",
            "props":{"src":"/big","searchable":"auto"}}]})"}});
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
        const auto& cache = page->store()->file_cache().list_cache();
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
    // The folder's list calls in the order they came, each with its `limit` and `offset`.
    static std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>>
    list_calls() {
        std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>> out;
        count_logged(
            [&](const core::JsonValue& entry) {
                const auto* text = entry.find("body");
                if (!text || !text->is_string()) return false;
                const auto body = core::JsonValue::parse(text->as_string());
                if (!body || !body->find("type") || body->find("type")->as_string() != "list")
                    return false;
                const auto* path = body->find("path");
                if (!path || !path->is_string() || path->as_string() != "/big") return false;
                const auto* options = body->find("options");
                const auto read = [&](const char* key) -> std::optional<std::uint64_t> {
                    const auto* v = options ? options->find(key) : nullptr;
                    return v && v->if_u64() ? std::optional(*v->if_u64()) : std::nullopt;
                };
                out.emplace_back(read("limit"), read("offset"));
                return true;
            },
            0);
        return out;
    }
    bool page_in_flight() const {
        const auto* partial = page->store()->file_cache().list_cache().partial("/big");
        return partial && partial->page_in_flight;
    }
    void TearDown() override {
        delete window;
        DaemonSuite::TearDown();
    }

    std::optional<ui::Found> row(const std::string& id) const {
        return ui::find(window->surface().root(), id);
    }
    ui::Rect list_area() const { return row("hox-scroll-files")->bounds; }
    // Not gliding, and what changed is drawn: a page that has just arrived asks for a rebuild
    // that runs after the answer's own task.
    bool still() const {
        return !window->surface().scrolling().gliding() && !window->rebuild_pending();
    }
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

TEST_F(ExplorerBigFolderWindow, TheFirstPageIsDrawnAndNoMoreIsAskedForUntilTheViewNearsItsEnd) {
    open_folder(true);
    // The first frame is the daemon's first page: its rows, and no room yet for the rest.
    EXPECT_EQ(page_requests(96, 0), 1);
    EXPECT_EQ(listed(), 96u);
    EXPECT_EQ(big_folder_text(*row("hox-row-files-0")->element), "file-00000.txt");
    EXPECT_FALSE(row("hox-row-files-96"));
    const float row_height = row("hox-row-files-0")->bounds.height;
    const auto& handle = *window->surface().scroll_handle("hox-scroll-files");
    EXPECT_FLOAT_EQ(handle.content().height, 96 * row_height);

    // With nothing done, nothing more comes: the view is far from the end of the first page.
    executor.release();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    pump_until(executor, [&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(listed(), 96u);
    EXPECT_EQ(list_calls().size(), 1u) << "only the first page was asked for";
    EXPECT_NE(page->store()->file_cache().list_cache().partial("/big"), nullptr);
}

TEST_F(ExplorerBigFolderWindow, WheelNotchesScrollToTheLastOfTenThousandRowsAPageAtATime) {
    open_folder();
    const float row_height = row("hox-row-files-0")->bounds.height;
    const auto& handle = *window->surface().scroll_handle("hox-scroll-files");
    const ui::Rect area = list_area();
    const QPoint over = window->mapToGlobal(QPoint(int(area.x + area.width / 2), int(area.y + 60)));
    xdotool(executor, {"mousemove", QString::number(over.x()), QString::number(over.y())});

    int steps = 0;
    std::size_t before = listed();
    while (!(row("hox-row-files-9999") &&
             row("hox-row-files-9999")->bounds.bottom() == list_area().bottom())) {
        ASSERT_LT(++steps, 400) << "stuck at " << listed() << " listed";
        // A burst of notches turns the wheel on towards the end of what is loaded.
        xdotool(executor, {"click", "--repeat", "150", "--delay", "1", "5"});
        ASSERT_TRUE(pump_until(executor, [&] { return still() && !page_in_flight(); }));
        const std::size_t now = listed();
        SCOPED_TRACE("step " + std::to_string(steps) + ", " + std::to_string(now) + " listed");
        // The list grew a page at a time, never the whole folder at once, and holds no more
        // than the view needs: the rows up to a few screenfuls below the view, and a page or two
        // asked for as it neared them.
        EXPECT_TRUE(now % 96 == 0 || now == kBigFolderFiles);
        EXPECT_GE(now, before);
        before = now;
        const float view_bottom = handle.offset().y + handle.viewport().height;
        EXPECT_LE(float(now) * row_height,
                  view_bottom + 4 * handle.viewport().height + 2 * 96 * row_height);
        EXPECT_FLOAT_EQ(handle.content().height, float(now) * row_height);
        // The row at the top of the list is the one its offset names, drawn there with its
        // name, and so is the row at the bottom.
        for (const float y : {list_area().y + 1, list_area().bottom() - 1}) {
            const int index = int((handle.offset().y + y - list_area().y) / row_height);
            const auto shown = row("hox-row-files-" + std::to_string(index));
            ASSERT_TRUE(shown) << index;
            EXPECT_LE(shown->bounds.y, y);
            EXPECT_GT(shown->bounds.bottom(), y);
            EXPECT_EQ(big_folder_text(*shown->element), big_folder_name(index));
        }
        EXPECT_LT(built_rows(window->surface().root()), 200);
    }
    EXPECT_EQ(listed(), std::size_t(kBigFolderFiles));
    EXPECT_EQ(page->store()->file_cache().list_cache().partial("/big"), nullptr);

    // Every page was asked for once, in order, each of 96 from where the last ended; none of
    // the whole folder.
    const auto calls = list_calls();
    ASSERT_EQ(calls.size(), std::size_t((kBigFolderFiles + 95) / 96));
    for (std::size_t k = 0; k < calls.size(); ++k) {
        EXPECT_EQ(calls[k].first, 96u) << k;
        EXPECT_EQ(calls[k].second, k * 96) << k;
    }

    // The last row sits on the list's bottom edge with the row before it right above, and its
    // name is painted there: the left part of the row holds the text's ink against the row's
    // own colour, the middle of the row none.
    const auto last = row("hox-row-files-9999");
    EXPECT_LE(last->bounds.bottom(), window->height());
    EXPECT_EQ(big_folder_text(*last->element), "file-09999.txt");
    EXPECT_FLOAT_EQ(row("hox-row-files-9998")->bounds.bottom(), last->bounds.y);
    const QPoint plain(int(last->bounds.x + 400), int(last->bounds.y + last->bounds.height / 2));
    EXPECT_GT(ink({last->bounds.x, last->bounds.y, 160, last->bounds.height}, plain), 40);
    EXPECT_LT(ink({last->bounds.x + 300, last->bounds.y + 4, 160, last->bounds.height - 8}, plain),
              3);

    // Home brings the first row back to the top, and nothing is asked for again.
    xdotool(executor, {"key", "Home"});
    ASSERT_TRUE(pump_until(executor, [&] {
        return still() && row("hox-row-files-0") &&
               row("hox-row-files-0")->bounds.y == list_area().y;
    }));
    EXPECT_FALSE(row("hox-row-files-9999"));
    EXPECT_EQ(list_calls().size(), calls.size());
}

TEST_F(ExplorerBigFolderWindow, ASearchAsksForTheRestAtOnceAndFindsEveryMatchInTheFolder) {
    open_folder();
    ASSERT_EQ(listed(), 96u);
    const float row_height = row("hox-row-files-0")->bounds.height;
    // The search text, as the explorer's search field hands it to the page window.
    ASSERT_TRUE(row("hox-search-files"));
    page->vop_set_node_state("__list_search::files", "value", core::JsonValue("50"));
    // The first page holds one match, file-00050.txt; the rest of the folder holds the others.
    int matches = 0;
    for (int i = 0; i < kBigFolderFiles; ++i) matches += big_folder_name(i).find("50") != std::string::npos;
    ASSERT_GT(matches, 60);
    ASSERT_TRUE(pump_until(executor, [&] {
        const auto* handle = window->surface().scroll_handle("hox-scroll-files").get();
        return listed() == kBigFolderFiles && handle &&
               handle->content().height == float(matches) * row_height;
    })) << listed() << " listed";
    EXPECT_EQ(big_folder_text(*row("hox-row-files-0")->element), "file-00050.txt");
    EXPECT_EQ(big_folder_text(*row("hox-row-files-1")->element), "file-00150.txt");
    // The rest came in one call after the first page, not page by page.
    const auto calls = list_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, std::nullopt);
}

}  // namespace
}  // namespace page_window_tests
