// A daemon that accepts connections but answers nothing (its process stopped: the kernel still
// takes connections into the listening socket's queue), in a real window with the program's own executor and clock: the list says it waits for the
// daemon and offers Cancel, Cancel ends the wait at once, and once the daemon answers again the
// daemon watch sees it and the list loads by itself. A window that closes ends its reads, so
// nothing is left waiting for them.

#include <signal.h>

#include <QTest>

#include "app/main/page_window/daemon_watch.hpp"
#include "app/main/page_window/drawn_rows.hpp"
#include "app/main/page_window/sign_in_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/executor.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/explorer/hox_list.hpp"

namespace page_window_tests {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class HungDaemonWindow : public SignInDaemon {
protected:
    std::unique_ptr<ui::QtExecutor> real = std::make_unique<ui::QtExecutor>();
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    void SetUp() override {
        SignInDaemon::SetUp();
        app_modules::register_all_renderers();
        clear_served_files();
        put("/docs/readme.txt", "hello");
        write_app({{"home", R"({"id":"home","type":"view","children":[
            {"id":"files","type":"hox-list","src":"/docs/","props":{"root":"/docs"}}]})"}});
        sign_in();
        // Real threads and timers: a read that waits must not hold the test's own thread.
        ui::Executor::install(real.get());
        page_window::daemon_watch_env() = {.enabled = true, .interval = 500ms};
        ::kill(daemon->pid(), SIGSTOP);
    }
    void TearDown() override {
        delete window;
        ::kill(daemon->pid(), SIGCONT);
        real->wait_for_background();
        page_window::daemon_watch_env() = {};
        ui::Executor::install(&executor);
        SignInDaemon::TearDown();
    }
    void open_files() {
        std::tie(window, page) = open_real_window("vop-ir:hung", port(), WindowBounds{900, 200, 800, 500});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(page, nullptr);
    }
    std::optional<ui::Found> drawn(std::string_view id) const { return ui::find(window->surface().root(), id); }
    bool soon(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
        return QTest::qWaitFor(done, int(bound.count()));
    }
};

TEST_F(HungDaemonWindow, TheListSaysItWaitsOffersCancelAndReloadsOnceTheDaemonAnswers) {
    open_files();
    ASSERT_TRUE(soon([&] { return drawn("hox-cancel-files").has_value(); }))
        << "a list waiting on a hung daemon offers Cancel";
    const auto waiting = *drawn("hox-waiting-files");
    EXPECT_EQ(waiting.element->text(), "Waiting for the daemon to list /docs/…");
    const auto cancel = *drawn("hox-cancel-files");
    EXPECT_GT(cancel.bounds.y, waiting.bounds.y) << "Cancel under the words";
    EXPECT_GT(cancel.bounds.width, 20.f);

    const auto pressed = Clock::now();
    click_element(executor, *window, "hox-cancel-files");
    ASSERT_TRUE(soon([&] { return drawn("hox-failure-files").has_value(); }, 3s));
    EXPECT_LT(Clock::now() - pressed, 3s) << "Cancel ends the wait at once, not at the deadline";
    EXPECT_EQ(drawn("hox-failure-files")->element->text(), "Stopped loading /docs/");
    EXPECT_FALSE(page->daemon_outage()) << "a daemon that accepts connections is not called stopped";

    // The daemon answers again: the watch sees it and the list loads with no click.
    ::kill(daemon->pid(), SIGCONT);
    ASSERT_TRUE(soon([&] { return drawn_row_names(window->surface().root(), "files") == "readme.txt"; }, 15s))
        << "the list did not load again by itself";
}

// The window draws again at the wait mark only for a read still waiting: one that answered drew
// its own frame, and a frame more would repaint what is shown while the person looks at it.
TEST_F(HungDaemonWindow, AReadThatAnsweredDrawsNoFrameAtTheWaitMark) {
    ::kill(daemon->pid(), SIGCONT);
    open_files();
    ASSERT_TRUE(soon([&] { return drawn_row_names(window->surface().root(), "files") == "readme.txt"; }));
    QTest::qWait(200);
    const int settled = window->rebuild_count();
    QTest::qWait(int((renderer::kLongFetchWait + 600ms).count()));
    EXPECT_EQ(window->rebuild_count(), settled);
}

TEST_F(HungDaemonWindow, AClosedWindowLeavesNoReadWaiting) {
    open_files();
    ASSERT_TRUE(soon([&] { return drawn("hox-cancel-files").has_value(); }));
    delete window;
    window = nullptr;
    const auto closed = Clock::now();
    real->wait_for_background();
    EXPECT_LT(Clock::now() - closed, 3s) << "the closed window's read waited for its deadline";
}

}  // namespace
}  // namespace page_window_tests
