// The daemon stops while two built-in apps are open in real windows: within two seconds of the
// program's clock both say why above their pages, what was typed stays, a save made meanwhile
// fails without writing, and once the daemon is back both fetch their pages again by themselves
// without repeating any write. Where the program may start the daemon again, it does so once.

#include <atomic>
#include <fstream>

#include "app/main/page_window/daemon_watch.hpp"
#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

class DaemonOutageWindows : public ShippedAppsSuite {
protected:
    void SetUp() override {
        ShippedAppsSuite::SetUp();
        page_window::daemon_watch_env() = {.enabled = true,
                                           .interval = std::chrono::milliseconds(500)};
    }
    void TearDown() override {
        for (auto& app : shipped) delete app.window;
        shipped.clear();
        page_window::daemon_watch_env() = {};
        if (test_support::loopback_get_status(port(), "/api/desktop-workspace/config") != 200) {
            EXPECT_TRUE(daemon->restart());
        }
        ShippedAppsSuite::TearDown();
    }

    // Moves the program's clock on by `by` in half-second steps, each step's work done, until
    // `done` holds; whether it did.
    bool advance_until(std::chrono::milliseconds by, const std::function<bool()>& done) {
        for (auto passed = std::chrono::milliseconds(0); passed < by && !done();
             passed += std::chrono::milliseconds(500)) {
            executor.advance(std::chrono::milliseconds(500));
            pump_until(executor, [] { return true; });
        }
        return pump_until(executor, done);
    }
    static bool outage_shown(const ShippedApp& app) {
        return app.page->daemon_outage().has_value() && drawn(app, "vop-daemon-outage").has_value();
    }
};

TEST_F(DaemonOutageWindows, EveryWindowSaysWhyKeepsWhatWasTypedAndReloadsOnceTheDaemonIsBack) {
    ShippedApp& notes = notes_with_a_draft("vop-ir:outage-notes", "Outage", "kept while away");
    ShippedApp& storage = open_shipped("vaultrin", "vop-ir:outage-storage", 940);
    ASSERT_TRUE(drawn_soon(storage, "hox-row-files-0"));

    daemon->stop();
    ASSERT_TRUE(advance_until(std::chrono::seconds(2), [&] {
        return outage_shown(notes) && outage_shown(storage);
    })) << "two seconds after the daemon stopped, a window still says nothing";
    const std::string reason = "The daemon is not running on port " + std::to_string(port());
    for (ShippedApp* app : {&notes, &storage}) {
        const auto notice = drawn(*app, "vop-daemon-outage");
        const std::string said = drawn_text_of(*notice->element);
        EXPECT_NE(said.find(reason), std::string::npos) << said;
        EXPECT_NE(said.find("service start --port " + std::to_string(port())), std::string::npos)
            << said;
        // Drawn across the top of the window, above the page, in ink.
        EXPECT_LT(notice->bounds.y, 1.f);
        EXPECT_GE(notice->bounds.width, float(app->window->width()) - 1.f);
        EXPECT_TRUE(pump_until(executor, [&] {
            return ink_in(picture(*app), notice->bounds) > 40;
        })) << "the reason is not drawn";
        if (std::getenv("KEL_TEST_KEEP_PICTURES"))
            picture(*app).save(QString::fromStdString("outage-" + app->page->app_id() + ".png"));
    }
    // The page stays as it was, fields and all.
    EXPECT_EQ(editor_text(notes, "notes-subject", false), "Outage");
    EXPECT_EQ(editor_text(notes, "notes-body", true), "kept while away");

    // A save while the daemon is away fails, says so and writes nothing; the text stays.
    click(notes, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] {
        return toast(notes).value_or("").starts_with("Could not save Outage.md");
    })) << toast(notes).value_or("(no toast)");
    EXPECT_EQ(editor_text(notes, "notes-body", true), "kept while away");

    ASSERT_TRUE(daemon->restart());
    reset_control();
    ASSERT_TRUE(advance_until(std::chrono::seconds(2), [&] {
        return !outage_shown(notes) && !outage_shown(storage);
    })) << "the notice stays after the daemon is back";
    // Both pages fetched their listings again without a click; the failed save was not repeated.
    EXPECT_TRUE(pump_until(executor, [&] { return rpc_requests("list", "/Notes") >= 1; }));
    EXPECT_TRUE(pump_until(executor, [&] { return rpc_requests("list", "/") >= 1; }));
    ASSERT_TRUE(pump_until(executor, [&] { return listed(notes, "notes-list", "Welcome.md"); }));
    EXPECT_EQ(rpc_requests("write", "/Notes/Outage.md"), 0);
    EXPECT_FALSE(fs::exists(daemon->root() / "Notes" / "Outage.md"));
    EXPECT_EQ(editor_text(notes, "notes-body", true), "kept while away");

    // Saved again by the person, it is written once.
    click(notes, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] { return toast(notes) == "Saved Outage.md"; }))
        << toast(notes).value_or("(no toast)");
    EXPECT_EQ(rpc_requests("write", "/Notes/Outage.md", 1), 1);
    std::ifstream saved(daemon->root() / "Notes" / "Outage.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "kept while away");
}

TEST_F(DaemonOutageWindows, TheProgramStartsTheDaemonAgainOncePerOutage) {
    std::atomic<int> restarts = 0;
    page_window::daemon_watch_env().restart = [&](std::uint16_t asked) {
        ++restarts;
        EXPECT_EQ(asked, port());
        EXPECT_TRUE(daemon->restart());
        reset_control();
    };
    ShippedApp& storage = open_shipped("vaultrin", "vop-ir:outage-restart", 40);
    ASSERT_TRUE(drawn_soon(storage, "hox-row-files-0"));

    daemon->stop();
    // The outage is seen, the daemon started again and the page fetched afresh, all without a
    // person doing anything.
    ASSERT_TRUE(advance_until(std::chrono::seconds(3), [&] { return restarts == 1; }));
    ASSERT_TRUE(advance_until(std::chrono::seconds(2), [&] { return !outage_shown(storage); }));
    EXPECT_TRUE(pump_until(executor, [&] { return rpc_requests("list", "/") >= 1; }));
    ASSERT_TRUE(drawn_soon(storage, "hox-row-files-0"));
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(test_support::loopback_get_status(port(), "/api/desktop-workspace/config"), 200);
    // The person is told, quietly, why the page came back.
    EXPECT_EQ(toast(storage).value_or("(none)"),
              "The daemon had stopped and was started again; the page was reloaded.");
    EXPECT_TRUE(pump_until(executor, [&] { return drawn(storage, "vop-toast").has_value(); }));
}

}  // namespace
}  // namespace page_window_tests
