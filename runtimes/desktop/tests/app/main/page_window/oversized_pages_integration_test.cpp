// Pages that ask for more than a window can show, against the development daemon: a folder of
// 100,000 files, a 50 MB picture and views nested twenty deep. Each draws within a bounded time
// and memory and says plainly what it left out.

#include <QBuffer>
#include <QImage>

#include <chrono>
#include <fstream>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "runtime/resident_memory.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;

std::string oversized_text(const ui::Element& e) {
    std::string out = e.has_text() ? e.text() : std::string();
    for (const auto& c : e.children) out += oversized_text(c);
    return out;
}

class OversizedPages : public DaemonSuite {
protected:
    static void SetUpTestSuite() { start_daemon({}, Access::Open, true); }
    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
        clear_served_files();
        reset_control();
    }
    // The page's frame once its fetches are done, with how long they took and how much the
    // process grew meanwhile.
    NativeVopIrWindow* opened = nullptr;
    struct Drawn {
        std::string text;
        std::chrono::milliseconds took;
        long grew_kib;
    };
    Drawn draw(const std::string& page) {
        write_app({{"home", page}});
        const long before = runtime::resident_memory_kib();
        const auto start = std::chrono::steady_clock::now();
        auto& window = open(port());
        opened = &window;
        executor.run_pending();
        const ui::Element& root = frame(window);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return {oversized_text(root), took, runtime::resident_memory_kib() - before};
    }
};

TEST_F(OversizedPages, AFolderOfAHundredThousandFilesBuildsTheRowsInViewAndScrollsThroughAll) {
    const fs::path folder = daemon->root() / "big";
    fs::create_directories(folder);
    for (int i = 0; i < 100000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file-%06d.txt", i);
        std::ofstream(folder / name);
    }
    const Drawn drawn = draw(R"({"id":"home","type":"view","children":[
        {"id":"files","type":"hox-list","props":{"src":"/big"}}]})");
    EXPECT_NE(drawn.text.find("file-000000.txt"), std::string::npos);
    EXPECT_EQ(drawn.text.find("file-019999.txt"), std::string::npos);
    EXPECT_EQ(drawn.text.find("Showing the first"), std::string::npos);
    EXPECT_LT(drawn.took, 30s);
    // The rows not in view are room to scroll through, one row's height each: the first page's
    // at first, and as the view is taken to their end again and again, all the development
    // daemon lists (at most 20,000 entries of a folder) and no more.
    const ui::Element& root = frame(*opened);
    const auto list = ui::find(root, "hox-scroll-files");
    const auto first = ui::find(root, "hox-row-files-0");
    ASSERT_TRUE(list && first && list->element->scroll_handle);
    const float row = first->bounds.height;
    const ui::ScrollHandleRef handle = list->element->scroll_handle;
    EXPECT_FLOAT_EQ(handle->content().height, 96 * row);
    for (int i = 0; i < 1000 && opened->store()->file_cache().list_cache().partial("/big"); ++i) {
        handle->set_offset({0, handle->max_offset().height});
        frame(*opened);
    }
    frame(*opened);
    EXPECT_FLOAT_EQ(handle->content().height, 20000 * row);
    EXPECT_EQ(opened->store()->file_cache().list_cache().partial("/big"), nullptr);
    handle->set_offset({0, handle->max_offset().height});
    const auto last = ui::find(frame(*opened), "hox-row-files-19999");
    ASSERT_TRUE(last);
    EXPECT_NE(oversized_text(*last->element).find("file-019999.txt"), std::string::npos);
    EXPECT_LT(drawn.grew_kib, 400 * 1024);
}

// A picture twice the size the program reads: the node says why it shows nothing instead of
// loading for ever, the program does not hold the file, and it is not asked for again until the
// page reloads.
TEST_F(OversizedPages, AFiftyMegabytePictureSaysWhyItIsNotShownAndIsNotFetchedAgain) {
    {
        std::ofstream huge(daemon->root() / "huge.png", std::ios::binary);
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        huge.write(png.constData(), png.size());
        const std::string filler(1 << 20, '\0');
        for (int i = 0; i < 50; ++i) huge << filler;
    }
    const std::string url = "/api/hox/raw?path=%2Fhuge.png";
    const Drawn drawn = draw(R"({"id":"home","type":"view","children":[
        {"id":"cover","type":"media","props":{"src":")" +
                             url + R"("}}]})");
    EXPECT_NE(drawn.text.find("The picture is over 25 MB, more than the program reads"),
              std::string::npos)
        << drawn.text;
    EXPECT_LT(drawn.took, 10s);
    EXPECT_LT(drawn.grew_kib, 40 * 1024);
    EXPECT_EQ(requests("GET", "/api/hox/raw", 1), 1);

    // Later frames and fetch plans leave it alone; a reload asks once more.
    NativeVopIrWindow& window = *opened;
    for (int i = 0; i < 3; ++i) {
        window.fetches().fetch_uncached_assets();
        frame(window);
    }
    EXPECT_EQ(requests("GET", "/api/hox/raw"), 1);
    window.reload_page_data();
    executor.run_pending();
    EXPECT_EQ(requests("GET", "/api/hox/raw", 2), 2);
    EXPECT_NE(oversized_text(frame(window)).find("The picture is over 25 MB"), std::string::npos);
}

TEST_F(OversizedPages, ViewsNestedTwentyDeepDrawAtOnce) {
    std::string page = R"({"id":"home","type":"view","children":[)";
    std::string close;
    for (int depth = 0; depth < 20; ++depth) {
        page += R"({"id":"v)" + std::to_string(depth) +
                R"(","type":"view","props":{"layout":{"direction":")" +
                (depth % 2 ? "row" : "column") + R"("},"style":{"padding":"2px"}},"children":[)";
        close += "]}";
    }
    page += R"({"id":"deepest","type":"text","props":{"content":"At the bottom"}})" + close + "]}";
    const Drawn drawn = draw(page);
    EXPECT_NE(drawn.text.find("At the bottom"), std::string::npos);
    EXPECT_LT(drawn.took, 5s);
}

}  // namespace
}  // namespace page_window_tests
